// The debug command. Markers are created empty and only their existence matters; "terminate" runs
// the system's taskkill by its full path, never through a shell or the search path, so a program
// planted in the working directory cannot run in its place. It ends only the process of this
// session's main application window, by its id: not the programs the main application started
// (quick actions may have started them, with the user's unsaved work), nor other users' instances.
// taskkill is a console program and this one has no console: it is started without a console
// window, which would otherwise flash up (a Terminal window on Windows 11).
#include "debug/debug_command.h"

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/process_runner.h"

namespace Debug {

namespace {

std::u16string application_folder() { return Util::module_directory(); }

// A marker that cannot be created is a failure the user is told of: support would otherwise wait
// for a log that never comes.
Util::Outcome create_marker(std::u16string_view name) {
  std::ofstream marker(std::filesystem::path(Util::application_file(name)));
  if (marker.is_open()) return Util::Outcome::applied();
  Trace::error("handle_debug", u"cannot create ", name);
  return Util::Outcome::failed({u"The switch file {file} could not be created in {folder}.",
                                {{u"file", std::u16string(name)}, {u"folder", application_folder()}}});
}

// A missing marker is no error; any other failure to remove it is reported.
Util::Outcome delete_marker(std::u16string_view name) {
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(Util::application_file(name)), error);
  if (!error) return Util::Outcome::applied();
  Trace::error("handle_debug", u"cannot remove ", name, u": ", error.message());
  return Util::Outcome::failed({u"The switch file {file} could not be removed from {folder}.",
                                {{u"file", std::u16string(name)}, {u"folder", application_folder()}}});
}

Util::Outcome dump_main_application() {
  std::uint32_t process_id = Platform::main_application_process_id();
  if (process_id == 0)
    return Util::Outcome::failed(u"Wrenquill is not running: there is nothing to write a crash dump of.");
  if (write_crash_dump(process_id)) return Util::Outcome::applied();
  return Util::Outcome::failed({u"The crash dump of Wrenquill could not be written to {folder}.",
                                {{u"folder", Util::application_file(Util::App_files::crashdumps)}}});
}

Util::Outcome terminate_main_application() {
  std::uint32_t process_id = Util::process_runner().main_application_process_id();
  if (process_id == 0) return Util::Outcome::failed(u"Wrenquill is not running: there is nothing to end.");
  std::u16string system = Platform::system_directory();
  if (system.empty()) {
    Trace::error("handle_debug", u"taskkill is not available on this system");
    return Util::Outcome::failed(u"Wrenquill could not be ended: this system cannot end programs from a link.");
  }
  std::u16string taskkill = system + Platform::path_separator + u"taskkill.exe";
  Platform::Process_exit exit = Util::process_runner().run_hidden_and_wait(
      taskkill, u"\"" + taskkill + u"\" /F /PID " + Util::decimal_text(process_id));
  if (!exit.started) {
    Trace::error("handle_debug", u"cannot start ", taskkill);
    return Util::Outcome::failed(u"Wrenquill could not be ended: this system cannot end programs from a link.");
  }
  if (exit.exit_code == 0) return Util::Outcome::applied();
  return Util::Outcome::failed(u"Wrenquill could not be ended: it has ended already, or it may not be ended.");
}

}  // namespace

bool write_crash_dump(unsigned process_id) { return Platform::write_crash_dump(process_id); }

Util::Outcome handle_debug(std::u16string_view payload) {
  Trace::debug("handle_debug");
  Debug_request request = read_debug_request(payload);
  if (Util::Step checked = check_debug_request(request); checked.stopped()) return checked.outcome();
  switch (request) {
    case Debug_request::trace_on:
      return create_marker(Util::App_files::trace_token);
    case Debug_request::trace_off:
      return delete_marker(Util::App_files::trace_token);
    case Debug_request::session_on:
      return create_marker(Util::App_files::debug_token);
    case Debug_request::session_off:
      return delete_marker(Util::App_files::debug_token);
    case Debug_request::dump:
      return dump_main_application();
    case Debug_request::terminate:
      return terminate_main_application();
    case Debug_request::switch_nothing:
    case Debug_request::unknown:
      break;  // stopped by the check
  }
  return Util::unknown_command();
}

}  // namespace Debug
