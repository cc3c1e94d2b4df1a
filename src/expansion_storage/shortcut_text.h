// The shortcut texts as the store's lookups see them: the tail (the last two UTF-16 code units)
// that the tail lists and the lookup queries match on, and the surrogate rules by which SQLite
// counts characters.
#pragma once

#include <string_view>

namespace Expansion_storage {

// The last two UTF-16 code units of a shortcut or typed text; the whole text when shorter.
inline std::u16string_view tail_of(std::u16string_view text) {
  return text.size() < 2 ? text : text.substr(text.size() - 2);
}

inline bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether the text is well-formed UTF-16 without a NUL: SQLite then counts characters as UTF-16
// does (its conversions pair any surrogate with the next unit and stop counting at a NUL).
inline bool is_plain_utf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit == 0 || is_low_surrogate(unit)) return false;
    if (is_high_surrogate(unit)) {
      if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace Expansion_storage
