// Test helper: stands in for the updater "wq_updater.exe". Appends to the file named by
// WQ_UPDATER_RECORD (UTF-8):
//   raw <its command line exactly as received>
//   argc <number of arguments CommandLineToArgvW finds>
//   arg <each argument>
//   main_window <present|absent>   (whether a "wq_main_control" window exists at its start)
//   done                           (after WQ_UPDATER_DELAY_MS milliseconds, default 0)
// The late "done" line shows whether the program that started it waited for its end.
#include <windows.h>
// windows.h first
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string result(static_cast<size_t>(length - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  return result;
}

void append(const wchar_t* record, const std::string& line) {
  FILE* file = _wfopen(record, L"ab");
  if (!file) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

}  // namespace

int wmain(int, wchar_t**) {
  const wchar_t* record = _wgetenv(L"WQ_UPDATER_RECORD");
  if (!record) return 2;
  const wchar_t* line = GetCommandLineW();
  append(record, "raw " + utf8(line));
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(line, &argc);
  append(record, "argc " + std::to_string(argc));
  for (int i = 0; argv && i < argc; ++i) append(record, "arg " + utf8(argv[i]));
  LocalFree(argv);
  append(record, std::string("main_window ") + (FindWindowW(L"wq_main_control", nullptr) ? "present" : "absent"));
  const wchar_t* delay = _wgetenv(L"WQ_UPDATER_DELAY_MS");
  if (delay) Sleep(static_cast<DWORD>(_wtoi(delay)));
  append(record, "done");
  return 0;
}
