// Writing expansions and categories: insert-or-overwrite by shortcut, the one-entry category
// cache, one category link per expansion, deletions, the clean-up of orphaned links and empty
// categories, and explicit write transactions that put the clean-up off until their commit and
// report whether the commit reached the file. Outside such a transaction each write is one
// transaction of its own (one lock, one commit). Each write cleans up what it may have left behind
// (the links of the expansions it deleted, the categories its expansions left), through the
// indexes, instead of searching the whole file for orphans.
#include <algorithm>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/sql_functions.h"
#include "expansion_storage/store_sql.h"
#include "trace/trace.h"

namespace Expansion_storage {

std::uint32_t Expansion_storage_db::find_entry(const char16_t* shortcut, size_t length) {
  SQLite::Reset_guard reset(find_entry_statement_);
  SQLite::bind_string(find_entry_statement_, 1, shortcut, length);
  int rc = sqlite3_step(find_entry_statement_.get());
  if (rc == SQLITE_ROW) return static_cast<std::uint32_t>(sqlite3_column_int(find_entry_statement_.get(), 0));
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::find_entry", sqlite3_errmsg(connection_.get()));
  }
  return 0;
}

Written_entry_t Expansion_storage_db::write_expansion(std::uint32_t id, std::u16string_view name,
                                                      std::u16string_view shortcut, const Expansion_content_t& content,
                                                      Expansion_type type, std::u16string category_name) {
  if (!begin_write()) return Written_entry_t{};
  Written_entry_t result = write_rows(id, name, shortcut, content, type, std::move(category_name));
  return end_write() ? result : Written_entry_t{};
}

Written_entry_t Expansion_storage_db::write_rows(std::uint32_t id, std::u16string_view name,
                                                 std::u16string_view shortcut, const Expansion_content_t& content,
                                                 Expansion_type type, std::u16string category_name) {
  Written_entry_t result;
  auto hash = static_cast<std::int32_t>(murmur3_32(shortcut));

  // With id 0 an insert is tried first; only the shortcut's uniqueness conflict turns it into an
  // overwrite of the expansion that has the shortcut. Any other failure is the write's failure.
  bool overwrite = id != 0;
  if (id == 0) {
    switch (insert_expansion(name, shortcut, content, type, hash)) {
      case Insert_result::inserted:
        result.id = static_cast<std::uint32_t>(sqlite3_last_insert_rowid(connection_.get()));
        lookup_cache_.before_write({Lookup_change::Kind::new_row, result.id});
        break;
      case Insert_result::shortcut_taken:
        overwrite = true;
        break;
      case Insert_result::failed:
        return result;
    }
  }
  if (overwrite) {
    lookup_cache_.before_write(id != 0 ? Lookup_change{Lookup_change::Kind::row, id}
                                       : Lookup_change{Lookup_change::Kind::row_of_shortcut, 0, shortcut});
    if (update_expansion(id, name, shortcut, content, type, hash))
      result.id = find_entry(shortcut.data(), shortcut.size());
  }
  if (result.id == 0) return result;

  std::uint32_t category_id = 0;
  if (category_name == current_category_name_ && current_category_id_ != 0) {
    category_id = current_category_id_;
  } else {
    category_id = write_category(category_name);
    current_category_id_ = category_id;
    current_category_name_ = std::move(category_name);
  }
  // An expansion whose category or link could not be written is a failed write: inside a
  // transaction the caller rolls it back as a whole.
  if (category_id == 0 || !link_expansion(result.id, category_id)) {
    if (category_id != 0) categories_left_.push_back(category_id);  // it may have no link at all
    return Written_entry_t{};
  }
  result.category_id = category_id;
  return result;
}

Expansion_storage_db::Insert_result Expansion_storage_db::insert_expansion(std::u16string_view name,
                                                                           std::u16string_view shortcut,
                                                                           const Expansion_content_t& content,
                                                                           Expansion_type type, std::int32_t hash) {
  SQLite::Statement& statement = insert_expansion_statement_;
  SQLite::Reset_guard reset(statement);
  SQLite::bind_string(statement, 1, content.text);
  SQLite::bind_string(statement, 2, shortcut);
  SQLite::bind_string(statement, 3, name);
  sqlite3_bind_int(statement.get(), 4, static_cast<int>(type));
  SQLite::bind_string(statement, 5, tail_of(shortcut));
  sqlite3_bind_int(statement.get(), 6, hash);
  if (SQLite::is_success(sqlite3_step(statement.get()))) {
    return sqlite3_changes(connection_.get()) != 0 ? Insert_result::inserted : Insert_result::failed;
  }
  int code = sqlite3_extended_errcode(connection_.get());
  Store_sql::log_execute_error(connection_.get());
  // The shortcut is the only UNIQUE column of the expansions table.
  return code == SQLITE_CONSTRAINT_UNIQUE ? Insert_result::shortcut_taken : Insert_result::failed;
}

bool Expansion_storage_db::update_expansion(std::uint32_t id, std::u16string_view name, std::u16string_view shortcut,
                                            const Expansion_content_t& content, Expansion_type type,
                                            std::int32_t hash) {
  SQLite::Statement& statement = update_expansion_statement_;
  SQLite::Reset_guard reset(statement);
  SQLite::bind_string(statement, 1, name);
  SQLite::bind_string(statement, 2, content.text);
  SQLite::bind_string(statement, 3, shortcut);
  sqlite3_bind_int(statement.get(), 4, static_cast<int>(id));
  sqlite3_bind_int(statement.get(), 5, static_cast<int>(type));
  SQLite::bind_string(statement, 6, tail_of(shortcut));
  sqlite3_bind_int(statement.get(), 7, hash);
  bool result = false;
  if (SQLite::is_success(sqlite3_step(statement.get()))) {
    result = sqlite3_changes(connection_.get()) != 0;
  } else {
    Trace::error("Expansion_storage_db::update_expansion", sqlite3_errmsg(connection_.get()));
  }
  return result;
}

std::uint32_t Expansion_storage_db::write_category(std::u16string name) {
  SQLite::Reset_guard reset(insert_category_statement_);
  bool written = Store_sql::execute(connection_.get(), insert_category_statement_,
                             [&](SQLite::Statement& statement) { return SQLite::bind_string(statement, 1, name); });
  if (!written) return 0;
  std::uint32_t id = 0;
  if (sqlite3_changes(connection_.get()) != 0) {
    id = static_cast<std::uint32_t>(sqlite3_last_insert_rowid(connection_.get()));
  } else {
    id = static_cast<std::uint32_t>(
        Store_sql::query_int(connection_.get(), u"SELECT rowid FROM categories WHERE category_name = ?1", name));
  }
  current_category_name_ = std::move(name);
  current_category_id_ = id;
  return id;
}

bool Expansion_storage_db::add_expansion_to_category(std::uint32_t expansion_id, std::uint32_t category_id) {
  if (!begin_write()) return false;
  bool linked = link_expansion(expansion_id, category_id);
  return end_write() && linked;
}

bool Expansion_storage_db::link_expansion(std::uint32_t expansion_id, std::uint32_t category_id) {
  SQLite::Reset_guard reset(link_category_statement_);
  if (!link_category_statement_ || expansion_id == 0 || category_id == 0) return false;
  note_categories_left(expansion_id, category_id);
  // Inside a transaction the UNIQUE constraint replaces the old link; files without it need the
  // explicit deletion there as well.
  if (!in_transaction_ || !links_unique_) {
    Store_sql::execute(connection_.get(), u"DELETE FROM category_links WHERE expansion_id=?1", expansion_id);
  }
  sqlite3_bind_int(link_category_statement_.get(), 1, static_cast<int>(expansion_id));
  sqlite3_bind_int(link_category_statement_.get(), 2, static_cast<int>(category_id));
  if (SQLite::is_success(sqlite3_step(link_category_statement_.get()))) return true;
  Trace::error("Expansion_storage_db::add_expansion_to_category", sqlite3_errmsg(connection_.get()));
  return false;
}

// The categories an expansion is linked to before it gets another one may be left without links.
void Expansion_storage_db::note_categories_left(std::uint32_t expansion_id, std::uint32_t category_id) {
  SQLite::Statement& statement = link_categories_statement_;
  SQLite::Reset_guard reset(statement);
  if (!statement || sqlite3_bind_int64(statement.get(), 1, expansion_id) != SQLITE_OK) return;
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    auto left = static_cast<std::uint32_t>(sqlite3_column_int64(statement.get(), 0));
    if (left != category_id) categories_left_.push_back(left);
  }
}

// A deletion that could not have the write lock, or whose statement or commit failed, deleted
// nothing: false, as for every other write.
bool Expansion_storage_db::delete_expansion(std::uint32_t id) {
  if (!begin_write()) return false;
  lookup_cache_.before_write({Lookup_change::Kind::row, id});
  bool deleted = Store_sql::execute(connection_.get(), u"DELETE FROM expansions WHERE rowid=?1;", id);
  deleted_expansions_.push_back(id);
  return end_write() && deleted;
}

bool Expansion_storage_db::delete_category(std::uint32_t id) {
  if (!begin_write()) return false;
  lookup_cache_.before_write({Lookup_change::Kind::category_rows, id});
  bool deleted =
      Store_sql::execute(connection_.get(), u"DELETE FROM expansions WHERE rowid IN (SELECT expansion_id FROM category_links WHERE category_id=?1)",
                  id);
  deleted = Store_sql::execute(connection_.get(), u"DELETE FROM categories WHERE rowid = ?1", id) && deleted;
  deleted = Store_sql::execute(connection_.get(), u"DELETE FROM category_links WHERE category_id = ?1", id) && deleted;
  current_category_name_.clear();
  current_category_id_ = 0;
  return end_write() && deleted;
}

bool Expansion_storage_db::delete_category_by_name(std::u16string name) {
  std::uint32_t id = write_category(std::move(name));
  return delete_category(id);
}

// What the store's own writes may have left behind, each through an index: the links of the
// expansions they deleted (unless the id was taken again), then the categories that lost links.
void Expansion_storage_db::remove_orphans_of_own_changes() {
  for (std::uint32_t expansion_id : deleted_expansions_) {
    {
      SQLite::Statement& categories = orphan_link_categories_statement_;
      SQLite::Reset_guard reset(categories);
      if (categories && sqlite3_bind_int64(categories.get(), 1, expansion_id) == SQLITE_OK) {
        while (sqlite3_step(categories.get()) == SQLITE_ROW) {
          categories_left_.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(categories.get(), 0)));
        }
      }
    }
    SQLite::Reset_guard reset(delete_orphan_links_statement_);
    Store_sql::execute(connection_.get(), delete_orphan_links_statement_, [&](SQLite::Statement& statement) {
      return sqlite3_bind_int64(statement.get(), 1, expansion_id) == SQLITE_OK;
    });
  }
  deleted_expansions_.clear();
  std::sort(categories_left_.begin(), categories_left_.end());
  categories_left_.erase(std::unique(categories_left_.begin(), categories_left_.end()), categories_left_.end());
  for (std::uint32_t category_id : categories_left_) {
    SQLite::Reset_guard reset(delete_empty_category_statement_);
    bool deleted = Store_sql::execute(connection_.get(), delete_empty_category_statement_,
                               [&](SQLite::Statement& statement) {
                                 return sqlite3_bind_int64(statement.get(), 1, category_id) == SQLITE_OK;
                               }) &&
                   sqlite3_changes(connection_.get()) > 0;
    // The cached category must not outlive its row.
    if (deleted && category_id == current_category_id_) forget_category();
  }
  categories_left_.clear();
}

// Outside an open transaction each write runs as a transaction of its own: one lock and one
// commit for its statements and its clean-up, after which the lookups follow it. Inside one, the
// transaction's end does all that. False when the write lock cannot be had (or, at the end, when
// the commit failed and nothing of the write reached the file).
bool Expansion_storage_db::begin_write() {
  if (in_transaction_) return true;
  own_write_.emplace(connection_.get());
  if (own_write_->begun()) return true;
  note_failure(own_write_->begin_status());
  own_write_.reset();
  return false;
}

bool Expansion_storage_db::end_write() {
  if (in_transaction_) return true;
  remove_orphans_of_own_changes();
  Util::Status commit = own_write_ ? own_write_->commit() : Util::Status(Util::Storage_fault{});
  note_failure(commit);
  bool committed = commit.ok();
  own_write_.reset();
  if (committed) {
    lookup_cache_.after_commit();
  } else {
    forget_category();
    lookup_cache_.after_rollback();
  }
  return committed;
}

bool Expansion_storage_db::begin_transaction() {
  if (in_transaction_) {
    // SQLite refuses (and the refusal is logged); the open transaction goes on.
    SQLite::Transaction nested(connection_.get());
    return false;
  }
  transaction_.emplace(connection_.get());
  in_transaction_ = transaction_->begun();
  if (!in_transaction_) {
    note_failure(transaction_->begin_status());
    transaction_.reset();
  }
  deleted_expansions_at_begin_ = deleted_expansions_.size();
  categories_left_at_begin_ = categories_left_.size();
  return in_transaction_;
}

bool Expansion_storage_db::end_transaction() {
  bool was_in_transaction = in_transaction_;
  bool committed = false;
  // The clean-up is part of the same commit.
  remove_orphans_of_own_changes();
  if (in_transaction_) {
    Util::Status commit = transaction_->commit();
    note_failure(commit);
    committed = commit.ok();
    if (!committed) forget_category();
  }
  transaction_.reset();
  in_transaction_ = false;
  if (committed || !was_in_transaction) {
    lookup_cache_.after_commit();
  } else {
    lookup_cache_.after_rollback();
  }
  return committed;
}

void Expansion_storage_db::roll_back_transaction() {
  if (!in_transaction_) return;
  note_failure(transaction_->roll_back());
  transaction_.reset();
  in_transaction_ = false;
  forget_category();
  deleted_expansions_.resize(deleted_expansions_at_begin_);
  categories_left_.resize(categories_left_at_begin_);
  lookup_cache_.after_rollback();
}

// After a rollback the cached category may no longer exist.
void Expansion_storage_db::forget_category() {
  current_category_name_.clear();
  current_category_id_ = 0;
}

}  // namespace Expansion_storage
