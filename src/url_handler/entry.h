// The program's entry steps, shared by the Windows entry point and the host's main.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// The number of the registered "wq_notify_update" message.
extern const std::uint32_t notify_update_message;

// Runs one command line and returns the exit code (always 0).
int run_url_handler(Platform::Instance instance, std::u16string_view command_line);
