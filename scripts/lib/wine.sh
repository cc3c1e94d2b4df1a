# Sourced by the scripts that run Windows programs: a Wine prefix under build/, a private Xvfb
# display and a persistent wineserver, so each program start costs a fraction of a second.
# wq_wine_up starts what is missing and exports WINEPREFIX, WINEDEBUG, DISPLAY and WQ_WINE.
#
# The scenarios run Windows programs several at a time, each in a slot of its own: a prefix (so its
# own wineserver and window namespace, where the stand-in main application is found by its class)
# and an X display (where the question dialog is found by its title and gets the keys).
# wq_wine_slots_up prepares the slots and exports WQ_WINE_SLOT_<n>_PREFIX and _DISPLAY; ctest hands
# each scenario a slot number (resource "wine", tests/e2e/wine-slots.json) and wq_wine_use_slot
# or the scenario harness picks the slot's prefix and display.

wq_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WQ_WINE=/usr/lib/wine/wine64
export WINEPREFIX=${WINEPREFIX:-$wq_root/build/wine-prefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
wq_xvfb_pids=()

wq_start_xvfb() {
  if [[ -n ${WQ_XVFB_DISPLAY:-} ]] && xdpyinfo -display "$WQ_XVFB_DISPLAY" >/dev/null 2>&1; then
    export DISPLAY=$WQ_XVFB_DISPLAY
    return
  fi
  local n pid i
  for n in $(seq 91 140); do
    # A lock left by an X server that no longer runs does not count: Xvfb replaces it.
    if [[ -e /tmp/.X$n-lock ]] && kill -0 "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" 2>/dev/null; then continue; fi
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    pid=$!
    for i in $(seq 1 50); do
      xdpyinfo -display ":$n" >/dev/null 2>&1 && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || continue  # the display was taken after all
    wq_xvfb_pids+=("$pid")
    export DISPLAY=":$n" WQ_XVFB_DISPLAY=":$n"
    return
  done
  echo "no free X display for Xvfb" >&2
  return 1
}

wq_wine_boot() {  # creates the prefix in WINEPREFIX when it is missing
  mkdir -p "$(dirname "$WINEPREFIX")"
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    "$WQ_WINE" wineboot -i >/dev/null 2>&1 || true
    wineserver -w
  fi
}

wq_wine_up() {
  wq_start_xvfb
  wq_wine_boot
  wq_end_desktop_of_another_display
  # Persistent server; it daemonizes, so its output must not go to a pipe someone waits on.
  wineserver -p >/dev/null 2>&1 </dev/null || true
  # The first program starts Wine's own services, which keep the standard handles they inherit:
  # start them here with /dev/null, so no later caller waits on a pipe they hold.
  "$WQ_WINE" cmd /c exit >/dev/null 2>&1 </dev/null || true
  # Without a window manager on the private display, Wine's X11 driver waits about 4 s for every
  # hidden window to be withdrawn (the completion notice's among them); unmanaged windows need no
  # such wait.
  "$WQ_WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null || true
  wq_keep_desktop
}

# Wine closes the prefix's desktop a second after the last program using it ends, and the next
# program starts the desktop process again: about 2.5 s a start, and a start that meets the desktop
# while it closes can fail to initialise. A helper of the win64 build holds the desktop for as long
# as the server runs (wq_wine_down ends it with the server). Before the win64 build exists, nothing
# holds it and the programs only start more slowly.
wq_keep_desktop() {
  local keeper=$wq_root/build/win64/bin/wq_desktop_keeper.exe pid_file=$WINEPREFIX/wq-desktop-keeper.pid
  [[ -f $keeper ]] || return 0
  [[ -n $(wq_desktop_keeper_environment) ]] && return 0
  "$WQ_WINE" "$keeper" >/dev/null 2>&1 </dev/null &
  echo $! >"$pid_file"
}

# The environment of this prefix's running desktop keeper, one variable a line (empty: none runs).
wq_desktop_keeper_environment() {
  local pid environment
  pid=$(cat "$WINEPREFIX/wq-desktop-keeper.pid" 2>/dev/null || true)
  [[ -n $pid ]] || return 0
  environment=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" || true)
  grep -qxF "WINEPREFIX=$WINEPREFIX" <<<"$environment" && echo "$environment"
  return 0
}

# Whether a process with this command line runs in WINEPREFIX (Wine's processes inherit it).
wq_prefix_runs() {  # wq_prefix_runs PATTERN
  local pid
  for pid in $(pgrep -f -- "$1"); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}

# The scenarios that bound a duration take no slot of their own: they run in slot 0 (WINEPREFIX and
# DISPLAY as wq_wine_slots_up left them). In fresh test runs, by the time they ran, a link there
# took about 2.4 s under Wine instead of 0.4 s while a bare program still started in 0.3 s; a server
# and desktop started afresh bring it back. So the slot is started again before them, and what ran
# in it (Wine's processes, the display's windows) is written to LOG first.
wq_wine_restart_main_slot() {  # wq_wine_restart_main_slot LOG
  {
    echo "== Wine processes"
    ps -eo pid,etimes,time,args | grep -E 'wine|\.exe' | grep -v grep
    echo "== windows on the display $DISPLAY"
    xwininfo -root -tree -display "$DISPLAY" 2>&1
  } >"$1"
  local started=$EPOCHREALTIME
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
  rm -f "$WINEPREFIX/wq-desktop-keeper.pid"
  wq_wine_up
  echo "-- Wine slot 0 started again in $(awk "BEGIN { printf \"%.1f\", $EPOCHREALTIME - $started }") s (what ran in it: $1)"
  wq_report_busy_processes
}

# Lists the processes that kept a core more than a tenth busy over two seconds. Before the
# scenarios that bound a duration there should be none; a program left spinning (a Wine program
# that keeps its server busy slows every later start in that prefix) is named here.
wq_report_busy_processes() {
  top -b -n 2 -d 2 -c -w 200 | awk '/^top -/ { frame++ } frame == 2 && $1 ~ /^[0-9]+$/ && $9 + 0 >= 10 {
    print "-- busy before the timed scenarios (" $9 "% of a core): " substr($0, index($0, $12)) }'
}

# A prefix's desktop lives on the X display it was started on, and programs on another display meet
# its windows as X errors (BadWindow: the program ends). A desktop kept on a display that is no
# longer this shell's is ended with the prefix's server.
wq_end_desktop_of_another_display() {
  local environment
  environment=$(wq_desktop_keeper_environment)
  [[ -n $environment ]] || return 0
  grep -qxF "DISPLAY=$DISPLAY" <<<"$environment" && return 0
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
}

# wq_wine_slots_up COUNT: slot 0 is WINEPREFIX on the display wq_wine_up chose (and stays what
# WINEPREFIX and DISPLAY name); slot n is WINEPREFIX-n, a copy of the booted prefix, on a display of
# its own.
wq_wine_slots_up() {
  local count=$1 base=$WINEPREFIX n
  wq_wine_boot
  for ((n = 1; n < count; n++)); do
    [[ -f $base-$n/system.reg ]] && continue
    # A copy is taken from a prefix whose server has written everything out.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w 2>/dev/null || true
    rm -rf "$base-$n"
    cp -a "$base" "$base-$n"
  done
  for ((n = count - 1; n >= 0; n--)); do
    local prefix=$base
    ((n == 0)) || prefix=$base-$n
    WINEPREFIX=$prefix
    unset WQ_XVFB_DISPLAY
    wq_wine_up
    export "WQ_WINE_SLOT_${n}_PREFIX=$prefix" "WQ_WINE_SLOT_${n}_DISPLAY=$DISPLAY"
  done
  export WINEPREFIX=$base
}

# Under ctest: the prefix and display of the slot ctest handed this test, when it handed one.
wq_wine_use_slot() {
  local group=${CTEST_RESOURCE_GROUP_0_WINE:-}
  [[ $group =~ id:([0-9]+) ]] || return 0
  local prefix_var="WQ_WINE_SLOT_${BASH_REMATCH[1]}_PREFIX" display_var="WQ_WINE_SLOT_${BASH_REMATCH[1]}_DISPLAY"
  [[ -n ${!prefix_var:-} && -n ${!display_var:-} ]] || return 0
  export WINEPREFIX=${!prefix_var} DISPLAY=${!display_var}
}

# Stops the wineservers of the slots and the X servers this shell started.
wq_wine_down() {
  local n prefix_var
  for n in $(seq 0 15); do
    prefix_var="WQ_WINE_SLOT_${n}_PREFIX"
    if [[ -n ${!prefix_var:-} ]]; then WINEPREFIX=${!prefix_var} wineserver -k >/dev/null 2>&1 || true; fi
  done
  wineserver -k >/dev/null 2>&1 || true
  local pid
  for pid in "${wq_xvfb_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wq_xvfb_pids=()
  unset WQ_XVFB_DISPLAY
}
