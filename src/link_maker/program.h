// The link maker's command line: options, the link or an HTML anchor on standard output, and what
// the link carries, its length, warnings and refusals on standard error.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace Link_maker {

// Where the program writes; text is UTF-8.
class Console {
 public:
  virtual ~Console() = default;
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
};

// Exit statuses: the link was made; the handler would refuse it (or change nothing); the input
// cannot become a link (unknown words, missing arguments, an unreadable file).
inline constexpr int exit_made = 0;
inline constexpr int exit_refused = 1;
inline constexpr int exit_cannot_make = 2;

int run_link_maker(std::span<const std::u16string> arguments, Console& console);

}  // namespace Link_maker
