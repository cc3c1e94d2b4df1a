// The searchable part of every expansion (name, expanded text, shortcut) with its use count, read
// from the store in one pass and kept in memory, so that the suggestions for each keystroke in a
// search field are ranked without reading the file again. The ranking is the suggestion query's:
// use count (1 without a statistics row) plus match_score, best first, `limit` rows of which the
// fast-write quick actions are then left out.
//
// The store's own writes are brought in row by row (`put`, `remove`, the use counts): rows changed
// since loading live in side arrays (Side_array_units), so the arrays read at loading keep their
// exact size until the side arrays' rule says they are merged. When the rows are stale is the
// lookup cache's to decide.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "expansion_storage/expansion_records.h"
#include "expansion_storage/side_arrays.h"

namespace Expansion_storage {

class Suggestion_rows {
 public:
  // Reads every expansion and its use count. False when a statement fails or a use count is not an
  // integer that the ranking can add in 64 bits; only SQLite's own arithmetic ranks such a file.
  bool load(sqlite3* db);
  // One expansion as it now is (added or replaced); false when its texts no longer fit the offsets,
  // and the rows must then be read again.
  bool put(std::int64_t id, std::int64_t count, std::u16string_view name, std::u16string_view text,
           std::u16string_view shortcut);
  void remove(std::int64_t id);
  void set_count(std::int64_t id, std::int64_t count);
  // Every expansion without a statistics row.
  void reset_counts();

  std::vector<Suggestion_t> rank(std::u16string_view term, std::int32_t limit) const;
  size_t size() const { return rows_.size() - removed_rows_ + added_rows_.size(); }
  size_t memory_bytes() const;
  // Whether the rows hold the same expansions, counts and texts as `other`.
  bool same_as(const Suggestion_rows& other) const;
  // What is wrong with the rows' own bookkeeping, empty when nothing is.
  std::string fault() const;

 private:
  struct Row {
    std::int64_t id;
    std::int64_t count;
    std::uint32_t start;  // of the name in its units; the expanded text and the shortcut follow
    std::uint32_t name_length;
    std::uint32_t text_length;
    std::uint32_t shortcut_length;
    bool fast_write;
    bool added;    // its texts are in the side array
    bool removed;  // a row of rows_ whose expansion is gone
  };
  const char16_t* units_of(const Row& row) const { return text_.units(row.added) + row.start; }
  std::u16string_view name(const Row& row) const { return {units_of(row), row.name_length}; }
  std::u16string_view text(const Row& row) const { return {units_of(row) + row.name_length, row.text_length}; }
  std::u16string_view shortcut(const Row& row) const {
    return {units_of(row) + row.name_length + row.text_length, row.shortcut_length};
  }
  size_t length(const Row& row) const { return size_t{row.name_length} + row.text_length + row.shortcut_length; }
  std::optional<Row> make_row(std::int64_t id, std::int64_t count, std::u16string_view name, std::u16string_view text,
                              std::u16string_view shortcut, bool added);
  Row* find(std::int64_t id);
  std::vector<const Row*> live_rows() const;
  void compact_when_due();

  // Every row's name, expanded text and shortcut one after the other: as read, and as put since.
  Side_array_units text_;
  std::vector<Row> rows_;  // in id order, as read
  // Rows of ids that rows_ does not have, in id order.
  std::vector<Row> added_rows_;
  size_t removed_rows_ = 0;
};

// A use count column as the ranking adds it: 1 for NULL. False for a value that only SQLite's own
// arithmetic ranks (not an integer, or too large to add to a score in 64 bits).
bool plain_use_count(sqlite3_stmt* statement, int column, std::int64_t& count);

// Quick actions that type by themselves are not offered as suggestions.
bool is_fast_write(std::u16string_view expanded_text);
// The suggestion of one row: "name   [shortcut]", and the score's low 32 bits as SQLite reads them.
Suggestion_t make_suggestion(std::u16string_view name, std::u16string_view shortcut, std::int64_t score,
                             std::int64_t id);

}  // namespace Expansion_storage
