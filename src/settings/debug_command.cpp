// The debug command. Markers are created empty and only their existence matters; "terminate" runs
// the system's taskkill by its full path, never through a shell or the search path, so a program
// planted in the working directory cannot run in its place.
#include "settings/debug_command.h"

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/path_segments.h"

namespace {

void create_marker(std::u16string_view name) { std::ofstream marker(std::filesystem::path(application_file(name))); }

// A missing marker is no error; any other failure to remove it is reported as false.
bool delete_marker(std::u16string_view name) {
  std::error_code error;
  std::filesystem::remove(std::filesystem::path(application_file(name)), error);
  if (error) {
    Trace::error("handle_debug", u"cannot remove ", name, u": ", error.message());
    return false;
  }
  return true;
}

bool switch_marker(std::u16string_view payload, std::u16string_view marker) {
  if (consume_segment(payload, u"activate")) {
    create_marker(marker);
  } else if (consume_segment(payload, u"deactivate")) {
    return delete_marker(marker);
  }
  return true;
}

bool dump_main_application() {
  std::uint32_t process_id = Platform::main_application_process_id();
  return process_id != 0 && write_crash_dump(process_id);
}

bool terminate_main_application() {
  std::u16string system = Platform::system_directory();
  if (system.empty()) {
    Trace::error("handle_debug", u"taskkill is not available on this system");
    return false;
  }
  std::u16string taskkill = system + Platform::path_separator + u"taskkill.exe";
  Platform::Process_exit exit = Platform::run_and_wait(taskkill, u"\"" + taskkill + u"\" /F /T /IM Wrenquill.exe");
  if (!exit.started) {
    Trace::error("handle_debug", u"cannot start ", taskkill);
    return false;
  }
  return exit.exit_code == 0;
}

}  // namespace

bool write_crash_dump(unsigned process_id) { return Platform::write_crash_dump(process_id); }

bool handle_debug(std::u16string_view payload) {
  Trace::debug("handle_debug");
  if (consume_segment(payload, u"trace")) return switch_marker(payload, App_files::trace_token);
  if (consume_segment(payload, u"session")) return switch_marker(payload, App_files::debug_token);
  if (consume_segment(payload, u"dumpfile")) return dump_main_application();
  if (consume_segment(payload, u"terminate")) return terminate_main_application();
  return false;
}
