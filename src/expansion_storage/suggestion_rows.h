// The searchable part of every expansion (name, expanded text, shortcut) with its use count, read
// from the store in one pass and kept in memory, so that the suggestions for each keystroke in a
// search field are ranked without reading the file again. The ranking is the suggestion query's:
// use count (1 without a statistics row) plus match_score, best first, `limit` rows of which the
// fast-write quick actions are then left out.
//
// `Suggestion_cache` decides when the copy is stale: after a commit by another connection (SQLite's
// data_version), after any change made through the store's own connection (its change counter)
// that the store did not bring into the rows itself, inside an open transaction, and whenever the
// store clears it. The store's own writes are brought in row by row (`put`, `remove`, the use
// counts): rows changed since loading live in small side arrays, so the arrays read at loading
// keep their exact size, until the side arrays and what was replaced reach a sixteenth of them.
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

 private:
  struct Row {
    std::int64_t id;
    std::int64_t count;
    std::uint32_t start;  // of the name in its units; the expanded text and the shortcut follow
    std::uint32_t name_length;
    std::uint32_t text_length;
    std::uint32_t shortcut_length;
    bool fast_write;
    bool added;    // its texts are in added_units_
    bool removed;  // a row of rows_ whose expansion is gone
  };
  const char16_t* units_of(const Row& row) const { return (row.added ? added_units_ : units_).data() + row.start; }
  std::u16string_view name(const Row& row) const { return {units_of(row), row.name_length}; }
  std::u16string_view text(const Row& row) const { return {units_of(row) + row.name_length, row.text_length}; }
  std::u16string_view shortcut(const Row& row) const {
    return {units_of(row) + row.name_length + row.text_length, row.shortcut_length};
  }
  size_t length(const Row& row) const { return size_t{row.name_length} + row.text_length + row.shortcut_length; }
  Row* find(std::int64_t id);
  void compact_when_due();

  std::u16string units_;
  std::vector<Row> rows_;  // in id order, as read
  // Rows of ids that rows_ does not have, in id order, and the texts of every row put since loading.
  std::vector<Row> added_rows_;
  std::u16string added_units_;
  size_t replaced_units_ = 0;  // units no row points to any more
  size_t removed_rows_ = 0;
};

class Suggestion_cache {
 public:
  // The current rows, read again when stale; null when they cannot be kept (see Suggestion_rows::load).
  const Suggestion_rows* rows(sqlite3* db);
  void clear();
  // The rows are kept and were current at the last look.
  bool kept() const { return state_ == State::current; }
  // The kept rows when they are the file as of `data_version` with every change that the store's
  // own connection made before the current one brought in: the store then brings in its current
  // change itself. Null when the rows will be read again anyway.
  Suggestion_rows* rows_to_edit(std::int64_t data_version);
  // The store has brought its changes into the rows (or rolled them back): they stay current under
  // the connection's change counter as it is now.
  void edited(sqlite3* db);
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

// SQLite's counter of commits by other connections; -1 when it cannot be read.
std::int64_t data_version_of(sqlite3* db);
// A use count column as the ranking adds it: 1 for NULL. False for a value that only SQLite's own
// arithmetic ranks (not an integer, or too large to add to a score in 64 bits).
bool plain_use_count(sqlite3_stmt* statement, int column, std::int64_t& count);

// Quick actions that type by themselves are not offered as suggestions.
bool is_fast_write(std::u16string_view expanded_text);
// The suggestion of one row: "name   [shortcut]", and the score's low 32 bits as SQLite reads them.
Suggestion_t make_suggestion(std::u16string_view name, std::u16string_view shortcut, std::int64_t score,
                             std::int64_t id);
