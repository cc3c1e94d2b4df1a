// Loading a library only from the system directory, never from beside the program or the working
// directory, where a planted copy could lie. LOAD_LIBRARY_SEARCH_SYSTEM32 says so in one flag, but a
// Windows 7 without update KB2533623 refuses the flag (ERROR_INVALID_PARAMETER); there the library is
// loaded by its full path in the system directory instead, which is just as safe. Header-only, so
// that the crash report mailer, which shares no library with the URL handler, uses the same rule.
#pragma once

#include <windows.h>

#include <string>

#include "platform/win32/handles.h"

namespace Platform::Win32 {

// The two system calls the rule needs; a test puts others in place to check the decision.
struct System_library_calls {
  HMODULE(WINAPI* load_library_ex)(LPCWSTR name, HANDLE reserved, DWORD flags) = LoadLibraryExW;
  UINT(WINAPI* system_directory)(LPWSTR buffer, UINT size) = GetSystemDirectoryW;
};

// The library of that file name (for example L"mapi32.dll") from the system directory; null when it
// cannot be loaded from there.
inline Unique_library load_system_library(const wchar_t* name, const System_library_calls& calls = {}) {
  HMODULE library = calls.load_library_ex(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library || GetLastError() != ERROR_INVALID_PARAMETER) return Unique_library(library);
  wchar_t folder[MAX_PATH];
  UINT length = calls.system_directory(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return Unique_library();
  std::wstring path = std::wstring(folder, length) + L"\\" + name;
  // A full path is loaded from there alone; its own dependencies are searched from its folder.
  return Unique_library(calls.load_library_ex(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}

}  // namespace Platform::Win32
