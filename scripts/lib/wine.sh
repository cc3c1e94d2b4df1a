# Sourced by the scripts that run Windows programs: a Wine prefix under build/, a private Xvfb
# display and a persistent wineserver, so each program start costs a fraction of a second.
# wq_wine_up starts what is missing and exports WINEPREFIX, WINEDEBUG, DISPLAY and WQ_WINE.

wq_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WQ_WINE=/usr/lib/wine/wine64
export WINEPREFIX=${WINEPREFIX:-$wq_root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}

wq_start_xvfb() {
  if [[ -n ${WQ_XVFB_DISPLAY:-} ]] && xdpyinfo -display "$WQ_XVFB_DISPLAY" >/dev/null 2>&1; then
    export DISPLAY=$WQ_XVFB_DISPLAY
    return
  fi
  local n
  for n in $(seq 91 120); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    wq_xvfb_pid=$!
    local i
    for i in $(seq 1 50); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && break
      sleep 0.1
    done
    export DISPLAY=":$n" WQ_XVFB_DISPLAY=":$n"
    return
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

wq_wine_up() {
  wq_start_xvfb
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$WQ_WINE" wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
  # Persistent server; it daemonizes, so its output must not go to a pipe someone waits on.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  # The first program starts Wine's own services, which keep the standard handles they inherit:
  # start them here with /dev/null, so no later caller waits on a pipe they hold.
  "$WQ_WINE" cmd /c exit >/dev/null 2>&1 </dev/null || true
  # Without a window manager on the private display, Wine's X11 driver waits about 4 s for every
  # hidden window to be withdrawn (the completion notice's among them); unmanaged windows need no
  # such wait.
  "$WQ_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
}

# Stops the wineserver and the X server this shell started, if it started one.
wq_wine_down() {
  wineserver -k >/dev/null 2>&1 || true
  if [[ -n ${wq_xvfb_pid:-} ]]; then
    kill "$wq_xvfb_pid" 2>/dev/null || true
    unset wq_xvfb_pid WQ_XVFB_DISPLAY
  fi
}
