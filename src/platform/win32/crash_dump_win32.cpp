// Memory dumps of the main application for support: written with MiniDumpWriteDump into the
// application directory's "crashdumps" folder, which is then opened for the user. The paths are
// narrow ANSI, as the module file name the folder is derived from.
#include <windows.h>
// windows.h first
#include <dbghelp.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/win32/handles.h"

namespace Platform {

namespace {

using Mini_dump_write_dump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                           PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);

std::string application_directory_ansi() {
  std::string path = module_file_name_ansi();
  return path.substr(0, path.rfind('\\'));
}

std::string hex_seconds_now() {
  unsigned long long seconds = system_time_100ns() / 10000000ULL;
  char text[24];
  std::snprintf(text, sizeof text, "%llx", seconds);
  return text;
}

bool dump_into(HANDLE file, DWORD process_id) {
  // The debug help library only from the system directory: a dbghelp.dll planted beside the
  // program or in the working directory must never be loaded.
  Win32::Unique_library dbghelp(LoadLibraryExW(L"dbghelp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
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
  std::string folder = application_directory_ansi() + "\\" + "crashdumps";
  DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
  }
  std::string file_name = folder + "\\wq-" + hex_seconds_now() + ".dmp";
  Win32::Unique_file_handle file(
      CreateFileA(file_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  bool written = dump_into(file.get(), process_id);
  if (written) ShellExecuteA(nullptr, "open", folder.c_str(), "", "", SW_SHOW);
  return written;
}

}  // namespace Platform
