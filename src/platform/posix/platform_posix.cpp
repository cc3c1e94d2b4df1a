// Host (Linux) stand-in of the platform interface. It serves fast tests and fuzzing: the ANSI code
// page is UTF-8, there is no main application window to find or notify, and services without a
// counterpart report failure instead of pretending to succeed.
#include <fcntl.h>

#include <cerrno>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/spawn.h"
#include "platform/posix/utf.h"

namespace Platform {

const char16_t path_separator = u'/';

std::u16string module_file_name() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return utf8_to_utf16(path.string());
}

std::u16string code_module_file_name() { return module_file_name(); }
std::u16string instance_file_name(Instance) { return module_file_name(); }
std::string module_file_name_ansi() { return utf16_to_ansi(module_file_name()); }
std::u16string system_directory() { return {}; }

std::u16string utf8_to_utf16(std::string_view bytes) { return Posix::decode_utf8(bytes); }
std::string utf16_to_ansi(std::u16string_view text) { return Posix::encode_utf8(text); }
std::u16string ansi_to_utf16(std::string_view bytes) { return Posix::decode_utf8(bytes); }
std::string utf16_to_utf8(std::u16string_view text) { return Posix::encode_utf8(text); }

std::optional<std::u16string> user_language() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale = value;
    if (locale == "C" || locale == "POSIX" || locale.rfind("C.", 0) == 0) return u"en";
    std::string language = locale.substr(0, locale.find_first_of("_.@"));
    if (language.empty()) return u"en";
    return utf8_to_utf16(language);
  }
  return u"en";
}

std::int64_t performance_counter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t performance_frequency() { return 1000000000; }

std::uint64_t tick_count_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::uint32_t tick_count_32() { return static_cast<std::uint32_t>(tick_count_ms()); }

std::uint64_t system_time_100ns() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(getpid()); }
std::uint32_t thread_id() { return static_cast<std::uint32_t>(gettid()); }

// The host has no window system the main application could live in: it is never found, and
// nothing is ever sent to it.
bool notify_main_application() { return false; }
bool close_main_application(std::uint32_t) { return false; }
std::uint32_t main_application_process_id() { return 0; }

File_fault classify_file_error(unsigned long code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return File_fault::disk_full;
    case EROFS:
      return File_fault::read_only;
    case EACCES:
    case EPERM:
      return File_fault::no_permission;
    case ETXTBSY:
      return File_fault::in_use;
    case ENOENT:
    case ENOTDIR:
      return File_fault::no_folder;
    default:
      return File_fault::other;
  }
}

File_fault probe_folder_write(const std::u16string& folder) {
  std::string probe = utf16_to_utf8(folder) + "/.wq_probe_" + std::to_string(getpid());
  int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return classify_file_error(static_cast<unsigned long>(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return File_fault::other;
}

std::u16string local_app_data_folder() { return {}; }

bool copy_file(const std::u16string& from, const std::u16string& to, bool fail_if_exists) {
  std::error_code error;
  auto options =
      fail_if_exists ? std::filesystem::copy_options::none : std::filesystem::copy_options::overwrite_existing;
  return std::filesystem::copy_file(std::filesystem::path(from), std::filesystem::path(to), options, error) && !error;
}

namespace {

// The arguments split by the Windows rules, so the program sees the same words it would get from
// CommandLineToArgvW.
std::vector<std::string> arguments_of(const std::string& program, const std::u16string& command_line) {
  std::vector<std::string> arguments = Posix::split_command_line(command_line);
  if (arguments.empty()) arguments.push_back(program);
  return arguments;
}

}  // namespace

Process_exit run_and_wait(const std::u16string& application_path, const std::u16string& command_line) {
  std::string program = utf16_to_ansi(application_path);
  Posix::Child_exit exit = Posix::spawn_and_wait(program, arguments_of(program, command_line));
  if (!exit.waited) return {};
  return {true, exit.exited ? static_cast<std::uint32_t>(exit.code) : 0xC0000005u};
}

// The host has no consent prompt and no programs that ask for administrator rights.
// The host starts no windows for programs.
Process_exit run_hidden_and_wait(const std::u16string& application_path, const std::u16string& command_line) {
  return run_and_wait(application_path, command_line);
}

Process_exit run_elevated_and_wait(const std::u16string&, const std::u16string&) { return {}; }

bool start_process(const std::u16string& application_path, const std::u16string& command_line) {
  std::string program = utf16_to_ansi(application_path);
  return Posix::spawn_detached(program, arguments_of(program, command_line));
}

// Memory dumps of another process are a Windows service; the host has none to offer.
bool write_crash_dump(std::uint32_t) { return false; }

}  // namespace Platform
