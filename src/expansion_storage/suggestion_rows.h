// The searchable part of every expansion (name, expanded text, shortcut) with its use count, read
// from the store in one pass and kept in memory, so that the suggestions for each keystroke in a
// search field are ranked without reading the file again. The ranking is the suggestion query's:
// use count (1 without a statistics row) plus match_score, best first, `limit` rows of which the
// fast-write quick actions are then left out.
//
// `Suggestion_cache` decides when the copy is stale: after a commit by another connection (SQLite's
// data_version), after any change made through the store's own connection (its change counter),
// inside an open transaction, and whenever the store clears it (after its writes).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expansion_storage/expansion_records.h"

class Suggestion_rows {
 public:
  // Reads every expansion and its use count. False when a statement fails or a use count is not an
  // integer that the ranking can add in 64 bits; only SQLite's own arithmetic ranks such a file.
  bool load(sqlite3* db);
  std::vector<Suggestion_t> rank(std::u16string_view term, std::int32_t limit) const;
  size_t size() const { return rows_.size(); }
  size_t memory_bytes() const;

 private:
  struct Row {
    std::int64_t id;
    std::int64_t count;
    std::uint32_t start;  // of the name in units_; the expanded text and the shortcut follow
    std::uint32_t name_length;
    std::uint32_t text_length;
    std::uint32_t shortcut_length;
    bool fast_write;
  };
  std::u16string_view name(const Row& row) const { return {units_.data() + row.start, row.name_length}; }
  std::u16string_view text(const Row& row) const {
    return {units_.data() + row.start + row.name_length, row.text_length};
  }
  std::u16string_view shortcut(const Row& row) const {
    return {units_.data() + row.start + row.name_length + row.text_length, row.shortcut_length};
  }

  std::u16string units_;
  std::vector<Row> rows_;
};

class Suggestion_cache {
 public:
  // The current rows, read again when stale; null when they cannot be kept (see Suggestion_rows::load).
  const Suggestion_rows* rows(sqlite3* db);
  void clear();
  size_t memory_bytes() const { return rows_.memory_bytes(); }

 private:
  // current: rows_ is the file as of the key below; unsupported: the file as of the key cannot
  // be kept (the query ranks it); stale: read again at the next call.
  enum class State { stale, current, unsupported };
  Suggestion_rows rows_;
  State state_ = State::stale;
  std::int64_t data_version_ = 0;
  std::int64_t total_changes_ = 0;
};

// Quick actions that type by themselves are not offered as suggestions.
bool is_fast_write(std::u16string_view expanded_text);
// The suggestion of one row: "name   [shortcut]", and the score's low 32 bits as SQLite reads them.
Suggestion_t make_suggestion(std::u16string_view name, std::u16string_view shortcut, std::int64_t score,
                             std::int64_t id);
