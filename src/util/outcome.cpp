// The outcome of a link and the filling of its texts' placeholders.
#include "util/outcome.h"

#include <algorithm>

namespace Util {

std::u16string Outcome::english() const { return fill_placeholders(text().english, text().values); }

const char* Outcome::kind_name() const {
  switch (kind_) {
    case Kind::applied:
      return "applied";
    case Kind::nothing_to_change:
      return "nothing to change";
    case Kind::kept:
      return "kept";
    case Kind::failed:
      // Leaves the switch for the shared return, so the function has a result on every path.
      break;
  }
  return "failed";
}

// Copies the text piece by piece into result while at walks the source, so inserted values are not
// searched. "Entry {number} of" with number = 3 becomes "Entry 3 of".
std::u16string fill_placeholders(std::u16string text, const std::vector<User_text::Value>& values) {
  if (values.empty()) return text;
  std::u16string result;
  result.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t open = text.find(u'{', at);
    // Without an opening brace npos is passed on, so one check covers both a missing "{" and a
    // missing "}".
    size_t close = open == std::u16string::npos ? open : text.find(u'}', open);
    if (close == std::u16string::npos) break;
    std::u16string_view name(text.data() + open + 1, close - open - 1);
    result.append(text, at, open - at);
    // If a name occurs twice among the values, the first one wins.
    auto value = std::find_if(values.begin(), values.end(), [&](const auto& entry) { return entry.first == name; });
    if (value != values.end()) {
      result += value->second;
    } else {
      // An unknown name stays in the text with its braces.
      result.append(text, open, close - open + 1);
    }
    at = close + 1;
  }
  // Adds what follows the last placeholder, including a "{" that is never closed.
  result.append(text, at);
  return result;
}

std::u16string decimal_text(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // The digits are ASCII, so widening each char gives the right UTF-16 unit.
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace Util
