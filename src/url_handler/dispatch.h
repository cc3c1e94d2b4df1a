// Command dispatch: the trimming of the command line, the matching of the "wrenquill://" scheme
// and of command words as whole path segments against the table of commands (url_handler/commands.h).
#pragma once

#include <string_view>

#include "url_handler/commands.h"
#include "util/outcome.h"

namespace Url_handler {

// Drops quotation marks, spaces, CR, TAB and LF from both ends.
std::u16string_view trim_command_line(std::u16string_view command_line);

// The command a line names: its table entry and the rest of the line after the command word and
// its "/". No entry when the line lacks the scheme or names no known command; the entry is the
// command's first row.
struct Command_match_t {
  const Link_command* entry = nullptr;
  std::u16string_view remainder;
};
Command_match_t match_command(std::u16string_view command_line);
// What a line in which match_command finds no command comes to: no link at all, or an unknown
// command.
Util::Outcome unmatched_command(std::u16string_view command_line);

// Matches the scheme and the command word and runs the handler; a failure when nothing matched or
// the handler let an exception out.
Util::Outcome process_command(std::u16string_view command_line);

}  // namespace Url_handler
