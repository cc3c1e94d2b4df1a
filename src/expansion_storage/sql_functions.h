// The two scalar SQL functions of the expansion store and the code behind them:
// murmur_hash(text) fills expansions.hash_value (MurmurHash3 x86 32-bit of the UTF-16LE bytes),
// match_score(term, name, expanded_text, shortcut) ranks search suggestions: 100 for every
// blank-separated piece of the term that one of the three fields contains, ignoring case.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Expansion_storage {

inline constexpr std::uint32_t murmur_seed = 0xC0FFEE;

// MurmurHash3_x86_32 with the store's seed.
std::uint32_t murmur3_32(const void* bytes, size_t byte_count);
// The same hash of a text's UTF-16LE bytes (two per code unit, low byte first), on any machine.
std::uint32_t murmur3_32(std::u16string_view text);

// Hands every piece of text between separators to the callback; a text ending with the separator
// gives one more, empty piece. The separator must not be empty.
void split_text(std::u16string_view text, std::u16string_view separator,
                const std::function<void(std::u16string_view)>& callback);

// Case folding for the suggestion search: ASCII (by setting bit 0x20) and the German umlauts.
constexpr char16_t fold_case(char16_t c) {
  switch (c) {
    case 0x00C4: return 0x00E4;
    case 0x00D6: return 0x00F6;
    case 0x00DC: return 0x00FC;
    default: return c < 0x80 ? static_cast<char16_t>(c | 0x20) : c;
  }
}

// Whether the pattern occurs in the text when both are folded; an empty pattern is in every
// non-empty text.
bool contains_ignoring_case(std::u16string_view text, std::u16string_view pattern);

// A pattern folded once, for searching many texts as contains_ignoring_case does.
class Folded_pattern {
 public:
  explicit Folded_pattern(std::u16string_view pattern);
  bool found_in(std::u16string_view text) const;

 private:
  std::u16string folded_;
  // The (at most two) code units that fold to the pattern's first unit.
  char16_t first_ = 0;
  char16_t first_other_case_ = 0;
};

// A search term split at blanks and folded once: scores rows as SQL match_score does, 100 for
// every piece that the name, the expanded text or the shortcut contains (100 for an empty term).
class Match_term {
 public:
  explicit Match_term(std::u16string_view term);
  int score(std::u16string_view name, std::u16string_view expanded_text, std::u16string_view shortcut) const;

 private:
  bool empty_;
  std::vector<Folded_pattern> pieces_;
};

// The callback behind SQL match_score.
void sqlite3_match_score(sqlite3_context* context, int argument_count, sqlite3_value** arguments);

// Registration on a connection; SQLite's result code (0 on success).
int register_murmur_hash(sqlite3* connection);
int register_match_score(sqlite3* connection);

}  // namespace Expansion_storage
