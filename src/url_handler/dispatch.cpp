// The dispatcher.
#include "url_handler/dispatch.h"

#include <algorithm>
#include <exception>

#include "sql/statement.h"
#include "trace/trace.h"
#include "util/encodings.h"
#include "util/path_segments.h"

namespace Url_handler {

namespace {

constexpr std::u16string_view trim_set = u"\" \r\t\n";
constexpr std::u16string_view scheme_prefix = u"wrenquill://";

bool starts_with_scheme(std::u16string_view view) {
  if (view.size() < scheme_prefix.size()) return false;
  for (size_t i = 0; i < scheme_prefix.size(); ++i) {
    if (Util::ascii_lower(view[i]) != Util::ascii_lower(scheme_prefix[i])) return false;
  }
  return true;
}

// The scheme and the command word, never the payload: payloads may carry secrets.
std::u16string_view up_to_command_name(std::u16string_view command_line) {
  size_t slash = command_line.find(u'/', std::min(command_line.size(), scheme_prefix.size()));
  return command_line.substr(0, slash);
}

Util::Outcome not_a_link() { return Util::Outcome::failed(u"This is not a Wrenquill link."); }

// A handler that lets an exception out has failed; it must not end the program.
// The command's waits for other processes' locks share one deadline.
Util::Outcome run_handler(const Link_command& entry, std::u16string_view remainder) {
  SQLite::Lock_deadline lock_deadline;
  try {
    return entry.handler(remainder);
  } catch (const std::exception& error) {
    // The exception's text goes to the log only; the user gets the general sentence returned
    // below.
    Trace::error("process_command", "exception in a handler: ", error.what());
  } catch (...) {
    Trace::error("process_command", "unknown exception in a handler");
  }
  return Util::Outcome::failed(u"The link could not be applied because of an unexpected error.");
}

}  // namespace

std::u16string_view trim_command_line(std::u16string_view command_line) {
  size_t first = command_line.find_first_not_of(trim_set);
  // A line of nothing but trimmed characters becomes empty, which match_command then rejects for
  // lacking the scheme.
  if (first == std::u16string_view::npos) return {};
  size_t last = command_line.find_last_not_of(trim_set);
  return command_line.substr(first, last - first + 1);
}

Command_match_t match_command(std::u16string_view command_line) {
  if (!starts_with_scheme(command_line)) return {};
  std::u16string_view view = command_line.substr(scheme_prefix.size());
  for (const Link_command& entry : link_commands()) {
    // On a match view must already stand behind the word, as it is returned as the remainder; on a
    // mismatch it must be unchanged, as the next row is tried on it. Rows of one command share the
    // name, so the first always wins and the handler sorts out the sub-word.
    if (Util::consume_segment(view, entry.name)) return {&entry, view};
  }
  return {};
}

Util::Outcome unmatched_command(std::u16string_view command_line) {
  return starts_with_scheme(command_line) ? Util::unknown_command() : not_a_link();
}

Util::Outcome process_command(std::u16string_view command_line) {
  Trace::debug("process_command", "command_line", up_to_command_name(command_line));
  Command_match_t match = match_command(command_line);
  // The entry is null when nothing matched, so this test must precede the dereference below.
  if (!match.entry) return unmatched_command(command_line);
  return run_handler(*match.entry, match.remainder);
}

}  // namespace Url_handler
