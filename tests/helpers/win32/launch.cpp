// Test helper: starts a program with an exact command line and returns its exit code.
//   wq_launch.exe <program path> <file with the command line after the program name, UTF-8>
// Wine quotes the arguments of a program it starts by its own rules; going through
// CreateProcessW here hands the program under test exactly the bytes the scenario wrote.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), length);
  return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: wq_launch <program> <command-line file>\n", stderr);
    return 200;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) return 201;
  std::string line((std::istreambuf_iterator<char>(in)), {});
  std::wstring command_line = L"\"" + std::wstring(argv[1]) + L"\" " + widen(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Wine now and then fails to start a process on a busy machine (its loader could not set up the
  // new process) and succeeds the next time; a program that cannot start fails every attempt.
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(argv[1], command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
      break;
    }
    std::fprintf(stderr, "CreateProcessW failed: %lu (attempt %d)\n", GetLastError(), attempt);
    if (attempt == 3) return 202;
    Sleep(500);
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return static_cast<int>(code);
}
