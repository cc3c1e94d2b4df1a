// Loading a system library where LOAD_LIBRARY_SEARCH_SYSTEM32 is refused (Windows 7 without
// KB2533623): the library is then loaded by its full path in the system directory, and only then.
#include "platform/win32/system_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Load_call {
  std::wstring name;
  DWORD flags;
  bool operator==(const Load_call&) const = default;
};

std::vector<Load_call> calls;
DWORD refusal = 0;  // the error of a load with the flag, 0 to accept it

HMODULE WINAPI fake_load(LPCWSTR name, HANDLE, DWORD flags) {
  calls.push_back({name, flags});
  if (flags == LOAD_LIBRARY_SEARCH_SYSTEM32 && refusal != 0) {
    SetLastError(refusal);
    return nullptr;
  }
  return LoadLibraryW(L"kernel32.dll");  // a real module, so that its owner may free it
}

UINT WINAPI fake_system_directory(LPWSTR buffer, UINT size) {
  const std::wstring folder = L"C:\\Sys";
  if (size <= folder.size()) return static_cast<UINT>(folder.size() + 1);
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = L'\0';
  return static_cast<UINT>(folder.size());
}

TEST(System_library, falls_back_to_the_full_path_only_when_the_search_flag_is_refused) {
  struct Case {
    const char* what;
    DWORD refusal;
    std::vector<Load_call> calls;
    bool loaded;
  };
  const Case cases[] = {
      {"flag taken", 0, {{L"mapi32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}, true},
      {"flag refused",
       ERROR_INVALID_PARAMETER,
       {{L"mapi32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}, {L"C:\\Sys\\mapi32.dll", LOAD_WITH_ALTERED_SEARCH_PATH}},
       true},
      {"library missing", ERROR_MOD_NOT_FOUND, {{L"mapi32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    refusal = c.refusal;
    Platform::Win32::Unique_library library =
        Platform::Win32::load_system_library(L"mapi32.dll", {fake_load, fake_system_directory});
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(static_cast<bool>(library), c.loaded);
  }
}

}  // namespace
