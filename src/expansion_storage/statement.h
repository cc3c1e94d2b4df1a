// The thin SQLite layer every store shares: an owner for connections and for prepared statements,
// preparing and binding UTF-16 text with logged errors, and the one-shot helpers. Failures are
// results and log lines, never exceptions.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace SQLite {

// Every connection waits this long for a lock held by another process (the main application
// writes the same files) instead of failing at once.
inline constexpr int busy_timeout_ms = 5000;

// Owns one connection; closes it when destroyed. Movable, not copyable.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      close();
      db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
  }
  ~Connection() { close(); }

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void close();

 private:
  sqlite3* db_ = nullptr;
};

// Opens (creating when missing) the file with sqlite3_open16 and sets the busy timeout. On failure
// the result is empty and the error code, if wanted, is stored in *result_code.
Connection open_database(const std::u16string& path, int* result_code = nullptr);

// Owns one prepared statement (possibly null): finalized when destroyed or replaced.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept {
    if (this != &other) {
      sqlite3_finalize(statement_);
      statement_ = std::exchange(other.statement_, nullptr);
    }
    return *this;
  }
  ~Statement() { sqlite3_finalize(statement_); }

  sqlite3_stmt* get() const { return statement_; }
  explicit operator bool() const { return statement_ != nullptr; }
  void reset() { sqlite3_reset(statement_); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Resets a kept statement on every exit path of one use.
class Reset_guard {
 public:
  explicit Reset_guard(Statement& statement) : statement_(statement) {}
  Reset_guard(const Reset_guard&) = delete;
  Reset_guard& operator=(const Reset_guard&) = delete;
  ~Reset_guard() { statement_.reset(); }

 private:
  Statement& statement_;
};

// Initialises the SQLite library for the length of one command and shuts it down afterwards.
class Library_scope {
 public:
  Library_scope() { sqlite3_initialize(); }
  Library_scope(const Library_scope&) = delete;
  Library_scope& operator=(const Library_scope&) = delete;
  ~Library_scope() { sqlite3_shutdown(); }
};

// OK, ROW and DONE.
inline bool is_success(int code) { return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE; }

Statement prepare_statement(sqlite3* db, const char16_t* sql, size_t length);
inline Statement prepare_statement(sqlite3* db, std::u16string_view sql) {
  return prepare_statement(db, sql.data(), sql.size());
}

// Binds without copying: the text must outlive the statement's next step and reset.
bool bind_string(const Statement& statement, int index, const char16_t* text, size_t length);
inline bool bind_string(const Statement& statement, int index, std::u16string_view text) {
  return bind_string(statement, index, text.data(), text.size());
}

// Prepares, steps once and finalizes; false for a null connection or any failure.
bool execute(sqlite3* db, const char16_t* sql);

// Column helpers: text as UTF-16 (empty for NULL), and whether the column is NULL.
std::u16string column_text(const Statement& statement, int column);
// The column's UTF-16 text without a copy: valid until the statement is stepped, reset or finalized.
std::u16string_view column_view(const Statement& statement, int column);
bool column_is_null(const Statement& statement, int column);

}  // namespace SQLite

// Column 0 of the first row as a 32-bit integer, 0 (and an error line) when there is none.
int generic_sql_query_returns_int(sqlite3* db, const char16_t* sql);
