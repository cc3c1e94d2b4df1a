// The program's entry steps, shared by the Windows entry point and the host's main.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

namespace Url_handler {

// The program's exit statuses, for scripts that run links (start /wait).
inline constexpr int exit_applied = 0;  // applied, or nothing to change
inline constexpr int exit_failed = 1;
inline constexpr int exit_kept = 2;  // the user answered the question with "keep"

// Runs one command line and returns the exit status.
int run_url_handler(Platform::Instance instance, std::u16string_view command_line);

}  // namespace Url_handler
