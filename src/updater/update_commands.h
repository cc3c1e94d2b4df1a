// The update and install commands: they ask the running main application to close, then hand the
// work to the separate updater program "wq_updater.exe" of the application directory and wait
// until it has ended.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "updater/update_reader.h"
#include "util/outcome.h"
#include "util/process_runner.h"

namespace Update_commands {

Util::Outcome handle_update(std::u16string_view payload);
Util::Outcome handle_install(std::u16string_view payload);

// Runs the program with the command line and waits for it. An updater whose manifest asks for
// administrator rights cannot be started as the user (ERROR_ELEVATION_REQUIRED): it is started once
// more through the consent prompt, with the same arguments, and waited for.
Platform::Process_exit run_and_wait_elevating(const std::u16string& program, const std::u16string& command_line);

}  // namespace Update_commands
