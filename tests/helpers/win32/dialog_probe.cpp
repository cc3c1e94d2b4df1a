// Test helper: looks at or acts on a top-level dialog found by its caption, from outside its
// program, the way the window system sees it.
//   wq_dialog_probe.exe <caption> rect   prints "window <l> <t> <r> <b> monitor <l> <t> <r> <b>": the
//                                         dialog's window rectangle and the full rectangle of the
//                                         monitor nearest to the screen origin
//   wq_dialog_probe.exe <caption> ok     prints "ok enabled" or "ok disabled" (the IDOK button)
//   wq_dialog_probe.exe <caption> close  sends what a click on the close box sends (SC_CLOSE)
// Exits with 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  HWND dialog = FindWindowW(nullptr, argv[1]);
  if (!dialog) return 1;
  if (std::wcscmp(argv[2], L"rect") == 0) {
    RECT window{};
    GetWindowRect(dialog, &window);
    RECT origin{0, 0, 0, 0};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromRect(&origin, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& m = monitor.rcMonitor;
    std::printf("window %ld %ld %ld %ld monitor %ld %ld %ld %ld\n", window.left, window.top, window.right,
                window.bottom, m.left, m.top, m.right, m.bottom);
  } else if (std::wcscmp(argv[2], L"ok") == 0) {
    std::printf("ok %s\n", IsWindowEnabled(GetDlgItem(dialog, IDOK)) ? "enabled" : "disabled");
  } else if (std::wcscmp(argv[2], L"close") == 0) {
    SendMessageTimeoutW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0, SMTO_NORMAL, 5000, nullptr);
    std::printf("sent\n");
  } else {
    return 2;
  }
  return 0;
}
