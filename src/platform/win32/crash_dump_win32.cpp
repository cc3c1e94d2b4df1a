// Memory dumps of the main application for support: written with MiniDumpWriteDump into the
// application directory's "crashdumps" folder, which is then opened for the user. The paths are
// wide, so that a folder named outside the ANSI code page (the user's name in a per-user
// installation) is reached as it is. A dump that fails leaves no file behind: an empty or partial
// .dmp would only be mailed to support as if it were one.
#include <windows.h>
// windows.h first
#include <dbghelp.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "platform/platform.h"
#include "platform/win32/handles.h"
#include "platform/win32/system_library.h"

namespace Platform {

namespace {

using Mini_dump_write_dump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

std::wstring application_directory() {
  std::u16string path = module_file_name();
  path = path.substr(0, path.rfind(u'\\'));
  return std::wstring(Win32::wide(path), path.size());
}

std::wstring hex_seconds_now() {
  unsigned long long seconds = system_time_100ns() / 10000000ULL;
  wchar_t text[24];
  std::swprintf(text, 24, L"%llx", seconds);
  return text;
}

bool dump_into(HANDLE file, DWORD process_id) {
  // The debug help library only from the system directory: a dbghelp.dll planted beside the
  // program or in the working directory must never be loaded.
  Win32::Unique_library dbghelp = Win32::load_system_library(L"dbghelp.dll");
  if (!dbghelp) return false;
  auto write_dump =
      reinterpret_cast<Mini_dump_write_dump>(reinterpret_cast<void*>(GetProcAddress(dbghelp.get(), "MiniDumpWriteDump")));
  if (!write_dump) return false;
  Win32::Unique_kernel_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process_id));
  if (!process) return false;
  return write_dump(process.get(), process_id, file, MiniDumpWithFullMemoryInfo, nullptr, nullptr, nullptr) != FALSE;
}

}  // namespace

bool write_crash_dump(std::uint32_t process_id) {
  std::wstring folder = application_directory() + L"\\crashdumps";
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
  }
  std::wstring file_name = folder + L"\\wq-" + hex_seconds_now() + L".dmp";
  Win32::Unique_file_handle file(
      CreateFileW(file_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  bool written = dump_into(file.get(), process_id);
  if (!written) {
    file.reset();
    DeleteFileW(file_name.c_str());
    return false;
  }
  ShellExecuteW(nullptr, L"open", folder.c_str(), L"", L"", SW_SHOW);
  return true;
}

}  // namespace Platform
