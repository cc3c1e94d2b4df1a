// Command dispatch: the trimming of the command line, the matching of the "wrenquill://" scheme
// and of command words as whole path segments, and the table of commands with their handlers.
#pragma once

#include <string_view>

#include "util/outcome.h"

// Receives the rest of the command line after the command word and its "/" and tells what the link
// came to; the entry shows it.
using Command_handler = Outcome (*)(std::u16string_view remainder);

struct Command_entry_t {
  std::u16string_view name;
  Command_handler handler;
};

// Drops quotation marks, spaces, CR, TAB and LF from both ends.
std::u16string_view trim_command_line(std::u16string_view command_line);

// The command a line names: its table entry and the rest of the line after the command word and
// its "/". No entry when the line lacks the scheme or names no known command.
struct Command_match_t {
  const Command_entry_t* entry = nullptr;
  std::u16string_view remainder;
};
Command_match_t match_command(std::u16string_view command_line);
// What a line in which match_command finds no command comes to: no link at all, or an unknown
// command.
Outcome unmatched_command(std::u16string_view command_line);

// Matches the scheme and the command word and runs the handler; a failure when nothing matched or
// the handler let an exception out.
Outcome process_command(std::u16string_view command_line);
