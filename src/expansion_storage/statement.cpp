// The shared SQLite statement helpers.
#include "expansion_storage/statement.h"

#include "trace/trace.h"

namespace SQLite {

namespace {

// Turns raw SQLite calls into owned handles and UTF-16 text. A connection comes from
// open_database; statements are compiled on it, bound, stepped by the caller and read through the
// column helpers, while the one-shot helpers run that path in a single call. Lengths here count
// char16_t units but SQLite counts bytes, hence the doubling and halving.
std::u16string_view terminated(const char16_t* text) { return std::u16string_view(text); }

}  // namespace

// Clears db_ before closing, so the destructor after an explicit close does nothing. Finalize the
// connection's statements first: sqlite3_close refuses with SQLITE_BUSY while one is open.
void Connection::close() {
  if (db_) sqlite3_close(std::exchange(db_, nullptr));
}

Connection open_database(const std::u16string& path, int* result_code) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open16(path.c_str(), &db);
  // Owned before rc is tested: SQLite usually hands out a handle even when opening fails, and the
  // early return must close it.
  Connection connection(db);
  if (result_code) *result_code = rc;
  if (rc != SQLITE_OK) return {};
  sqlite3_busy_timeout(db, busy_timeout_ms);
  return connection;
}

Statement prepare_statement(sqlite3* db, const char16_t* sql, size_t length) {
  sqlite3_stmt* statement = nullptr;
  // With a null tail pointer, anything after the first statement in the text is ignored.
  int rc = sqlite3_prepare16_v2(db, sql, static_cast<int>(length * 2), &statement, nullptr);
  if (rc != SQLITE_OK) {
    Trace::error("SQLite::prepare_statement", "SQLite error: ", sqlite3_errmsg(db), " for query '",
                 std::u16string_view(sql, length), "'");
  }
  return Statement(statement);
}

bool bind_string(const Statement& statement, int index, const char16_t* text, size_t length) {
  int byte_count = static_cast<int>(length * 2);
  // A valid pointer with length 0 must bind an empty text, not NULL.
  static const char16_t empty[1] = {0};
  const char16_t* source = text ? text : empty;
  int rc = sqlite3_bind_text16(statement.get(), index, source, byte_count, SQLITE_STATIC);
  if (rc != SQLITE_OK) {
    Trace::error("SQLite::bind_string", "Error binding string to stmt ", static_cast<const void*>(statement.get()),
                 "code: ", rc, " string: '", std::u16string_view(source, length), "' byte_count: ", byte_count);
  }
  return rc == SQLITE_OK;
}

bool execute(sqlite3* db, const char16_t* sql) {
  if (!db) return false;
  std::u16string_view text = terminated(sql);
  Statement statement = prepare_statement(db, text);
  if (!statement) return false;
  return is_success(sqlite3_step(statement.get()));
}

std::u16string column_text(const Statement& statement, int column) {
  // Must precede the byte count: this call converts the value to UTF-16, and the count then
  // excludes the terminator, so 10 bytes give 5 units.
  auto text = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), column));
  if (!text) return {};
  return std::u16string(text, static_cast<size_t>(sqlite3_column_bytes16(statement.get(), column)) / 2);
}

std::u16string_view column_view(const Statement& statement, int column) {
  auto text = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes16(statement.get(), column)) / 2};
}

// Ask before reading the column as text, since SQLite leaves the type undefined after a
// conversion.
bool column_is_null(const Statement& statement, int column) {
  return sqlite3_column_type(statement.get(), column) == SQLITE_NULL;
}

}  // namespace SQLite

int generic_sql_query_returns_int(sqlite3* db, const char16_t* sql) {
  SQLite::Statement statement = SQLite::prepare_statement(db, std::u16string_view(sql));
  int value = 0;
  // A failed prepare skips this block because prepare_statement has already logged it.
  if (statement) {
    if (sqlite3_step(statement.get()) == SQLITE_ROW) {
      value = sqlite3_column_int(statement.get(), 0);
    } else {
      Trace::error("generic_sql_query_returns_int", sqlite3_errmsg(db));
    }
  }
  return value;
}
