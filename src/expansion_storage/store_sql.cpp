// The expansion store's SQL helpers. Their log lines keep the operation names the store has always
// written, which the logs' readers know.
#include "expansion_storage/store_sql.h"

#include <string>

#include "trace/trace.h"

namespace Expansion_storage {

namespace Store_sql {

namespace {

// Runs the store's SQL one statement at a time, reducing the outcome to a bool or an integer.
// Statements prepared here are finalized on return, while the Binder overload works on one its
// caller keeps. A failed prepare is logged with its query by the shared layer; the callers here,
// create_table excepted, then add a line under their own operation name.
SQLite::Statement prepare(sqlite3* db, const char16_t* sql) {
  return SQLite::prepare_statement(db, std::u16string_view(sql));
}

}  // namespace

void log_execute_error(sqlite3* db) { Trace::error("Expansion_storage_db::sql_execute", sqlite3_errmsg(db)); }

bool execute(sqlite3* db, const char16_t* sql) {
  SQLite::Statement statement;
  // A null connection leaves the statement empty and so takes the same failure path as a bad
  // query.
  if (db) statement = prepare(db, sql);
  if (!statement || !SQLite::is_success(sqlite3_step(statement.get()))) {
    log_execute_error(db);
    return false;
  }
  return true;
}

bool execute(sqlite3* db, const char16_t* sql, std::uint32_t parameter) {
  SQLite::Statement statement = prepare(db, sql);
  if (statement) {
    // Bound as 64 bits so the unsigned value survives: 4294967295 stays itself, where a 32-bit
    // bind would store -1.
    sqlite3_bind_int64(statement.get(), 1, static_cast<sqlite3_int64>(parameter));
    if (SQLite::is_success(sqlite3_step(statement.get()))) return true;
  }
  log_execute_error(db);
  return false;
}

bool execute(sqlite3* db, SQLite::Statement& statement, const Binder& binder) {
  // A binder that returns false stops the step, so a half-bound statement is not run.
  if (binder(statement) && SQLite::is_success(sqlite3_step(statement.get()))) return true;
  log_execute_error(db);
  return false;
}

std::int32_t query_int(sqlite3* db, const char16_t* sql, std::u16string_view parameter) {
  SQLite::Statement statement = prepare(db, sql);
  if (statement) {
    SQLite::bind_string(statement, 1, parameter);
    if (sqlite3_step(statement.get()) == SQLITE_ROW) return sqlite3_column_int(statement.get(), 0);
  }
  Trace::error("Expansion_storage_db::query_single_result_with_parameter", sqlite3_errmsg(db));
  return 0;
}

bool get_from_meta(sqlite3* db, const char16_t* key, std::int32_t& value) {
  value = 0;
  SQLite::Statement statement = prepare(db, u"SELECT value FROM meta WHERE key=?1");
  if (!statement || !SQLite::bind_string(statement, 1, std::u16string_view(key))) {
    Trace::error("Expansion_storage_db::get_from_meta", sqlite3_errmsg(db));
    return false;
  }
  // A key without a row still returns true, so it looks the same as a stored 0.
  if (sqlite3_step(statement.get()) == SQLITE_ROW) value = sqlite3_column_int(statement.get(), 0);
  return true;
}

bool create_table(sqlite3* db, std::u16string_view name, std::u16string_view parameters) {
  std::u16string sql = u"CREATE TABLE IF NOT EXISTS ";
  // Joined as text because SQL parameters cannot stand for table or column names; both arguments
  // must already be valid SQL.
  sql.append(name).append(u" (").append(parameters).append(u" );");
  SQLite::Statement statement = SQLite::prepare_statement(db, sql);
  if (!statement) return false;
  if (SQLite::is_success(sqlite3_step(statement.get()))) return true;
  Trace::error("Expansion_storage_db::create_table_base", sqlite3_errmsg(db), " for table '", name,
               "' with parameters '", parameters);
  return false;
}

void remove_orphans(sqlite3* db) {
  // Links go first: a category whose last link pointed at a deleted expansion becomes empty here
  // and is caught by the next statement.
  execute(db, u"DELETE FROM category_links WHERE category_links.expansion_id NOT IN (SELECT rowid FROM expansions);");
  execute(db,
          u"DELETE FROM categories WHERE categories.rowid NOT IN (SELECT DISTINCT category_id FROM category_links);");
}

}  // namespace Store_sql

}  // namespace Expansion_storage
