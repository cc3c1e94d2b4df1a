// The one interface between the portable core and the operating system. Windows implements it
// with the Win32 calls the programs are specified against (win32/); the Linux host build has a
// stand-in (posix/) that does the least the caller needs and never pretends that something
// happened. Text crosses this interface as UTF-16 (char16_t), or as narrow ANSI where Windows
// itself works narrow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// The separator between a directory and a file name: "\\" on Windows, "/" on the host.
extern const char16_t path_separator;

// Opaque module instance handle (HINSTANCE on Windows).
using Instance = void*;

// --- module and paths ------------------------------------------------------------------------

// Full file name of the running executable (GetModuleHandleW(nullptr) + GetModuleFileNameW with a
// 260-character buffer); empty when the platform returns none.
std::u16string module_file_name();
// Full file name of the module that holds this code (GetModuleHandleExW from an address).
std::u16string code_module_file_name();
// Full file name of the module given by its instance handle.
std::u16string instance_file_name(Instance instance);
// The executable's file name in the ANSI code page (GetModuleFileNameA, 260 characters).
std::string module_file_name_ansi();
// The directory of the system's own programs (GetSystemDirectoryW); empty where there is none.
std::u16string system_directory();

// --- text -----------------------------------------------------------------------------------

// UTF-8 to UTF-16; malformed sequences become U+FFFD; NUL bytes are converted like any other.
std::u16string utf8_to_utf16(std::string_view bytes);
// UTF-16 to the ANSI code page (UTF-8 on the host); unrepresentable characters are replaced.
std::string utf16_to_ansi(std::u16string_view text);
// ANSI code page to UTF-16.
std::u16string ansi_to_utf16(std::string_view bytes);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// ISO 639 name of the user's display language ("de", "en"; on the host the language of LC_ALL,
// LC_MESSAGES or LANG), or nothing when it cannot be had.
std::optional<std::u16string> user_language();

// --- clocks -----------------------------------------------------------------------------------

// High-resolution counter and its frequency in ticks per second.
std::int64_t performance_counter();
std::int64_t performance_frequency();
// Milliseconds since system start (GetTickCount64).
std::uint64_t tick_count_ms();
std::uint32_t tick_count_32();
// System time in 100-nanosecond units since 1970-01-01 00:00 UTC.
std::uint64_t system_time_100ns();

std::uint32_t process_id();
std::uint32_t thread_id();

// --- the main application ----------------------------------------------------------------------

// The running main application, found by its top-level window. When none runs (always on the host,
// which has no window system for it), nothing is sent and each call says so.

// Tells the main application that its data changed, without waiting; false when none runs or the
// notice could not be posted.
bool notify_main_application();
// Asks the main application to close and waits until it has answered or timeout_ms have passed;
// true when it answered in time.
bool close_main_application(std::uint32_t timeout_ms);
// The process id of the main application; 0 when none runs.
std::uint32_t main_application_process_id();

// --- files ----------------------------------------------------------------------------------

// What an operating-system error code (errno on the host, GetLastError on Windows) means for a
// file the program wanted to write.
enum class File_fault { other, disk_full, read_only, no_permission, in_use, no_folder };
File_fault classify_file_error(unsigned long code);
// Whether a new file can be created in the folder: a probe file is created and removed at once.
// other when it could (or the cause is none of the above).
File_fault probe_folder_write(const std::u16string& folder);

// The user's local application data folder (%LOCALAPPDATA%); empty where there is none (the host).
std::u16string local_app_data_folder();

// Copies a file (CopyFileW); with fail_if_exists an existing target is left alone.
bool copy_file(const std::u16string& from, const std::u16string& to, bool fail_if_exists);

// --- processes --------------------------------------------------------------------------------

struct Process_exit {
  bool started = false;         // the program could be started
  std::uint32_t exit_code = 0;  // valid when started
  // Not started because the program asks for administrator rights (ERROR_ELEVATION_REQUIRED), or,
  // started through the consent prompt, because the user did not allow it (ERROR_CANCELLED).
  bool needs_elevation = false;
};

// Starts the program at application_path (a full path; no search path, no shell) with the given
// full command line (Windows rules: the first argument is the program name) and waits for it.
Process_exit run_and_wait(const std::u16string& application_path, const std::u16string& command_line);
// The same for a console program started by this windowless one: it gets no console window of its
// own (CREATE_NO_WINDOW), which would otherwise flash up.
Process_exit run_hidden_and_wait(const std::u16string& application_path, const std::u16string& command_line);
// Starts the program through the shell's "runas" verb (ShellExecuteExW), so that Windows asks the
// user to allow it administrator rights, with the given arguments (no program name in front), and
// waits for it. The host cannot: nothing is started.
Process_exit run_elevated_and_wait(const std::u16string& application_path, const std::u16string& arguments);
// Starts the program the same way and does not wait for it; true when it could be started.
bool start_process(const std::u16string& application_path, const std::u16string& command_line);

// --- crash dumps ------------------------------------------------------------------------------

// Writes a memory dump of the process into the application directory's "crashdumps" folder and
// opens that folder; true when the dump was written.
bool write_crash_dump(std::uint32_t process_id);

}  // namespace Platform
