// Test helper: stand-in for the main application.
//   wq_main_stub.exe <record file> <ready file> <stop file>
// Owns a top-level window of class "wq_main_control" and appends one line to the record file for
// every registered "wq_notify_update" message ("notify <wParam> <lParam>") and for WM_CLOSE
// ("WM_CLOSE"). Writes the ready file once the window exists; ends on WM_CLOSE or when the stop
// file appears. When "<stop file>.sync" appears it removes it and creates "<stop file>.synced":
// timer messages come only once no posted message waits, so by then every message that a program
// which has ended posted to the window is recorded. With WQ_STUB_CHILD set to a file name it first starts a child of its own,
//   wq_main_stub.exe child <file>
// which writes its process id to that file, and once "<file>.ping" appears writes "<file>.pong"
// and ends (after 60 s without a ping it ends as well): a program the main application started.
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

UINT notify_message = 0;
const wchar_t* record_path = nullptr;
const wchar_t* stop_path = nullptr;
std::wstring sync_path, synced_path;

void record(const char* line) {
  FILE* file = _wfopen(record_path, L"ab");
  if (!file) return;
  std::fprintf(file, "%s\n", line);
  std::fclose(file);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == notify_message && notify_message != 0) {
    char line[96];
    std::snprintf(line, sizeof line, "notify %llu %lld", static_cast<unsigned long long>(wparam),
                  static_cast<long long>(lparam));
    record(line);
    return 0;
  }
  switch (message) {
    case WM_CLOSE:
      record("WM_CLOSE");
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (GetFileAttributesW(stop_path) != INVALID_FILE_ATTRIBUTES) DestroyWindow(window);
      if (GetFileAttributesW(sync_path.c_str()) != INVALID_FILE_ATTRIBUTES && DeleteFileW(sync_path.c_str())) {
        if (FILE* synced = _wfopen(synced_path.c_str(), L"wb")) std::fclose(synced);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

int run_child(const std::wstring& file) {
  FILE* ready = _wfopen((file + L".tmp").c_str(), L"wb");
  if (!ready) return 5;
  std::fprintf(ready, "%lu\n", GetCurrentProcessId());
  std::fclose(ready);
  MoveFileW((file + L".tmp").c_str(), file.c_str());
  for (int waited = 0; waited < 60000; waited += 50) {
    if (exists(file + L".ping")) {
      if (FILE* pong = _wfopen((file + L".pong").c_str(), L"wb")) std::fclose(pong);
      return 0;
    }
    Sleep(50);
  }
  return 0;
}

void start_child(const wchar_t* file) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  std::wstring command_line = L"\"" + std::wstring(program) + L"\" child \"" + file + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv && argc == 3 && std::wstring(argv[1]) == L"child") return run_child(argv[2]);
  if (!argv || argc != 4) return 2;
  if (const wchar_t* child = _wgetenv(L"WQ_STUB_CHILD")) start_child(child);
  record_path = argv[1];
  stop_path = argv[3];
  sync_path = std::wstring(stop_path) + L".sync";
  synced_path = std::wstring(stop_path) + L".synced";
  notify_message = RegisterWindowMessageW(L"wq_notify_update");

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_proc;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"wq_main_control";
  if (!RegisterClassW(&window_class)) return 3;
  HWND window = CreateWindowExW(0, L"wq_main_control", L"Wrenquill", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, instance, nullptr);
  if (!window) return 4;
  SetTimer(window, 1, 20, nullptr);

  FILE* ready = _wfopen(argv[2], L"wb");
  if (ready) {
    std::fprintf(ready, "%lu\n", GetCurrentProcessId());
    std::fclose(ready);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
