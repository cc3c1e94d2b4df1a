// The update and install commands. The payload becomes one word of the updater's command line
// (and, for update, part of the address the updater fetches), so anything that could split the
// word or lead the address elsewhere is refused before the main application is asked to close, and
// so is a link while the updater is missing: the user's application is closed only for an updater
// that is there.
#include "updater/update_commands.h"

#include <filesystem>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "trace/trace.h"
#include "util/app_files.h"

namespace Update_commands {

namespace {

constexpr std::uint32_t close_timeout_ms = 8000;

std::u16string updater_path() { return Util::application_file(Util::App_files::updater); }

// Checked before the main application is asked to close, so that a missing updater leaves it running.
bool updater_present() {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(updater_path()), error);
}

Util::Outcome updater_missing() {
  std::u16string folder = std::filesystem::path(updater_path()).parent_path().u16string();
  return Util::Outcome::failed({u"The updater wq_updater.exe is missing from {folder}.", {{u"folder", folder}}});
}

// Why the updater did not run, and what became of the main application that was closed for it.
// clang-format off
Util::Outcome updater_not_started(const Platform::Process_exit& exit, bool restarted, bool restart_failed) {
  if (exit.needs_elevation) {
    if (restarted) return Util::Outcome::failed(u"The updater wq_updater.exe needs administrator rights, and they were not given: the updater was not started; Wrenquill was started again.");
    if (restart_failed) return Util::Outcome::failed(u"The updater wq_updater.exe needs administrator rights, and they were not given; Wrenquill could not be started again.");
    return Util::Outcome::failed(u"The updater wq_updater.exe needs administrator rights, and they were not given.");
  }
  if (restarted) return Util::Outcome::failed(u"The updater wq_updater.exe could not be started; Wrenquill was started again.");
  if (restart_failed) return Util::Outcome::failed(u"The updater wq_updater.exe could not be started; Wrenquill could not be started again.");
  return Util::Outcome::failed(u"The updater wq_updater.exe could not be started.");
}
// clang-format on

// The main application that was closed for an updater that then did not run is started again, so
// the user is not left without it. One that is still running (it did not close) is left alone.
bool restart_main_application() {
  std::u16string program = Util::application_file(Util::App_files::main_application);
  Trace::info("restart_main_application", u"The updater did not run; starting ", program);
  return Util::process_runner().start(program, u"\"" + program + u"\"");
}

// Closes the main application and runs the updater with the command line, unless the updater is
// missing. When the updater does not start, the main application is started again.
Util::Outcome hand_over_to_updater(const char* function, const std::u16string& command_line) {
  if (!updater_present()) return updater_missing();
  bool was_running = Util::process_runner().main_application_process_id() != 0;
  Util::process_runner().close_main_application(close_timeout_ms);
  std::u16string updater = updater_path();
  Trace::info(function, u"Executing ", updater, u" ", command_line);
  Platform::Process_exit exit = run_and_wait_elevating(updater, command_line);
  if (exit.started) return Util::Outcome::applied();
  bool closed = was_running && Util::process_runner().main_application_process_id() == 0;
  bool restarted = closed && restart_main_application();
  return updater_not_started(exit, restarted, closed && !restarted);
}

}  // namespace

Platform::Process_exit run_and_wait_elevating(const std::u16string& program, const std::u16string& command_line) {
  Platform::Process_exit exit = Util::process_runner().run_and_wait(program, command_line);
  if (exit.started || !exit.needs_elevation) return exit;
  Trace::info("run_and_wait_elevating", u"The program asks for administrator rights: ", program);
  // The shell puts the program's path before these parameters: the updater gets the same options.
  return Util::process_runner().run_elevated_and_wait(program, command_line);
}

Util::Outcome handle_update(std::u16string_view payload) {
  if (Util::Step usable = check_update_folder(payload); usable.stopped()) return usable.outcome();
  std::u16string command_line = u"-force -kill_target -url " + update_base_url();
  command_line.append(payload).append(u"/update.xml");
  return hand_over_to_updater("handle_update", command_line);
}

Util::Outcome handle_install(std::u16string_view payload) {
  if (Util::Step usable = check_install_value(payload); usable.stopped()) return usable.outcome();
  std::u16string command_line =
      u"-restart \"" + Util::application_file(Util::App_files::main_application) + u"\" -install ";
  command_line.append(payload);
  return hand_over_to_updater("handle_install", command_line);
}

}  // namespace Update_commands
