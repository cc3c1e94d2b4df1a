// The update and install commands: they ask the running main application to close, then hand the
// work to the separate updater program "wq_updater.exe" of the application directory and wait
// until it has ended.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "util/outcome.h"
#include "util/process_runner.h"

Outcome handle_update(std::u16string_view payload);
Outcome handle_install(std::u16string_view payload);

// Runs the program with the command line and waits for it. An updater whose manifest asks for
// administrator rights cannot be started as the user (ERROR_ELEVATION_REQUIRED): it is started once
// more through the consent prompt, with the same arguments, and waited for.
Platform::Process_exit run_and_wait_elevating(const std::u16string& program, const std::u16string& command_line);

// The update server's base URL: WRENQUILL_UPDATE_BASE_URL when it holds a usable address, else the
// address the program was built with. Always an "https://" address ending in "/update/".
std::u16string update_base_url();

// Whether a payload may become part of the updater's address: segments of ASCII letters, digits,
// "-", "_", "." and "~" joined by "/", none of them "." or ".." (the rule of package names, except
// that a segment may be empty: a trailing "/" is kept).
bool is_safe_update_folder(std::u16string_view payload);

// What an update or install link with the payload comes to before anything is closed or started:
// applied for a payload that is handed to the updater, nothing to change for an empty one, failed
// for one that is refused. The handlers and the link maker check payloads with them.
Outcome check_update_folder(std::u16string_view payload);
Outcome check_install_value(std::u16string_view payload);
