// Test helper: looks at or acts on a top-level dialog found by its caption, from outside its
// program, the way the window system sees it.
//   wq_dialog_probe.exe <caption> rect   prints "window <l> <t> <r> <b> monitor <l> <t> <r> <b>": the
//                                         dialog's window rectangle and the full rectangle of the
//                                         monitor nearest to the screen origin
//   wq_dialog_probe.exe <caption> ok     prints "ok enabled" or "ok disabled" (the IDOK button)
//   wq_dialog_probe.exe <caption> close  sends what a click on the close box sends (SC_CLOSE)
//   wq_dialog_probe.exe <caption> fit    prints the report of wq_text_fit.dll (beside this program),
//                                         which measures every text of the dialog inside its process
//                                         (UTF-8); exits with 3 when a text is cut or a button lacks a
//                                         mnemonic of its own, with 4 when no report came
//   wq_dialog_probe.exe - foreground <ms>  watches the foreground window for that long and prints
//                                         the window classes it saw, each change on a line of its
//                                         own ("-" for none)
// The caption "#dialog" stands for the first visible dialog window, whatever its caption.
// Exits with 1 when no such window exists.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

BOOL CALLBACK find_visible_dialog(HWND window, LPARAM found) {
  wchar_t kind[16] = {};
  GetClassNameW(window, kind, 16);
  if (!IsWindowVisible(window) || std::wcscmp(kind, L"#32770") != 0) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

HWND find_dialog(const wchar_t* caption) {
  if (std::wcscmp(caption, L"#dialog") != 0) return FindWindowW(nullptr, caption);
  HWND found = nullptr;
  EnumWindows(find_visible_dialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

int print_text_fit(HWND dialog) {
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 65536, L"Local\\wq_text_fit");
  auto* report = static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  wchar_t own_path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  std::wstring dll_path = own_path;
  dll_path = dll_path.substr(0, dll_path.find_last_of(L'\\') + 1) + L"wq_text_fit.dll";
  HMODULE dll = LoadLibraryW(dll_path.c_str());
  auto hook = dll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(dll, "text_fit_hook"))) : nullptr;
  HHOOK installed =
      hook ? SetWindowsHookExW(WH_CALLWNDPROC, hook, dll, GetWindowThreadProcessId(dialog, nullptr)) : nullptr;
  if (!report || !installed) return 4;
  SendMessageTimeoutW(dialog, RegisterWindowMessageW(L"wq_text_fit_probe"), 0, 0, SMTO_NORMAL, 10000, nullptr);
  UnhookWindowsHookEx(installed);
  if (!*report) return 4;
  int size = WideCharToMultiByte(CP_UTF8, 0, report, -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, report, -1, text.data(), size, nullptr, nullptr);
  std::fwrite(text.data(), 1, text.size() - 1, stdout);
  return text.rfind("whole\n", 0) == 0 ? 0 : 3;
}

}  // namespace

int watch_foreground(int milliseconds) {
  std::wstring last = L"?";
  for (int waited = 0; waited <= milliseconds; waited += 20) {
    wchar_t kind[128] = L"-";
    if (HWND foreground = GetForegroundWindow()) GetClassNameW(foreground, kind, 128);
    if (last != kind) {
      last = kind;
      std::printf("%ls\n", kind);
      std::fflush(stdout);
    }
    Sleep(20);
  }
  return 0;
}

// "chars:7A,EB,540D": the characters, as hexadecimal code points of the basic plane, arrive at the
// dialog's edit field one WM_CHAR each, as an input method delivers them. xdotool can type only
// what the keyboard layout has; for the rest it remaps a key for an instant, which a busy Wine
// misses.
int enter_characters(HWND dialog, const wchar_t* list) {
  HWND edit = FindWindowExW(dialog, nullptr, L"Edit", nullptr);
  if (!edit) return 1;
  for (wchar_t* end = nullptr; *list; list = *end ? end + 1 : end) {
    unsigned long unit = std::wcstoul(list, &end, 16);
    if (end == list || unit == 0 || unit > 0xFFFF) return 2;
    SendMessageTimeoutW(edit, WM_CHAR, unit, 1, SMTO_NORMAL, 5000, nullptr);
  }
  std::printf("entered\n");
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[2], L"foreground") == 0) return watch_foreground(_wtoi(argv[3]));
  if (argc != 3) return 2;
  HWND dialog = find_dialog(argv[1]);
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
  } else if (std::wcscmp(argv[2], L"fit") == 0) {
    return print_text_fit(dialog);
  } else if (std::wcsncmp(argv[2], L"chars:", 6) == 0) {
    return enter_characters(dialog, argv[2] + 6);
  } else {
    return 2;
  }
  return 0;
}
