// Windows implementation of the platform interface: module names, code pages, the user's
// language, clocks, window messages, file copy and process start.
#include <windows.h>
// windows.h first
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/handles.h"

namespace Platform {

using Win32::wide;

const char16_t path_separator = u'\\';

namespace {

std::u16string file_name_of(HMODULE module) {
  char16_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(module, wide(buffer), MAX_PATH);
  return std::u16string(buffer, length);
}

}  // namespace

std::u16string module_file_name() { return file_name_of(GetModuleHandleW(nullptr)); }

std::u16string code_module_file_name() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&code_module_file_name), &module)) {
    return {};
  }
  return file_name_of(module);
}

std::u16string instance_file_name(Instance instance) { return file_name_of(static_cast<HMODULE>(instance)); }

std::string module_file_name_ansi() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  return std::string(buffer, length);
}

std::u16string system_directory() {
  char16_t buffer[MAX_PATH];
  UINT length = GetSystemDirectoryW(wide(buffer), MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  return std::u16string(buffer, length);
}

std::u16string utf8_to_utf16(std::string_view bytes) { return Win32::code_page_to_utf16(CP_UTF8, bytes); }
std::string utf16_to_ansi(std::u16string_view text) { return Win32::utf16_to_code_page(CP_ACP, text); }
std::string utf16_to_utf8(std::u16string_view text) { return Win32::utf16_to_code_page(CP_UTF8, text); }
std::u16string ansi_to_utf16(std::string_view bytes) { return Win32::code_page_to_utf16(CP_ACP, bytes); }

namespace {

std::optional<std::u16string> iso639_name(LCID locale) {
  char16_t buffer[100];
  int length = GetLocaleInfoW(locale, LOCALE_SISO639LANGNAME, wide(buffer), 100);
  if (length <= 1) return std::nullopt;
  return std::u16string(buffer, static_cast<size_t>(length - 1));
}

}  // namespace

// The user's display language, the one Windows chooses resources by; the regional format (which
// may be German on an English Windows) only where the display language cannot be had.
std::optional<std::u16string> user_language() {
  if (auto language = iso639_name(MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT))) return language;
  return iso639_name(GetUserDefaultLCID());
}

std::int64_t performance_counter() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return value.QuadPart;
}

std::int64_t performance_frequency() {
  LARGE_INTEGER value;
  QueryPerformanceFrequency(&value);
  return value.QuadPart;
}

std::uint64_t tick_count_ms() { return GetTickCount64(); }
std::uint32_t tick_count_32() { return GetTickCount(); }

std::uint64_t system_time_100ns() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER ticks;
  ticks.LowPart = now.dwLowDateTime;
  ticks.HighPart = now.dwHighDateTime;
  constexpr std::uint64_t from_1601_to_1970 = 116444736000000000ULL;
  return ticks.QuadPart - from_1601_to_1970;
}

std::uint32_t process_id() { return GetCurrentProcessId(); }
std::uint32_t thread_id() { return GetCurrentThreadId(); }

namespace {

// The class of the main application's top-level window, by which every command finds it.
constexpr wchar_t main_window_class[] = L"wq_main_control";

// The notice that the main application's data changed, registered once at program start.
const UINT notify_update_message = RegisterWindowMessageW(L"wq_notify_update");

HWND find_main_window() { return FindWindowW(main_window_class, nullptr); }

}  // namespace

bool notify_main_application() {
  // wparam 0 and lparam -1: "everything may have changed".
  HWND window = find_main_window();
  return window && PostMessageW(window, notify_update_message, 0, -1) != FALSE;
}

bool close_main_application(std::uint32_t timeout_ms) {
  HWND window = find_main_window();
  DWORD_PTR result = 0;
  return window && SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, timeout_ms, &result) != 0;
}

std::uint32_t main_application_process_id() {
  HWND window = find_main_window();
  DWORD id = 0;
  if (window) GetWindowThreadProcessId(window, &id);
  return id;
}

File_fault classify_file_error(unsigned long code) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return File_fault::disk_full;
    case ERROR_WRITE_PROTECT:
      return File_fault::read_only;
    case ERROR_ACCESS_DENIED:
      return File_fault::no_permission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return File_fault::in_use;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return File_fault::no_folder;
    default:
      return File_fault::other;
  }
}

File_fault probe_folder_write(const std::u16string& folder) {
  std::wstring probe = std::wstring(Win32::wide(folder)) + L"\\.wq_probe_" + std::to_wstring(GetCurrentProcessId());
  Win32::Unique_file_handle file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                             FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  return file ? File_fault::other : classify_file_error(GetLastError());
}

std::u16string local_app_data_folder() {
  wchar_t folder[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) return {};
  return reinterpret_cast<const char16_t*>(folder);
}

bool copy_file(const std::u16string& from, const std::u16string& to, bool fail_if_exists) {
  return CopyFileW(wide(from.c_str()), wide(to.c_str()), fail_if_exists ? TRUE : FALSE) != FALSE;
}

namespace {

// CreateProcessW with the program as application name and a writable copy of the command line:
// no inherited handles, the caller's environment and working directory; creation flags 0 unless
// the caller asks for others.
bool create_process(const std::u16string& application_path, const std::u16string& command_line,
                    Win32::Unique_kernel_handle& process, DWORD creation_flags = 0) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  std::u16string mutable_line = command_line;  // CreateProcessW may write into it
  if (!CreateProcessW(wide(application_path.c_str()), wide(mutable_line.data()), nullptr, nullptr, FALSE,
                      creation_flags, nullptr, nullptr, &startup, &info)) {
    return false;
  }
  process = Win32::Unique_kernel_handle(info.hProcess);
  Win32::Unique_kernel_handle thread(info.hThread);
  return true;
}

}  // namespace

namespace {

// Not in every version of the mingw-w64 headers.
constexpr DWORD elevation_required = 740;  // ERROR_ELEVATION_REQUIRED

Process_exit wait_for_exit(const Win32::Unique_kernel_handle& process) {
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return {.started = true, .exit_code = code};
}

}  // namespace

Process_exit run_and_wait(const std::u16string& application_path, const std::u16string& command_line) {
  Win32::Unique_kernel_handle process;
  if (!create_process(application_path, command_line, process)) {
    return {.needs_elevation = GetLastError() == elevation_required};
  }
  return wait_for_exit(process);
}

Process_exit run_hidden_and_wait(const std::u16string& application_path, const std::u16string& command_line) {
  Win32::Unique_kernel_handle process;
  if (!create_process(application_path, command_line, process, CREATE_NO_WINDOW)) return {};
  return wait_for_exit(process);
}

Process_exit run_elevated_and_wait(const std::u16string& application_path, const std::u16string& arguments) {
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof(execute);
  // No asynchronous shell work is left behind when the program returns; no error box of the shell.
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"runas";
  execute.lpFile = wide(application_path.c_str());
  execute.lpParameters = wide(arguments.c_str());
  execute.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&execute)) return {.needs_elevation = GetLastError() == ERROR_CANCELLED};
  Win32::Unique_kernel_handle process(execute.hProcess);
  if (!process) return {};
  return wait_for_exit(process);
}

bool start_process(const std::u16string& application_path, const std::u16string& command_line) {
  Win32::Unique_kernel_handle process;
  return create_process(application_path, command_line, process);
}

}  // namespace Platform
