// Test helper: a program planted under a system program's name. When it runs it leaves
// "<its own path>.ran" beside itself, so a test can tell that it was started.
#include <windows.h>

#include <string>

int wmain(int, wchar_t**) {
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring mark(path, length);
  mark += L".ran";
  HANDLE file = CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  return 0;
}
