// How the lookup structures follow the store's own writes in place: each write notes the
// expansions it changes (with their state before the first change, which is what the tail lists
// and the auto-expansion index hold), and once the change has reached the file each noted
// expansion is read again by its id and replaces its old state in the structures. A structure read
// before another connection committed is read again whole instead, as is every structure after a
// transaction that changed more expansions than reading them one by one is worth.
#include <sqlite3.h>

#include <utility>

#include "expansion_storage/expansion_storage_db.h"

namespace {

// Beyond this many changed expansions reading the structures whole costs less (and a large import
// keeps no note of each expansion it writes).
constexpr size_t most_changes_followed = 4096;

}  // namespace

bool Expansion_storage_db::tracks_own_changes() const {
  return in_transaction_ || tail_lists_.loaded() || auto_expansion_shortcuts_.loaded() || suggestion_cache_.kept();
}

// The state before is needed by the tail lists and the index; inside a transaction always, since
// the tail lists may still be read there and must then leave the transaction's changes out.
void Expansion_storage_db::note_entry_change(std::uint32_t id) {
  if (id == 0 || !note_room()) return;
  Own_change& change = own_changes_[id];
  change.entry = true;
  if (change.before_known || !(in_transaction_ || tail_lists_.loaded() || auto_expansion_shortcuts_.loaded())) return;
  change.before = read_lookup_entry(id);
  change.before_known = true;
}

void Expansion_storage_db::note_new_entry(std::uint32_t id) {
  if (id == 0 || !note_room()) return;
  Own_change& change = own_changes_[id];
  change.entry = true;
  if (change.before_known) return;  // deleted earlier in the same transaction: its row id came back
  change.before = Lookup_entry();
  change.before_known = true;
}

void Expansion_storage_db::note_use(std::uint32_t id) {
  if (note_room()) own_changes_[id].count = true;
}

// Whether a change is to be noted: not when nothing follows the store's changes, nor once there are
// too many to follow one by one (the structures are then read whole).
bool Expansion_storage_db::note_room() {
  if (too_many_own_changes_ || !tracks_own_changes()) return false;
  if (own_changes_.size() < most_changes_followed) return true;
  too_many_own_changes_ = true;
  own_changes_ = {};
  return false;
}

Expansion_storage_db::Lookup_entry Expansion_storage_db::read_lookup_entry(std::uint32_t id) {
  SQLite::Reset_guard reset(lookup_entry_statement_);
  return step_lookup_entry(id);
}

// Leaves the statement on the row, for the texts the suggestions take from it.
Expansion_storage_db::Lookup_entry Expansion_storage_db::step_lookup_entry(std::uint32_t id) {
  Lookup_entry entry;
  SQLite::Statement& statement = lookup_entry_statement_;
  if (!statement || sqlite3_bind_int64(statement.get(), 1, id) != SQLITE_OK ||
      sqlite3_step(statement.get()) != SQLITE_ROW) {
    return entry;
  }
  entry.exists = true;
  // As the index reads the shortcuts: text in both columns, the tail the shortcut's own.
  bool texts =
      sqlite3_column_type(statement.get(), 0) == SQLITE_TEXT && sqlite3_column_type(statement.get(), 1) == SQLITE_TEXT;
  entry.shortcut = SQLite::column_text(statement, 0);
  entry.tail = SQLite::column_text(statement, 1);
  // As the tail lists read the tails: "type >0" decides, the type's integer value names the list.
  if (sqlite3_column_int(statement.get(), 3) != 0) entry.tail_type = sqlite3_column_int(statement.get(), 2);
  entry.indexed = texts && sqlite3_column_int(statement.get(), 4) != 0 && !entry.shortcut.empty() &&
                  entry.tail == tail_of(entry.shortcut);
  return entry;
}

// Tail lists read inside a transaction saw its changes: the states before them go back in.
void Expansion_storage_db::take_out_of_tail_lists(const std::unordered_map<std::uint32_t, Own_change>& changes) {
  for (const auto& [id, change] : changes) {
    if (!change.entry) continue;
    Lookup_entry now = read_lookup_entry(id);
    if (now.exists) tail_lists_.remove(now.tail_type, now.tail);
    if (change.before_known && change.before.exists) tail_lists_.add(change.before.tail_type, change.before.tail);
  }
}

void Expansion_storage_db::reload_loaded_structures() {
  // Read again now rather than while the user types; the suggestion rows at the next search.
  if (tail_lists_.loaded()) load_tail_lists();
  if (auto_expansion_shortcuts_.loaded()) load_auto_expansion_shortcuts();
  suggestion_cache_.clear();
}

void Expansion_storage_db::follow_own_changes() {
  std::unordered_map<std::uint32_t, Own_change> changes;
  changes.swap(own_changes_);
  bool counts_reset = std::exchange(use_counts_reset_, false);
  bool too_many = std::exchange(too_many_own_changes_, false);
  if (!connection_ || !(tail_lists_.loaded() || auto_expansion_shortcuts_.loaded() || suggestion_cache_.kept())) return;
  if (too_many || !lookup_entry_statement_) {
    reload_loaded_structures();
    return;
  }
  std::int64_t version = data_version_of(connection_.get());
  // Structures read before another connection committed are read whole again.
  bool tails_follow = tail_lists_.loaded() && version >= 0 && version == tail_lists_version_;
  bool index_follows = auto_expansion_shortcuts_.loaded() && version >= 0 && version == shortcuts_version_;
  if (tail_lists_.loaded() && !tails_follow) load_tail_lists();
  if (auto_expansion_shortcuts_.loaded() && !index_follows) load_auto_expansion_shortcuts();
  Suggestion_rows* rows = suggestion_cache_.rows_to_edit(version);
  if (rows && counts_reset) rows->reset_counts();

  // Every old state goes before any new one comes, so that a shortcut that moved from one expansion
  // to another in the same transaction stays.
  for (const auto& [id, change] : changes) {
    if (!change.entry || !change.before_known || !change.before.exists) continue;
    if (tails_follow) tail_lists_.remove(change.before.tail_type, change.before.tail);
    if (index_follows && change.before.indexed) auto_expansion_shortcuts_.remove(change.before.shortcut);
  }
  for (const auto& [id, change] : changes) {
    bool entry = change.entry && (tails_follow || index_follows || rows);
    if (!entry && !(change.count && rows)) continue;
    SQLite::Reset_guard reset_entry(lookup_entry_statement_);
    Lookup_entry now;
    if (entry) {
      now = step_lookup_entry(id);
      if (tails_follow && now.exists) tail_lists_.add(now.tail_type, now.tail);
      if (index_follows && now.indexed) auto_expansion_shortcuts_.insert(now.shortcut);
    }
    if (!rows) continue;
    if (entry && !now.exists) {
      rows->remove(id);
      continue;
    }
    if (!follow_in_suggestions(*rows, id, entry)) {
      // A use count only SQLite can rank, or texts too long to keep: the rows are read again.
      suggestion_cache_.clear();
      rows = nullptr;
    }
  }
  suggestion_cache_.edited(connection_.get());
}

// The expansion's use count, and with `entry` its texts from the row the entry statement is on.
bool Expansion_storage_db::follow_in_suggestions(Suggestion_rows& rows, std::uint32_t id, bool entry) {
  SQLite::Statement& statement = use_count_statement_;
  SQLite::Reset_guard reset(statement);
  if (!statement || sqlite3_bind_int64(statement.get(), 1, id) != SQLITE_OK) return false;
  std::int64_t count = 1;
  int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW ? !plain_use_count(statement.get(), 0, count) : rc != SQLITE_DONE) return false;
  if (!entry) {
    rows.set_count(id, count);
    return true;
  }
  return rows.put(id, count, SQLite::column_view(lookup_entry_statement_, 5),
                  SQLite::column_view(lookup_entry_statement_, 6), SQLite::column_view(lookup_entry_statement_, 0));
}

// A rollback left the file as the structures hold it.
void Expansion_storage_db::drop_own_changes() {
  own_changes_ = {};
  use_counts_reset_ = false;
  too_many_own_changes_ = false;
  if (connection_) suggestion_cache_.edited(connection_.get());
}
