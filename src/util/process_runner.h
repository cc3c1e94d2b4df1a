// How the commands start, wait for and end other programs, and find and close the main application:
// the platform's own functions unless a test puts others in place, so that the decisions around
// them (elevate, restart the main application, start a console program without a window) can be
// checked where the platform cannot show them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace Util {

struct Process_runner {
  Platform::Process_exit (*run_and_wait)(const std::u16string& program, const std::u16string& command_line) =
      Platform::run_and_wait;
  Platform::Process_exit (*run_elevated_and_wait)(const std::u16string& program, const std::u16string& arguments) =
      Platform::run_elevated_and_wait;
  // A console program started without a console window of its own.
  Platform::Process_exit (*run_hidden_and_wait)(const std::u16string& program, const std::u16string& command_line) =
      Platform::run_hidden_and_wait;
  bool (*start)(const std::u16string& program, const std::u16string& command_line) = Platform::start_process;
  std::uint32_t (*main_application_process_id)() = Platform::main_application_process_id;
  bool (*close_main_application)(std::uint32_t timeout_ms) = Platform::close_main_application;
};

// The runner in use.
const Process_runner& process_runner();
// Puts another runner in place and returns the one it replaces.
Process_runner set_process_runner(Process_runner runner);

}  // namespace Util
