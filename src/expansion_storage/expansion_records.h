// The records that the expansion store exchanges with its callers, and the kinds of expansions.
// Ids are SQLite rowids handled as unsigned 32-bit integers.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Expansion_storage {

// How an expansion is triggered; stored in the `type` column.
enum class Expansion_type : std::int32_t {
  on_key = 0,          // found only by shortcut or id
  auto_expansion = 1,  // expands as soon as the typed text ends with the shortcut
  word_match = 2,      // expands when a whole typed word equals the shortcut
};

// An expansion's text. The store reads and writes only `text`; the formatted forms travel with the
// record (the package reader fills them) and come back empty from the store.
struct Expansion_content_t {
  std::uint32_t id = 0;
  std::u16string text;
  std::vector<std::uint8_t> rtf;
  std::vector<std::uint8_t> html;
};

// Result of write_expansion: the written expansion and the category it was linked to (0: none).
struct Written_entry_t {
  std::uint32_t id = 0;
  std::uint32_t category_id = 0;
};

// One element of the expansion listings.
struct Expansion_entry_t {
  std::uint32_t id = 0;
  std::int32_t hash_value = 0;
  std::u16string name;
  std::u16string shortcut;
  Expansion_content_t content;
  std::int32_t type = 0;
};

struct Category_entry_t {
  std::u16string name;
  std::uint32_t id = 0;
  std::int32_t flags = 0;  // always 0 from this store
};

struct Statistics_entry_t {
  std::uint32_t id = 0;
  std::u16string label;
  std::int32_t count = 0;
};

struct Statistics_t {
  std::int64_t start_date = 0;  // seconds since 1970-01-01 UTC, 0 after a reset
  std::int32_t saved_keys = 0;
  std::vector<Statistics_entry_t> top;
  std::vector<Statistics_entry_t> extras;
};

struct Suggestion_t {
  std::u16string label;
  std::int32_t score = 0;
  std::int64_t id = 0;
};

// Category id -> its expansion ids in ascending order; expansion id -> its category id.
using Category_mappings = std::map<std::uint32_t, std::vector<std::uint32_t>>;
using Entry_mappings = std::map<std::uint32_t, std::uint32_t>;

}  // namespace Expansion_storage
