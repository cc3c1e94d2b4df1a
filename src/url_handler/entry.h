// The program's entry steps, shared by the Windows entry point and the host's main.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.h"

// Runs one command line and returns the exit code (always 0).
int run_url_handler(Platform::Instance instance, std::u16string_view command_line);
