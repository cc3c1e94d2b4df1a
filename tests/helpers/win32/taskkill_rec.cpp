// Test helper: stands in for the system's taskkill.exe. Appends its raw command line (UTF-8) to
// the file named by WQ_TASKKILL_RECORD and exits with the code in WQ_TASKKILL_EXIT (default 0).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int wmain(int, wchar_t**) {
  const wchar_t* record = _wgetenv(L"WQ_TASKKILL_RECORD");
  if (record) {
    const wchar_t* line = GetCommandLineW();
    int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    FILE* file = _wfopen(record, L"ab");
    if (file) {
      std::fprintf(file, "%s\n", utf8.c_str());
      std::fclose(file);
    }
  }
  const wchar_t* code = _wgetenv(L"WQ_TASKKILL_EXIT");
  return code ? _wtoi(code) : 0;
}
