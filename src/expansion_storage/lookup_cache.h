// The expansion store's lookup structures and when they are current: the tail lists, the
// auto-expansion index and the suggestion rows, each read whole from the file when a lookup first
// needs it, and all kept under one freshness key (the file's data_version and the connection's
// change counter as they were when the structures were last the file).
//
// The store tells the cache of its writes through three calls and nothing else: before a write
// (what it is about to change), after a commit and after a rollback. While no structure is kept
// nothing is recorded, so a store that never looks anything up pays nothing for its writes. While
// some are, each change is noted with the expansion's state before it (what the tail lists and the
// index hold) and brought into the structures in place once committed; after a rollback the file
// is again what the structures hold. A structure read before another connection committed is read
// whole again instead, as is every structure after a transaction that changed more expansions than
// following them one by one is worth.
//
// Inside an open transaction the tail lists are those of its start (the lookup queries then see the
// transaction's own rows): lists kept before it stay untouched until it ends, and lists first read
// inside it leave its changes out. A category deletion inside the transaction moves that point: the
// lists are then read as they stand and given up when the transaction ends.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "expansion_storage/shortcut_suffix_index.h"
#include "expansion_storage/suggestion_rows.h"
#include "expansion_storage/tail_lists.h"
#include "sql/statement.h"

namespace Expansion_storage {

// What a write is about to change.
struct Lookup_change {
  enum class Kind {
    row,              // the expansion `id` may change or go
    row_of_shortcut,  // the expansion that has `shortcut` may change
    new_row,          // the expansion `id` was just inserted where no row was
    category_rows,    // every expansion of the category `id` goes
    use_count,        // the use count of expansion `id` changes
    all_use_counts,   // every use count goes
  };
  Kind kind;
  std::uint32_t id = 0;
  std::u16string_view shortcut = {};
};

class Lookup_cache {
 public:
  Lookup_cache() = default;
  // Prepares the cache's statements on the store's opened (and upgraded) connection; `path` is the
  // connection's file, read through a second connection for the tail lists of a transaction's start.
  Lookup_cache(sqlite3* db, std::u16string path);
  Lookup_cache(Lookup_cache&&) = default;
  Lookup_cache& operator=(Lookup_cache&&) = default;

  // The structures for a lookup, read when needed. The index and the kept suggestion rows are
  // used outside transactions only; inside one the rows are read for the one search. Null rows:
  // only SQLite's own ranking can rank the file (see Suggestion_rows::load).
  const Tail_lists& tail_lists();
  const Shortcut_suffix_index& suffix_index();
  const Suggestion_rows* suggestion_rows();

  void before_write(const Lookup_change& change);
  void after_commit();
  void after_rollback();

  size_t memory_bytes() const;
  // What is wrong with the cache, empty when nothing is: the structures' own bookkeeping, what is
  // recorded, and (outside a transaction, when nothing has changed the file since) that every kept
  // structure equals the same structure read afresh. For the tests, after every step.
  std::string fault();

 private:
  void end_transaction_views();
  // An expansion as the tail lists and the index count it.
  struct Entry {
    bool exists = false;
    std::int32_t tail_type = 0;  // the type whose tail list counts its tail (only 1 and 2 have lists)
    bool indexed = false;        // its shortcut is one the index holds
    std::u16string shortcut;
    std::u16string tail;
  };
  // An expansion changed since the structures last followed the writes.
  struct Pending {
    bool entry = false;  // its row (inserted, written or deleted)
    bool count = false;  // its use count
    bool before_known = false;
    Entry before;  // before the first change: what the structures hold
  };
  struct Freshness {
    std::int64_t data_version = -1;
    std::int64_t total_changes = -1;
    bool operator==(const Freshness&) const = default;
  };
  enum class Tails_scope { none, kept, transaction };
  enum class Rows_state { none, current, unsupported };

  bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
  bool anything_kept() const;
  bool recording() const;
  Freshness now();
  // Before a structure is kept: the others are dropped when the file changed since they were read.
  void keep_under(const Freshness& current);
  void drop_kept();

  bool read_tails(sqlite3_stmt* statement, Tail_lists& lists);
  void load_tails_as_they_stand(Tails_scope scope);
  bool load_tails_of_transaction_start();
  void load_tails_in_transaction();
  void settle_view();
  void load_index(Shortcut_suffix_index& index);
  void take_pending_out_of_tails();

  bool note_room();
  void note_row(std::uint32_t id);
  void note_new_row(std::uint32_t id);
  std::uint32_t id_of(std::u16string_view shortcut);
  Entry read_entry(std::uint32_t id);
  Entry step_entry(std::uint32_t id);

  void reload_kept(const Freshness& current);
  void follow(const std::unordered_map<std::uint32_t, Pending>& changes, bool counts_reset);
  bool follow_in_rows(std::uint32_t id, bool entry);

  sqlite3* db_ = nullptr;
  std::u16string path_;

  Tail_lists tails_;
  Tails_scope tails_scope_ = Tails_scope::none;
  Shortcut_suffix_index index_;
  Suggestion_rows rows_;
  Rows_state rows_state_ = Rows_state::none;
  Suggestion_rows transaction_rows_;  // read inside a transaction for one search
  Freshness key_;                     // every kept structure is the file as of this

  std::unordered_map<std::uint32_t, Pending> pending_;
  bool counts_reset_ = false;
  bool too_many_ = false;  // to follow one by one: the structures are read whole after the commit
  // Inside a transaction: an expansion changed since its start (or its last category deletion).
  bool changed_since_view_ = false;
  bool view_moves_ = false;  // a category deletion: the lists are read as they stand at the next call

  SQLite::Statement data_version_;
  SQLite::Statement tails_statement_;
  SQLite::Statement entry_statement_;
  SQLite::Statement use_count_statement_;
  SQLite::Statement id_of_shortcut_statement_;
  SQLite::Statement category_members_statement_;
};

}  // namespace Expansion_storage
