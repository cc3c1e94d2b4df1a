// The shared SQLite statement helpers.
#include "sql/statement.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/encodings.h"

namespace SQLite {

namespace {

using Clock = std::chrono::steady_clock;

std::u16string_view terminated(const char16_t* text) { return std::u16string_view(text); }

// The running command's deadline in clock ticks; 0 while no command runs.
std::atomic<Clock::rep> deadline_ticks{0};
// The running command's allowance, counted anew by restart_lock_deadline.
std::atomic<Clock::rep> deadline_length{0};

bool deadline_passed(int waited_ms) {
  Clock::rep deadline = deadline_ticks.load();
  if (deadline == 0) return waited_ms >= lock_wait_limit.count();
  return Clock::now().time_since_epoch().count() >= deadline;
}

// Called by SQLite while another connection holds a lock this one needs: short sleeps, so that a
// released lock is taken soon, until the deadline. Returning 0 makes the statement fail with
// SQLITE_BUSY.
int wait_for_lock(void* waited, int attempts) {
  int& waited_ms = *static_cast<int*>(waited);
  if (attempts == 0) waited_ms = 0;
  if (deadline_passed(waited_ms)) return 0;
  int pause_ms = attempts < 10 ? 1 + attempts : 20;
  sqlite3_sleep(pause_ms);
  waited_ms += pause_ms;
  return 1;
}

// A statement that failed: SQLite's message for the log and the cause.
struct Failure {
  std::string message;
  Util::Storage_fault fault;
};

// Runs one statement to its end; what it failed of, if it did.
std::optional<Failure> run(sqlite3* db, std::u16string_view sql) {
  Statement statement = prepare_statement(db, sql);
  if (statement && is_success(sqlite3_step(statement.get()))) return std::nullopt;
  return Failure{sqlite3_errmsg(db), fault_of(db)};
}

// The bytes of a file's start that the rule below reads: SQLite's header (with its terminating
// zero) and the page size (big-endian, 1 for 65536).
constexpr char sqlite_header[] = "SQLite format 3";
constexpr size_t judged_start = sizeof sqlite_header + 2;

// An empty content, or one that starts with SQLite's header and holds whole pages. Anything else is
// the user's file in a state we do not know and must never be written over: SQLite takes a file
// shorter than a page for an empty database, and a last page cut short for one it may fill.
// start: the first min(size, judged_start) bytes of a content of `size` bytes.
bool empty_or_database_content(const unsigned char* start, std::uintmax_t size) {
  if (size == 0) return true;
  if (size < judged_start) return false;  // shorter than the header
  if (std::memcmp(start, sqlite_header, sizeof sqlite_header) != 0) return false;
  unsigned page_size = start[16] << 8 | start[17];
  if (page_size == 1) page_size = 65536;
  return page_size >= 512 && (page_size & (page_size - 1)) == 0 && size % page_size == 0;
}

// The same for a file: a missing one counts as empty.
bool empty_or_database(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return true;
  std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size == 0) return true;
  std::ifstream in(file, std::ios::binary);
  // A file held by another program (opened with no sharing) is not judged here: SQLite meets the
  // same refusal and reports it as what it is.
  if (!in.is_open()) return true;
  unsigned char start[judged_start] = {};
  if (!in.read(reinterpret_cast<char*>(start), sizeof start)) return false;  // shorter than the header
  return empty_or_database_content(start, size);
}

// SQLite reads a page's cells as they are; with this check it measures every cell of a page it
// loads, so that a damaged page is reported as such rather than written into.
void check_cells_of_loaded_pages(sqlite3* db) {
  sqlite3_exec(db, "PRAGMA cell_size_check = ON;", nullptr, nullptr, nullptr);
}

}  // namespace

Lock_deadline::Lock_deadline(std::chrono::milliseconds limit) {
  deadline_length.store(std::chrono::duration_cast<Clock::duration>(limit).count());
  deadline_ticks.store((Clock::now() + limit).time_since_epoch().count());
}

Lock_deadline::~Lock_deadline() { deadline_ticks.store(0); }

void restart_lock_deadline() {
  if (deadline_ticks.load() == 0) return;
  deadline_ticks.store(Clock::now().time_since_epoch().count() + deadline_length.load());
}

Transaction::Transaction(sqlite3* db) : db_(db) {
  if (!db_) return;
  if (auto failure = run(db_, u"BEGIN IMMEDIATE;")) {
    log_failure("SQLite::Transaction::begin", "cannot start writing: " + failure->message);
    begin_status_ = std::move(failure->fault);
    return;
  }
  active_ = true;
}

Transaction::~Transaction() {
  if (active_) run(db_, u"ROLLBACK;");
}

Util::Status Transaction::commit() {
  if (!active_) return begin_status_.ok() ? fault_of(db_) : begin_status_;
  active_ = false;
  auto failure = run(db_, u"COMMIT;");
  if (!failure) return {};
  // A COMMIT that found readers outlasting the deadline leaves the transaction open; nothing of it
  // may reach the file later, so it is rolled back now.
  if (sqlite3_get_autocommit(db_) == 0) run(db_, u"ROLLBACK;");
  log_failure("SQLite::Transaction::commit", "changes rolled back, commit failed: " + failure->message);
  return failure->fault;
}

Util::Status Transaction::roll_back() {
  Util::Storage_fault cause = fault_of(db_);
  if (!active_) return cause;
  active_ = false;
  std::string message = sqlite3_errmsg(db_);
  run(db_, u"ROLLBACK;");
  log_failure("SQLite::Transaction::roll_back", "changes rolled back after: " + message);
  return cause;
}

void Transaction::log_failure(const char* operation, const std::string& message) const {
  Trace::error(operation, "'", file_name(db_), "': ", message);
}

std::string file_name(sqlite3* db) {
  const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
  return name ? name : "";
}

namespace {

// The files of the connection: the main one and every attached one (not in-memory ones).
std::vector<std::string> files_of_connection(sqlite3* db) {
  std::vector<std::string> files;
  for (int i = 0; const char* name = sqlite3_db_name(db, i); ++i) {
    const char* file = sqlite3_db_filename(db, name);
    if (file && *file) files.emplace_back(file);
  }
  return files;
}

// A write that failed in the middle (a full disk while SQLite spilled pages into the file before
// the commit) can leave the file grown and its journal hot once the connection is closed: SQLite
// rolls such a journal back only when the file is next read. Reading it now puts the file back as
// it was and frees the space before the program ends, rather than at the next start of whoever
// opens it. Without a busy handler: a journal that another process's live transaction holds is not
// hot, and is left to it.
void roll_back_hot_journal(const std::string& file) {
  std::error_code ignored;
  std::filesystem::path journal(Util::utf8_to_utf16(file + "-journal"));
  if (std::filesystem::file_size(journal, ignored) == 0 || ignored) return;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema;", nullptr, nullptr, nullptr) == SQLITE_OK &&
      !std::filesystem::exists(journal, ignored)) {
    Trace::info("SQLite::Connection::close", "rolled back the journal a failed write left: '", file, "'");
  }
  sqlite3_close(db);
}

}  // namespace

void Connection::close() {
  if (!db_) return;
  std::vector<std::string> files = files_of_connection(db_);
  sqlite3_close(std::exchange(db_, nullptr));
  for (const std::string& file : files) roll_back_hot_journal(file);
}

void Connection::wait_for_locks() {
  if (db_) sqlite3_busy_handler(db_, wait_for_lock, &waited_ms_);
}

bool refuse_damaged_file(const std::u16string& path) {
  if (empty_or_database(std::filesystem::path(path))) return false;
  Trace::error("SQLite::refuse_damaged_file", "not a database, left as it is: ", path);
  return true;
}

bool refuse_damaged_content(const std::uint8_t* content, size_t size) {
  return !empty_or_database_content(content, size);
}

Util::Status check_not_damaged(const std::u16string& path) {
  if (refuse_damaged_file(path)) return Util::Storage_fault{Util::Storage_fault_kind::damaged, path};
  return {};
}

Util::Status_or<Connection> open_database(const std::u16string& path) {
  if (Util::Status usable = check_not_damaged(path); !usable) return usable;
  sqlite3* db = nullptr;
  int rc = sqlite3_open16(path.c_str(), &db);
  Connection connection(db);
  if (rc != SQLITE_OK) {
    Util::Storage_fault fault = fault_of(db);
    fault.kind = fault_kind_of(rc);
    fault.file = path;
    return fault;
  }
  connection.wait_for_locks();
  check_cells_of_loaded_pages(connection.get());
  return connection;
}

Connection open_database_read_only(const std::u16string& path) {
  // A missing file is an answer here, not a fault to record.
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::path(path), ignored)) return {};
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(Util::utf16_to_utf8(path).c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  Connection connection(db);
  if (rc != SQLITE_OK) return {};
  connection.wait_for_locks();
  check_cells_of_loaded_pages(connection.get());
  return connection;
}

Statement prepare_statement(sqlite3* db, const char16_t* sql, size_t length) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare16_v2(db, sql, static_cast<int>(length * 2), &statement, nullptr);
  if (rc != SQLITE_OK) {
    Trace::error("SQLite::prepare_statement", "SQLite error: ", sqlite3_errmsg(db), " for query '",
                 std::u16string_view(sql, length), "'");
  }
  return Statement(statement);
}

Statement prepare_quietly(sqlite3* db, const char16_t* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare16_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return {};
  }
  return Statement(statement);
}

bool bind_string(const Statement& statement, int index, const char16_t* text, size_t length) {
  int byte_count = static_cast<int>(length * 2);
  // A valid pointer with length 0 must bind an empty text, not NULL.
  static const char16_t empty[1] = {0};
  const char16_t* source = text ? text : empty;
  int rc = sqlite3_bind_text16(statement.get(), index, source, byte_count, SQLITE_TRANSIENT);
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
  auto text = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), column));
  if (!text) return {};
  return std::u16string(text, static_cast<size_t>(sqlite3_column_bytes16(statement.get(), column)) / 2);
}

std::u16string_view column_view(const Statement& statement, int column) {
  auto text = static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes16(statement.get(), column)) / 2};
}

bool column_is_null(const Statement& statement, int column) {
  return sqlite3_column_type(statement.get(), column) == SQLITE_NULL;
}

Util::Storage_fault_kind fault_kind_of(int result_code) {
  switch (result_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Util::Storage_fault_kind::in_use;
    case SQLITE_FULL:
      return Util::Storage_fault_kind::disk_full;
    case SQLITE_READONLY:
      return Util::Storage_fault_kind::read_only;
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Util::Storage_fault_kind::no_permission;
    case SQLITE_CANTOPEN:
      return Util::Storage_fault_kind::cannot_open;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return Util::Storage_fault_kind::damaged;
    case SQLITE_IOERR:
      return Util::Storage_fault_kind::io_error;
    case SQLITE_NOMEM:
      return Util::Storage_fault_kind::no_memory;
    default:
      return Util::Storage_fault_kind::other;
  }
}

Util::Storage_fault fault_of(sqlite3* db, const char* schema) {
  if (!db) return {};
  const char* file = sqlite3_db_filename(db, schema);
  int system_error = sqlite3_system_errno(db);
  return {fault_kind_of(sqlite3_extended_errcode(db)), Util::utf8_to_utf16(file ? file : ""),
          static_cast<unsigned long>(system_error < 0 ? 0 : system_error)};
}

}  // namespace SQLite

int generic_sql_query_returns_int(sqlite3* db, const char16_t* sql) {
  SQLite::Statement statement = SQLite::prepare_statement(db, std::u16string_view(sql));
  int value = 0;
  if (statement) {
    if (sqlite3_step(statement.get()) == SQLITE_ROW) {
      value = sqlite3_column_int(statement.get(), 0);
    } else {
      Trace::error("generic_sql_query_returns_int", sqlite3_errmsg(db));
    }
  }
  return value;
}
