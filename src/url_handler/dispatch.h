// Command dispatch: the trimming of the command line, the matching of the "wrenquill://" scheme
// and of command words as whole path segments, and the table of commands with their handlers.
#pragma once

#include <string_view>

// Receives the rest of the command line after the command word and its "/"; true means
// "applied": the main application is notified and the completion notice shown.
using Command_handler = bool (*)(std::u16string_view remainder);

struct Command_entry_t {
  std::u16string_view name;
  Command_handler handler;
};

// Drops quotation marks, spaces, CR, TAB and LF from both ends.
std::u16string_view trim_command_line(std::u16string_view command_line);

// Matches the scheme and the command word and runs the handler; false when nothing matched.
bool process_command(std::u16string_view command_line);
