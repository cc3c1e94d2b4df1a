// The thin SQLite layer every store shares: an owner for connections and for prepared statements,
// preparing and binding UTF-16 text with logged errors, the one-shot helpers, write transactions
// whose commit is always checked, and the one deadline that bounds how long a command waits for
// locks held by other processes (the main application and other links use the same files).
// Failures are results that carry their cause (the fault, its file, the system's code), never
// exceptions and never a record kept beside the call.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"
#include "util/outcome.h"
#include "util/status.h"

namespace SQLite {

// How long one command waits in total for locks held by other processes, whatever the number of
// statements and connections it uses. A connection used outside a command waits this long for
// each lock.
inline constexpr std::chrono::milliseconds lock_wait_limit{10000};

// The command's deadline for lock waits, from construction until destruction; every connection's
// busy handler gives up once it has passed. One per command; they do not nest.
class Lock_deadline {
 public:
  explicit Lock_deadline(std::chrono::milliseconds limit = lock_wait_limit);
  Lock_deadline(const Lock_deadline&) = delete;
  Lock_deadline& operator=(const Lock_deadline&) = delete;
  ~Lock_deadline();
};

// Counts the running command's limit anew from now (nothing outside a command): called once the
// user has answered the link's question and once its download has ended, so that the writing that
// follows gets the whole limit, whatever time the user or the server took.
void restart_lock_deadline();

// Owns one connection; closes it when destroyed. Movable, not copyable.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) { wait_for_locks(); }
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      close();
      db_ = std::exchange(other.db_, nullptr);
      wait_for_locks();
    }
    return *this;
  }
  ~Connection() { close(); }

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }
  void close();
  // Installs the busy handler that waits for other connections' locks until the deadline.
  void wait_for_locks();

 private:
  sqlite3* db_ = nullptr;
  int waited_ms_ = 0;  // the busy handler's count of the current wait, for use outside a command
};

// Whether an existing file is one SQLite must not open: not empty and not a database (no SQLite
// header, or not whole pages). SQLite would take some of those for an empty database and write a
// new one over the user's file. A refused file is logged.
bool refuse_damaged_file(const std::u16string& path);
// The same rule for a file's whole content held in memory (none logged): whether a file with this
// content would be refused.
bool refuse_damaged_content(const std::uint8_t* content, size_t size);
// The same check as a status: a refused file is a damaged-file fault naming it.
Util::Status check_not_damaged(const std::u16string& path);

// Opens (creating when missing) the file with sqlite3_open16 and installs the busy handler that
// waits for other processes' locks until the deadline; a file refuse_damaged_file refuses is left
// unopened (a damaged-file fault). A failure carries SQLite's cause.
Util::Status_or<Connection> open_database(const std::u16string& path);
// Opens an existing file for reading only, with the same busy handler; a missing file is never
// created (the result is empty).
Connection open_database_read_only(const std::u16string& path);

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

// A write transaction on one connection (and the files attached to it). BEGIN IMMEDIATE takes the
// write lock at once, so a conflict shows before any work is done. commit() reports whether the
// changes reached the file; a failed COMMIT (for instance readers that outlast the deadline) is
// rolled back and logged with the file's name and SQLite's message. A transaction that is neither
// committed nor given up is rolled back when destroyed. Not movable: it lives in one scope.
class Transaction {
 public:
  // Begins at once; begun() tells whether it did (it fails inside another transaction, when the
  // lock is not granted before the deadline, or without a connection), begin_status() why not.
  // Failures are logged.
  explicit Transaction(sqlite3* db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  bool begun() const { return active_; }
  const Util::Status& begin_status() const { return begin_status_; }
  // Success when the changes reached the file; else the cause, the changes rolled back.
  Util::Status commit();
  // Rolls back after a failed statement and returns that statement's cause (taken before the
  // rollback clears it); the log line carries SQLite's message of that failure.
  Util::Status roll_back();

 private:
  void log_failure(const char* operation, const std::string& message) const;

  sqlite3* db_;
  bool active_ = false;
  Util::Status begin_status_;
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
// Prepares a zero-terminated statement without a log line, for callers that log a failure in
// their own words or treat it as an answer (a table that is not there).
Statement prepare_quietly(sqlite3* db, const char16_t* sql);
inline Statement prepare_statement(sqlite3* db, std::u16string_view sql) {
  return prepare_statement(db, sql.data(), sql.size());
}

// Binds a copy of the text, so a binding never outlives what it points to.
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

// The file a connection works on (UTF-8), for log lines.
std::string file_name(sqlite3* db);

// The cause of the connection's last failed call, for the file of the schema ("main" or an attached
// one's name): its kind from SQLite's result code, and the operating system's code of a failed
// file operation. Taken right after the failure, before another call on the connection clears it.
Util::Storage_fault fault_of(sqlite3* db, const char* schema = "main");
// The kind of fault an SQLite result code stands for.
Util::Storage_fault_kind fault_kind_of(int result_code);

}  // namespace SQLite

// Column 0 of the first row as a 32-bit integer, 0 (and an error line) when there is none.
int generic_sql_query_returns_int(sqlite3* db, const char16_t* sql);
