// Test helper: keeps a Wine prefix's desktop open for as long as the prefix's server runs.
//   wq_desktop_keeper.exe
// Wine closes a desktop a second after the last program using it ends, and the next program that
// needs it starts the desktop process (explorer) again: about 2.5 s for each program a scenario
// starts after a pause, and a start that meets the desktop while it closes can fail. One program
// that holds the desktop and never ends (the server's shutdown ends it) spares every later start
// that cost. It has no window and takes no input.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!GetDesktopWindow()) return 1;
  Sleep(INFINITE);
  return 0;
}
