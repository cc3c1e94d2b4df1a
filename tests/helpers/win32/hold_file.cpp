// Test helper: another program that holds a file open with no sharing, as a backup tool or a
// virus scanner may do, so every other open of it fails with a sharing violation.
//   wq_hold_file.exe <file> <ready file> <stop file>
// Writes "held" (or "failed <error>") to the ready file once the file is open, then holds it until
// the stop file exists (60 s at most).
#include <windows.h>

#include <cstdio>

#include "platform/win32/handles.h"

namespace {

void write_ready(const wchar_t* path, const char* text) {
  FILE* file = _wfopen(path, L"wb");
  if (!file) return;
  std::fputs(text, file);
  std::fclose(file);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: wq_hold_file <file> <ready file> <stop file>\n", stderr);
    return 200;
  }
  Platform::Win32::Unique_file_handle held(
      CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!held) {
    char text[32];
    std::snprintf(text, sizeof text, "failed %lu\n", GetLastError());
    write_ready(argv[2], text);
    return 1;
  }
  write_ready(argv[2], "held\n");
  for (int waited = 0; waited < 60000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; waited += 20)
    Sleep(20);
  return 0;
}
