// MurmurHash3, the suggestion score and their registration as SQL functions.
#include "expansion_storage/sql_functions.h"

#include <array>
#include <cstring>
#include <memory>

namespace Expansion_storage {

namespace {

constexpr std::uint32_t c1 = 0xcc9e2d51;
constexpr std::uint32_t c2 = 0x1b873593;

inline std::uint32_t rotl32(std::uint32_t x, int r) { return (x << r) | (x >> (32 - r)); }

inline std::uint32_t mix_block(std::uint32_t h, std::uint32_t k) {
  k *= c1;
  k = rotl32(k, 15);
  k *= c2;
  h ^= k;
  h = rotl32(h, 13);
  return h * 5 + 0xe6546b64;
}

inline std::uint32_t mix_tail(std::uint32_t h, std::uint32_t k) {
  k *= c1;
  k = rotl32(k, 15);
  k *= c2;
  return h ^ k;
}

inline std::uint32_t final_mix(std::uint32_t h, size_t byte_count) {
  h ^= static_cast<std::uint32_t>(byte_count);
  h ^= h >> 16;
  h *= 0x85ebca6b;
  h ^= h >> 13;
  h *= 0xc2b2ae35;
  h ^= h >> 16;
  return h;
}

// A text view as SQLite hands it over: UTF-16LE, NULL counting as empty.
std::u16string_view text_argument(sqlite3_value* value) {
  auto text = static_cast<const char16_t*>(sqlite3_value_text16le(value));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_value_bytes16(value)) / 2};
}

void sqlite3_murmur_hash(sqlite3_context* context, int, sqlite3_value** arguments) {
  // A NULL shortcut has no hash: the column stays NULL rather than taking the hash of "".
  auto text = static_cast<const char16_t*>(sqlite3_value_text16le(arguments[0]));
  if (!text) {
    sqlite3_result_null(context);
    return;
  }
  std::u16string_view units(text);  // up to the first zero code unit
  sqlite3_result_int(context, static_cast<int>(murmur3_32(units)));
}

constexpr int function_flags = SQLITE_UTF16LE | SQLITE_DETERMINISTIC;

// fold_case of every unit below 0x100 (ASCII and the umlauts), looked up rather than branched on
// in the search loops; all other units fold to themselves.
constexpr std::array<char16_t, 0x100> fold_table = [] {
  std::array<char16_t, 0x100> table{};
  for (unsigned c = 0; c < table.size(); ++c) table[c] = fold_case(static_cast<char16_t>(c));
  return table;
}();

inline char16_t fold_unit(char16_t c) { return c < fold_table.size() ? fold_table[c] : c; }

void delete_match_term(void* term) { delete static_cast<Match_term*>(term); }

}  // namespace

std::uint32_t murmur3_32(const void* bytes, size_t byte_count) {
  auto data = static_cast<const std::uint8_t*>(bytes);
  std::uint32_t h = murmur_seed;
  size_t blocks = byte_count / 4;
  for (size_t i = 0; i < blocks; ++i) {
    const std::uint8_t* p = data + i * 4;
    std::uint32_t k = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                      std::uint32_t{p[3]} << 24;
    h = mix_block(h, k);
  }
  const std::uint8_t* tail = data + blocks * 4;
  std::uint32_t k = 0;
  switch (byte_count & 3) {
    case 3: k ^= std::uint32_t{tail[2]} << 16; [[fallthrough]];
    case 2: k ^= std::uint32_t{tail[1]} << 8; [[fallthrough]];
    case 1:
      k ^= tail[0];
      h = mix_tail(h, k);
  }
  return final_mix(h, byte_count);
}

std::uint32_t murmur3_32(std::u16string_view text) {
  // Two code units make one little-endian block; an odd last unit is a two-byte tail.
  std::uint32_t h = murmur_seed;
  size_t pairs = text.size() / 2;
  for (size_t i = 0; i < pairs; ++i) {
    h = mix_block(h, std::uint32_t{text[2 * i]} | std::uint32_t{text[2 * i + 1]} << 16);
  }
  if (text.size() & 1) h = mix_tail(h, text.back());
  return final_mix(h, text.size() * 2);
}

void split_text(std::u16string_view text, std::u16string_view separator,
                const std::function<void(std::u16string_view)>& callback) {
  bool ends_with_separator = text.size() >= separator.size() && text.ends_with(separator);
  while (!text.empty()) {
    size_t found = text.find(separator);
    callback(text.substr(0, found));
    if (found == std::u16string_view::npos) break;
    text.remove_prefix(found + separator.size());
  }
  if (ends_with_separator) callback({});
}

bool contains_ignoring_case(std::u16string_view text, std::u16string_view pattern) {
  // An empty pattern is found at position 0, which is the end of an empty text.
  if (pattern.empty()) return !text.empty();
  if (pattern.size() > text.size()) return false;
  const char16_t first = fold_unit(pattern[0]);
  for (size_t position = 0; position + pattern.size() <= text.size(); ++position) {
    if (fold_unit(text[position]) != first) continue;
    size_t i = 1;
    while (i < pattern.size() && fold_unit(text[position + i]) == fold_unit(pattern[i])) ++i;
    if (i == pattern.size()) return true;
  }
  return false;
}

Folded_pattern::Folded_pattern(std::u16string_view pattern) {
  folded_.reserve(pattern.size());
  for (char16_t unit : pattern) folded_.push_back(fold_unit(unit));
  if (folded_.empty()) return;
  first_ = first_other_case_ = folded_[0];
  // Only units below 0x100 fold to another unit, and at most one of them onto a given unit.
  for (char16_t unit = 0; unit < fold_table.size(); ++unit) {
    if (unit != first_ && fold_table[unit] == first_) first_other_case_ = unit;
  }
}

bool Folded_pattern::found_in(std::u16string_view text) const {
  const size_t length = folded_.size();
  if (length == 0) return !text.empty();
  if (length > text.size()) return false;
  const char16_t* units = text.data();
  const size_t last_start = text.size() - length;
  for (size_t position = 0; position <= last_start; ++position) {
    char16_t unit = units[position];
    if (unit != first_ && unit != first_other_case_) continue;
    size_t i = 1;
    while (i < length && fold_unit(units[position + i]) == folded_[i]) ++i;
    if (i == length) return true;
  }
  return false;
}

Match_term::Match_term(std::u16string_view term) : empty_(term.empty()) {
  split_text(term, u" ", [this](std::u16string_view piece) { pieces_.emplace_back(piece); });
}

int Match_term::score(std::u16string_view name, std::u16string_view expanded_text, std::u16string_view shortcut) const {
  if (empty_) return 100;
  int found = 0;
  for (const Folded_pattern& piece : pieces_) {
    if (piece.found_in(name) || piece.found_in(expanded_text) || piece.found_in(shortcut)) ++found;
  }
  return found * 100;
}

void sqlite3_match_score(sqlite3_context* context, int, sqlite3_value** arguments) {
  std::u16string_view name = text_argument(arguments[1]);
  std::u16string_view expanded_text = text_argument(arguments[2]);
  std::u16string_view shortcut = text_argument(arguments[3]);
  // The term is the same for every row of a query: SQLite keeps it split and folded beside the
  // statement for as long as the bound term stays.
  if (auto* term = static_cast<const Match_term*>(sqlite3_get_auxdata(context, 0))) {
    sqlite3_result_int(context, term->score(name, expanded_text, shortcut));
    return;
  }
  auto term = std::make_unique<Match_term>(text_argument(arguments[0]));
  sqlite3_result_int(context, term->score(name, expanded_text, shortcut));
  sqlite3_set_auxdata(context, 0, term.release(), delete_match_term);
}

int register_murmur_hash(sqlite3* connection) {
  return sqlite3_create_function_v2(connection, "murmur_hash", 1, function_flags, nullptr, sqlite3_murmur_hash, nullptr,
                                    nullptr, nullptr);
}

int register_match_score(sqlite3* connection) {
  return sqlite3_create_function_v2(connection, "match_score", 4, function_flags, nullptr, sqlite3_match_score, nullptr,
                                    nullptr, nullptr);
}

}  // namespace Expansion_storage
