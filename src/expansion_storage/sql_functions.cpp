// MurmurHash3, the suggestion score and their registration as SQL functions.
#include "expansion_storage/sql_functions.h"

#include <cstring>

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
  if (pattern.size() > text.size()) return false;
  for (size_t position = 0; position + pattern.size() <= text.size(); ++position) {
    size_t i = 0;
    while (i < pattern.size() && fold_case(text[position + i]) == fold_case(pattern[i])) ++i;
    if (i == pattern.size()) return position != text.size();
  }
  return false;
}

void sqlite3_match_score(sqlite3_context* context, int, sqlite3_value** arguments) {
  std::u16string_view term = text_argument(arguments[0]);
  if (term.empty()) {
    sqlite3_result_int(context, 100);
    return;
  }
  std::u16string_view name = text_argument(arguments[1]);
  std::u16string_view expanded_text = text_argument(arguments[2]);
  std::u16string_view shortcut = text_argument(arguments[3]);
  int found = 0;
  std::function<void(std::u16string_view)> count_piece = [&](std::u16string_view piece) {
    if (contains_ignoring_case(name, piece) || contains_ignoring_case(expanded_text, piece) ||
        contains_ignoring_case(shortcut, piece)) {
      ++found;
    }
  };
  split_text(term, u" ", count_piece);
  sqlite3_result_int(context, found * 100);
}

int register_murmur_hash(sqlite3* connection) {
  return sqlite3_create_function_v2(connection, "murmur_hash", 1, function_flags, nullptr, sqlite3_murmur_hash,
                                    nullptr, nullptr, nullptr);
}

int register_match_score(sqlite3* connection) {
  return sqlite3_create_function_v2(connection, "match_score", 4, function_flags, nullptr, sqlite3_match_score,
                                    nullptr, nullptr, nullptr);
}
