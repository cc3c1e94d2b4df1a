// Reading the lookup structures, recording the store's writes while some are kept, following the
// committed writes in place, and the check of the cache's invariants.
#include "expansion_storage/lookup_cache.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "expansion_storage/shortcut_text.h"
#include "util/encodings.h"

namespace Expansion_storage {

namespace {

// Beyond this many changed expansions reading the structures whole costs less (and a large import
// keeps no note of each expansion it writes).
constexpr size_t most_changes_followed = 4096;

// Grouping and counting are left to the tail lists: SQLite's GROUP BY would sort every row.
constexpr const char16_t* tails_sql = u"SELECT type, tail FROM expansions WHERE type >0;";

SQLite::Statement prepare(sqlite3* db, const char16_t* sql) { return SQLite::prepare_statement(db, sql); }

}  // namespace

Lookup_cache::Lookup_cache(sqlite3* db, std::u16string path) : db_(db), path_(std::move(path)) {
  data_version_ = SQLite::prepare_quietly(db, u"PRAGMA data_version;");
  tails_statement_ = prepare(db, tails_sql);
  entry_statement_ =
      prepare(db, u"SELECT shortcut, tail, type, type >0, type=1, name, expanded_text FROM expansions WHERE rowid=?1;");
  use_count_statement_ = prepare(db, u"SELECT count FROM statistics WHERE expansion_id=?1;");
  id_of_shortcut_statement_ = prepare(db, u"SELECT rowid FROM expansions WHERE shortcut=?1;");
  category_members_statement_ = prepare(db, u"SELECT expansion_id FROM category_links WHERE category_id=?1;");
}

bool Lookup_cache::anything_kept() const {
  return tails_scope_ == Tails_scope::kept || index_.loaded() || rows_state_ != Rows_state::none;
}

bool Lookup_cache::recording() const {
  return !too_many_ &&
         (tails_scope_ == Tails_scope::kept || index_.loaded() || rows_state_ == Rows_state::current);
}

Lookup_cache::Freshness Lookup_cache::now() {
  Freshness current;
  SQLite::Reset_guard reset(data_version_);
  if (data_version_ && sqlite3_step(data_version_.get()) == SQLITE_ROW) {
    current.data_version = sqlite3_column_int64(data_version_.get(), 0);
  }
  current.total_changes = sqlite3_total_changes64(db_);
  return current;
}

void Lookup_cache::keep_under(const Freshness& current) {
  if (anything_kept() && current != key_) drop_kept();
  key_ = current;
}

void Lookup_cache::drop_kept() {
  if (tails_scope_ == Tails_scope::kept) {
    tails_.clear();
    tails_scope_ = Tails_scope::none;
  }
  index_.clear();
  rows_ = Suggestion_rows();
  rows_state_ = Rows_state::none;
}

// ---- Reading the structures

bool Lookup_cache::read_tails(sqlite3_stmt* statement, Tail_lists& lists) {
  lists.clear();
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    auto tail = static_cast<const char16_t*>(sqlite3_column_text16(statement, 1));
    size_t length = static_cast<size_t>(sqlite3_column_bytes16(statement, 1)) / sizeof(char16_t);
    lists.append(sqlite3_column_int(statement, 0), std::u16string_view(tail ? tail : u"", tail ? length : 0), 1);
  }
  sqlite3_reset(statement);
  lists.finish_loading();
  return rc == SQLITE_DONE;
}

void Lookup_cache::load_tails_as_they_stand(Tails_scope scope) {
  if (tails_statement_) {
    read_tails(tails_statement_.get(), tails_);
  } else {
    tails_.clear();
    tails_.finish_loading();
  }
  tails_scope_ = scope;
}

const Tail_lists& Lookup_cache::tail_lists() {
  settle_view();
  if (tails_scope_ != Tails_scope::none) return tails_;
  if (!db_) return tails_;
  if (!in_transaction()) {
    keep_under(now());
    load_tails_as_they_stand(Tails_scope::kept);
  } else {
    load_tails_in_transaction();
  }
  return tails_;
}

// The lists as the transaction began: the file as it stands when nothing changed since; else the
// file with the recorded changes taken out; else (nothing recorded them) as another connection
// reads the file, which this connection's write lock keeps at the transaction's start.
void Lookup_cache::load_tails_in_transaction() {
  if (!changed_since_view_) {
    if (!anything_kept()) key_ = now();
    load_tails_as_they_stand(Tails_scope::kept);
    return;
  }
  if (recording()) {
    load_tails_as_they_stand(Tails_scope::kept);
    take_pending_out_of_tails();
    return;
  }
  if (!load_tails_of_transaction_start()) load_tails_as_they_stand(Tails_scope::transaction);
  tails_scope_ = Tails_scope::transaction;
}

bool Lookup_cache::load_tails_of_transaction_start() {
  sqlite3* reader = nullptr;
  // No busy handler: a connection that has already spilled its changes into the file holds it
  // exclusively, and the lists are then read as they stand instead.
  bool read = !path_.empty() &&
              sqlite3_open_v2(Util::utf16_to_utf8(path_).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
  sqlite3_stmt* statement = nullptr;
  read = read && sqlite3_prepare16_v2(reader, tails_sql, -1, &statement, nullptr) == SQLITE_OK &&
         read_tails(statement, tails_);
  sqlite3_finalize(statement);
  sqlite3_close(reader);
  return read;
}

// Recorded changes have their state before (read inside a transaction always): that goes back in.
void Lookup_cache::take_pending_out_of_tails() {
  for (const auto& [id, change] : pending_) {
    if (!change.entry) continue;
    Entry current = read_entry(id);
    if (current.exists) tails_.remove(current.tail_type, current.tail);
    if (change.before_known && change.before.exists) tails_.add(change.before.tail_type, change.before.tail);
  }
}

// A category deletion inside the transaction: the lists are read as they stand after it, before
// anything else happens, and serve until the transaction ends.
void Lookup_cache::settle_view() {
  if (!view_moves_) return;
  view_moves_ = false;
  changed_since_view_ = false;
  load_tails_as_they_stand(Tails_scope::transaction);
}

const Shortcut_suffix_index& Lookup_cache::suffix_index() {
  if (!index_.loaded() && db_) {
    keep_under(now());
    load_index(index_);
  }
  return index_;
}

void Lookup_cache::load_index(Shortcut_suffix_index& index) {
  index.clear();
  SQLite::Statement statement = prepare(db_, u"SELECT shortcut, tail FROM expansions WHERE type=1;");
  int rc = SQLITE_MISUSE;
  while (statement && (rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) continue;
    std::u16string_view shortcut = SQLite::column_view(statement, 0);
    // The lookup query finds a shortcut only through its stored tail.
    if (sqlite3_column_type(statement.get(), 1) != SQLITE_TEXT ||
        SQLite::column_view(statement, 1) != tail_of(shortcut)) {
      continue;
    }
    index.add(shortcut);
  }
  if (rc != SQLITE_DONE) index.mark_incomplete();
  index.build();
}

const Suggestion_rows* Lookup_cache::suggestion_rows() {
  if (!db_) return nullptr;
  Freshness current = now();
  // Rows read inside a transaction may still be rolled back: they serve this search only.
  if (in_transaction() || current.data_version < 0) {
    bool loaded = transaction_rows_.load(db_);
    if (!loaded) transaction_rows_ = Suggestion_rows();
    return loaded ? &transaction_rows_ : nullptr;
  }
  if (rows_state_ == Rows_state::none || current != key_) {
    keep_under(current);
    rows_state_ = rows_.load(db_) ? Rows_state::current : Rows_state::unsupported;
    if (rows_state_ == Rows_state::unsupported) rows_ = Suggestion_rows();
  }
  return rows_state_ == Rows_state::current ? &rows_ : nullptr;
}

// ---- Recording

void Lookup_cache::before_write(const Lookup_change& change) {
  settle_view();
  using Kind = Lookup_change::Kind;
  bool rows_change = change.kind != Kind::use_count && change.kind != Kind::all_use_counts;
  if (rows_change) changed_since_view_ = true;
  if (change.kind == Kind::category_rows) view_moves_ = true;
  if (!recording()) return;
  switch (change.kind) {
    case Kind::row:
      note_row(change.id);
      break;
    case Kind::row_of_shortcut:
      note_row(id_of(change.shortcut));
      break;
    case Kind::new_row:
      note_new_row(change.id);
      break;
    case Kind::category_rows: {
      std::vector<std::uint32_t> members;
      SQLite::Statement& statement = category_members_statement_;
      SQLite::Reset_guard reset(statement);
      if (statement && sqlite3_bind_int64(statement.get(), 1, change.id) == SQLITE_OK) {
        while (sqlite3_step(statement.get()) == SQLITE_ROW) {
          members.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(statement.get(), 0)));
        }
      }
      for (std::uint32_t member : members) note_row(member);
      break;
    }
    case Kind::use_count:
      if (note_room()) pending_[change.id].count = true;
      break;
    case Kind::all_use_counts:
      counts_reset_ = true;
      break;
  }
}

// Whether one more change is noted: not once there are too many to follow one by one (the
// structures are then read whole after the commit).
bool Lookup_cache::note_room() {
  if (too_many_) return false;
  if (pending_.size() < most_changes_followed) return true;
  too_many_ = true;
  pending_ = {};
  return false;
}

// The state before is needed by the tail lists and the index; inside a transaction always, since
// the tail lists may still be read there and must then leave the transaction's changes out.
void Lookup_cache::note_row(std::uint32_t id) {
  if (id == 0 || !note_room()) return;
  Pending& change = pending_[id];
  change.entry = true;
  if (change.before_known) return;
  if (!(in_transaction() || tails_scope_ == Tails_scope::kept || index_.loaded())) return;
  change.before = read_entry(id);
  change.before_known = true;
}

void Lookup_cache::note_new_row(std::uint32_t id) {
  if (id == 0 || !note_room()) return;
  Pending& change = pending_[id];
  change.entry = true;
  if (change.before_known) return;  // deleted earlier in the same transaction: its row id came back
  change.before = Entry();
  change.before_known = true;
}

std::uint32_t Lookup_cache::id_of(std::u16string_view shortcut) {
  SQLite::Statement& statement = id_of_shortcut_statement_;
  SQLite::Reset_guard reset(statement);
  if (!statement || !SQLite::bind_string(statement, 1, shortcut) || sqlite3_step(statement.get()) != SQLITE_ROW) {
    return 0;
  }
  return static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0));
}

Lookup_cache::Entry Lookup_cache::read_entry(std::uint32_t id) {
  SQLite::Reset_guard reset(entry_statement_);
  return step_entry(id);
}

// Leaves the statement on the row, for the texts the suggestion rows take from it.
Lookup_cache::Entry Lookup_cache::step_entry(std::uint32_t id) {
  Entry entry;
  SQLite::Statement& statement = entry_statement_;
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

// ---- Following

void Lookup_cache::after_commit() {
  std::unordered_map<std::uint32_t, Pending> changes;
  changes.swap(pending_);
  bool counts_reset = std::exchange(counts_reset_, false);
  bool too_many = std::exchange(too_many_, false);
  end_transaction_views();
  // Rows only SQLite could rank may rank now: read again at the next search.
  if (rows_state_ == Rows_state::unsupported) rows_state_ = Rows_state::none;
  if (!db_ || !anything_kept()) return;
  Freshness current = now();
  // Structures read before another connection committed are read whole again.
  if (too_many || !entry_statement_ || current.data_version < 0 || current.data_version != key_.data_version) {
    reload_kept(current);
    return;
  }
  follow(changes, counts_reset);
  key_ = current;
}

// What only a transaction sees (its own rows, tails read at its start) ends with it.
void Lookup_cache::end_transaction_views() {
  view_moves_ = false;
  changed_since_view_ = false;
  transaction_rows_ = Suggestion_rows();
  if (tails_scope_ == Tails_scope::transaction) {
    tails_.clear();
    tails_scope_ = Tails_scope::none;
  }
}

void Lookup_cache::after_rollback() {
  pending_ = {};
  counts_reset_ = false;
  too_many_ = false;
  end_transaction_views();
  // The file is again what the structures hold; its counter went on with the rolled-back rows.
  if (db_ && anything_kept()) key_.total_changes = sqlite3_total_changes64(db_);
}

// Read again now rather than while the user types; the suggestion rows at the next search.
void Lookup_cache::reload_kept(const Freshness& current) {
  key_ = current;
  if (tails_scope_ == Tails_scope::kept) load_tails_as_they_stand(Tails_scope::kept);
  if (index_.loaded()) load_index(index_);
  rows_ = Suggestion_rows();
  rows_state_ = Rows_state::none;
}

void Lookup_cache::follow(const std::unordered_map<std::uint32_t, Pending>& changes, bool counts_reset) {
  bool tails_follow = tails_scope_ == Tails_scope::kept;
  bool index_follows = index_.loaded();
  bool rows_follow = rows_state_ == Rows_state::current;
  if (rows_follow && counts_reset) rows_.reset_counts();

  // Every old state goes before any new one comes, so that a shortcut that moved from one expansion
  // to another in the same transaction stays.
  for (const auto& [id, change] : changes) {
    if (!change.entry || !change.before_known || !change.before.exists) continue;
    if (tails_follow) tails_.remove(change.before.tail_type, change.before.tail);
    if (index_follows && change.before.indexed) index_.remove(change.before.shortcut);
  }
  for (const auto& [id, change] : changes) {
    bool entry = change.entry;
    if (!entry && !(change.count && rows_follow)) continue;
    SQLite::Reset_guard reset_entry(entry_statement_);
    Entry current;
    if (entry) {
      current = step_entry(id);
      if (tails_follow && current.exists) tails_.add(current.tail_type, current.tail);
      if (index_follows && current.indexed) index_.insert(current.shortcut);
    }
    if (!rows_follow) continue;
    if (entry && !current.exists) {
      rows_.remove(id);
      continue;
    }
    if (!follow_in_rows(id, entry)) {
      // A use count only SQLite can rank, or texts too long to keep: the rows are read again.
      rows_ = Suggestion_rows();
      rows_state_ = Rows_state::none;
      rows_follow = false;
    }
  }
}

// The expansion's use count, and with `entry` its texts from the row the entry statement is on.
bool Lookup_cache::follow_in_rows(std::uint32_t id, bool entry) {
  SQLite::Statement& statement = use_count_statement_;
  SQLite::Reset_guard reset(statement);
  if (!statement || sqlite3_bind_int64(statement.get(), 1, id) != SQLITE_OK) return false;
  std::int64_t count = 1;
  int rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW ? !plain_use_count(statement.get(), 0, count) : rc != SQLITE_DONE) return false;
  if (!entry) {
    rows_.set_count(id, count);
    return true;
  }
  return rows_.put(id, count, SQLite::column_view(entry_statement_, 5), SQLite::column_view(entry_statement_, 6),
                   SQLite::column_view(entry_statement_, 0));
}

size_t Lookup_cache::memory_bytes() const {
  return tails_.memory_bytes() + index_.memory_bytes() + rows_.memory_bytes() + transaction_rows_.memory_bytes();
}

// ---- The invariants

namespace {

std::vector<std::u16string> shortcuts_of(const Shortcut_suffix_index& index) {
  std::vector<std::u16string> shortcuts;
  index.for_each([&](std::u16string_view shortcut) { shortcuts.emplace_back(shortcut); });
  std::sort(shortcuts.begin(), shortcuts.end());
  return shortcuts;
}

}  // namespace

std::string Lookup_cache::fault() {
  for (std::string structure : {tails_.fault(), index_.fault(), rows_.fault()}) {
    if (!structure.empty()) return structure;
  }
  if ((tails_scope_ != Tails_scope::none) != tails_.loaded()) return "tail lists loaded but not held, or held unloaded";
  if (rows_state_ != Rows_state::current && rows_.size() != 0) return "suggestion rows held but not current";
  if (!recording() && !pending_.empty()) return "changes recorded while nothing follows them";
  if (too_many_ && !pending_.empty()) return "changes recorded beyond the number followed";
  if (pending_.size() > most_changes_followed) return "more changes recorded than are followed";
  if (!db_ || in_transaction()) return "";
  // Every write ended in a commit or a rollback, which the cache was told of.
  if (!pending_.empty() || counts_reset_ || too_many_ || view_moves_ || changed_since_view_) {
    return "a write's changes outlived its end";
  }
  if (tails_scope_ == Tails_scope::transaction) return "a transaction's tail lists outlived it";
  if (!anything_kept() || now() != key_) return "";
  // Nothing changed the file since the structures were last the file: they must be what it holds.
  if (tails_scope_ == Tails_scope::kept) {
    Tail_lists fresh;
    if (tails_statement_) read_tails(tails_statement_.get(), fresh);
    if (!fresh.same_as(tails_)) return "tail lists differ from the file";
  }
  if (index_.loaded()) {
    Shortcut_suffix_index fresh;
    load_index(fresh);
    if (shortcuts_of(fresh) != shortcuts_of(index_)) return "auto-expansion index differs from the file";
  }
  if (rows_state_ == Rows_state::current) {
    Suggestion_rows fresh;
    if (!fresh.load(db_) || !fresh.same_as(rows_)) return "suggestion rows differ from the file";
  }
  return "";
}

}  // namespace Expansion_storage
