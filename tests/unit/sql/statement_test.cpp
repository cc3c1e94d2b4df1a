// The shared statement layer: logged preparation and binding errors, the one-shot helpers, the
// busy handler that lets a write wait for another process's lock until the command's deadline, and
// write transactions whose commit is checked.
#include "sql/statement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "expansion_storage/expansion_storage_db.h"
#include "reasons/reasons.h"
#include "support/briefly_locked_store.h"
#include "unit/expansion_storage/db_helpers.h"

namespace {

using Test_support::Log_capture;

TEST(Statement, SyntaxErrorGivesNullStatementAndQuotesTheText) {
  Test_support::Temp_dir dir;
  Test_support::Raw_db db(dir / "s.db");
  Log_capture log;
  SQLite::Statement statement = SQLite::prepare_statement(db.get(), u"SELEC 1;");
  EXPECT_FALSE(statement);
  EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_MISUSE);
  EXPECT_EQ(log.count("ERR\t[SQLite::prepare_statement]  SQLite error: near \"SELEC\": syntax error for query "
                      "'SELEC 1;'"),
            1);
}

TEST(Statement, PreparesExactlyTheGivenLength) {
  Test_support::Temp_dir dir;
  Test_support::Raw_db db(dir / "s.db");
  const char16_t text[] = u"SELECT 7;garbage";
  SQLite::Statement statement = SQLite::prepare_statement(db.get(), text, 9);
  ASSERT_TRUE(statement);
  ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement.get(), 0), 7);
}

TEST(Statement, BindsAnEmptyTextNotNull) {
  Test_support::Temp_dir dir;
  Test_support::Raw_db db(dir / "s.db");
  SQLite::Statement statement = SQLite::prepare_statement(db.get(), u"SELECT typeof(?1), length(?1);");
  const char16_t text[] = u"abc";
  ASSERT_TRUE(SQLite::bind_string(statement, 1, text, 0));
  ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0))), "text");
  EXPECT_EQ(sqlite3_column_int(statement.get(), 1), 0);
}

TEST(Statement, BindErrorIsLoggedWithTheText) {
  Test_support::Temp_dir dir;
  Test_support::Raw_db db(dir / "s.db");
  SQLite::Statement statement = SQLite::prepare_statement(db.get(), u"SELECT ?1;");
  Log_capture log;
  EXPECT_FALSE(SQLite::bind_string(statement, 2, u"xy"));
  EXPECT_EQ(log.count("code: 25 string: 'xy' byte_count: 4"), 1);
  EXPECT_EQ(log.count("ERR\t[SQLite::bind_string]  Error binding string to stmt 0x"), 1);
}

TEST(Statement, ExecuteAndIntegerQuery) {
  Test_support::Temp_dir dir;
  Test_support::Raw_db db(dir / "s.db");
  Log_capture log;
  EXPECT_FALSE(SQLite::execute(nullptr, u"SELECT 1;"));
  EXPECT_EQ(log.count("ERR"), 0);
  EXPECT_TRUE(SQLite::execute(db.get(), u"CREATE TABLE t (a INTEGER);"));
  EXPECT_FALSE(SQLite::execute(db.get(), u"INSERT INTO missing VALUES(1);"));
  EXPECT_EQ(generic_sql_query_returns_int(db.get(), u"SELECT 41 + 1;"), 42);
  EXPECT_EQ(generic_sql_query_returns_int(db.get(), u"SELECT a FROM t;"), 0);
  EXPECT_EQ(log.count("ERR\t[generic_sql_query_returns_int]"), 1);
}

TEST(Statement, WriteWaitsForAnotherConnectionsLock) {
  Test_support::Temp_dir dir;
  auto path = dir / "busy.db";
  Expansion_storage::Expansion_storage_db store(Test_support::u16(path), u"");
  Test_support::Raw_db other(path);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE; INSERT INTO categories(category_name) VALUES('held');"), "");
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(other.commit_beside_a_waiting_writer(), "");
  });
  auto started = std::chrono::steady_clock::now();
  Expansion_storage::Written_entry_t written = store.write_expansion(
      0, u"n", u"btw", {0, u"by the way", {}, {}}, Expansion_storage::Expansion_type::auto_expansion, u"Work");
  auto waited = std::chrono::steady_clock::now() - started;
  holder.join();
  EXPECT_NE(written.id, 0u);
  EXPECT_NE(written.category_id, 0u);
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_EQ(other.value("SELECT count(*) FROM expansions WHERE shortcut='btw'"), "1");
}

TEST(Transaction, CommitReportsWhetherTheChangesReachedTheFile) {
  enum class Other { none, reading, writing_already };
  struct Case {
    const char* what;
    Other other;
    bool begun;
    bool committed;
    const char* logged;
  };
  const Case cases[] = {
      {"nobody else", Other::none, true, true, nullptr},
      {"a reader outlasts the deadline", Other::reading, true, false, "ERR\t[SQLite::Transaction::commit]  '"},
      {"nested in an open transaction", Other::writing_already, false, false,
       "cannot start writing: cannot start a transaction within a transaction"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Test_support::Temp_dir dir;
    auto path = dir / "t.db";
    SQLite::Connection db = SQLite::open_database(Test_support::u16(path)).value();
    ASSERT_TRUE(SQLite::execute(db.get(), u"CREATE TABLE t (a INTEGER);"));
    Test_support::Raw_db reader(path);
    if (c.other == Other::reading) {
      ASSERT_EQ(reader.exec("BEGIN; SELECT count(*) FROM t;"), "");
    }
    std::optional<SQLite::Transaction> outer;
    if (c.other == Other::writing_already) outer.emplace(db.get());
    SQLite::Lock_deadline deadline(std::chrono::milliseconds(300));
    Log_capture log;
    {
      SQLite::Transaction transaction(db.get());
      EXPECT_EQ(transaction.begun(), c.begun);
      if (transaction.begun()) {
        ASSERT_TRUE(SQLite::execute(db.get(), u"INSERT INTO t VALUES(1);"));
        EXPECT_EQ(transaction.commit().ok(), c.committed);
      }
    }
    // A failed commit leaves no transaction behind on the connection: the row is gone for good.
    if (!outer) {
      EXPECT_NE(sqlite3_get_autocommit(db.get()), 0);
    }
    reader.exec("COMMIT;");
    EXPECT_EQ(reader.value("SELECT count(*) FROM t"), c.committed ? "1" : "0");
    if (c.logged) {
      EXPECT_EQ(log.count(c.logged), 1) << log.text();
      EXPECT_EQ(log.count(path.filename().string()), 1) << log.text();
    } else {
      EXPECT_EQ(log.count("ERR"), 0) << log.text();
    }
  }
}

TEST(Transaction, AllWaitsOfACommandShareOneDeadline) {
  Test_support::Temp_dir dir;
  auto path = dir / "t.db";
  SQLite::Connection db = SQLite::open_database(Test_support::u16(path)).value();
  ASSERT_TRUE(SQLite::execute(db.get(), u"CREATE TABLE t (a INTEGER);"));
  Test_support::Raw_db other(path);
  ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
  SQLite::Lock_deadline deadline(std::chrono::milliseconds(400));
  auto started = std::chrono::steady_clock::now();
  for (int attempt = 0; attempt < 3; ++attempt) {
    SQLite::Transaction transaction(db.get());
    EXPECT_FALSE(transaction.begun());
  }
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(400));
  EXPECT_LT(waited, std::chrono::milliseconds(700));
}

// The deadline counts anew once the user has answered (or a download has ended): the time before
// does not fail a brief lock at the write; without that restart, it does.
TEST(Transaction, RestartingTheDeadlineLeavesTheWholeLimitForTheWrite) {
  for (bool restarted : {true, false}) {
    SCOPED_TRACE(restarted ? "restarted" : "not restarted");
    Test_support::Briefly_locked_store store;
    Test_support::Briefly_locked_store::wait_past_the_limit();
    if (restarted) SQLite::restart_lock_deadline();
    EXPECT_EQ(store.write_begins_under_brief_lock(), restarted);
  }
}

}  // namespace

namespace {

// SQLite takes a file shorter than a page for an empty database and writes a new one over it. A
// file that is there, is not empty and does not start with SQLite's header, or does not hold whole
// pages, is never opened for writing: the open fails as "not a database" and the file stays byte
// for byte. The content in memory is judged by the same rule.
TEST(OpenDatabase, NeverWritesOverAFileThatIsNotADatabase) {
  // SQLite's header with the page size (big-endian) and zeros up to the given size.
  auto database_file = [](unsigned page_size, size_t size) {
    std::string content("SQLite format 3\0", 16);
    content += static_cast<char>(page_size >> 8 & 0xFF);
    content += static_cast<char>(page_size & 0xFF);
    content.resize(size, '\0');
    return content;
  };
  const std::pair<std::string, bool> cases[] = {
      {"x", false},
      {"SQLite format", false},  // cut short inside the header
      {"this is not a database, only text that a user or another program put here", false},
      {database_file(4096, 4096 + 100), false},  // cut short inside its second page
      {database_file(1000, 2000), false},        // no page size SQLite writes
      {database_file(4096, 8192), true},
      {database_file(1, 65536), true},  // 1 stands for 65536
      {"", true},                       // an empty file is an empty database
  };
  for (const auto& [content, opens] : cases) {
    SCOPED_TRACE(content);
    Test_support::Temp_dir dir;
    std::filesystem::path file = dir / "store.db";
    { std::ofstream(file, std::ios::binary) << content; }
    {
      Util::Status_or<SQLite::Connection> connection = SQLite::open_database(Test_support::u16(file));
      EXPECT_EQ(connection.ok(), opens);
      if (!opens) {
        ASSERT_NE(connection.status().storage_fault(), nullptr);
        EXPECT_EQ(connection.status().storage_fault()->kind, Util::Storage_fault_kind::damaged);
        EXPECT_NE(Reasons::failure_outcome(*connection.status().storage_fault())
                      .english()
                      .find(u"is damaged; it was left as it is."),
                  std::u16string::npos);
      }
    }
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
    // The same rule asked of the content in memory.
    EXPECT_EQ(SQLite::refuse_damaged_content(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
              !opens);
  }
}

// A folder the user may not write (a program folder under Program Files) makes SQLite open the
// store read-only; the user is told the cause, not "read-only", and where Windows' virtualisation
// kept an older copy of the store that is no longer seen. The folder's answers are stand-ins: the
// tests run where every folder can be written.
TEST(FailureOutcome, AFolderTheUserMayNotWriteIsToldAsSuchAndNamesTheVirtualisedCopy) {
  using Platform::File_fault;
  Test_support::Temp_dir dir;
  auto path = dir / "store.db";
  {
    SQLite::Connection db = SQLite::open_database(Test_support::u16(path)).value();
    ASSERT_TRUE(SQLite::execute(db.get(), u"CREATE TABLE t (a INTEGER);"));
  }
  std::u16string folder = Test_support::u16(dir.path());
  const struct {
    File_fault (*probe)(const std::u16string&);
    std::optional<std::u16string> (*copy)(const std::u16string&);
    std::u16string reason;
  } cases[] = {
      {[](const std::u16string&) { return File_fault::no_permission; },
       [](const std::u16string&) -> std::optional<std::u16string> { return std::nullopt; },
       u"No permission to write to " + folder + u"."},
      {[](const std::u16string&) { return File_fault::no_permission; },
       [](const std::u16string&) -> std::optional<std::u16string> { return u"V\\store.db"; },
       u"No permission to write to " + folder + u". The older copy in V\\store.db is not used."},
      {[](const std::u16string&) { return File_fault::other; },  // the file alone is read-only
       [](const std::u16string&) -> std::optional<std::u16string> { return u"V\\store.db"; },
       folder + u" is read-only: nothing could be written there."},
      {[](const std::u16string&) { return File_fault::read_only; },
       [](const std::u16string&) -> std::optional<std::u16string> { return std::nullopt; },
       folder + u" is read-only: nothing could be written there."},
  };
  for (const auto& c : cases) {
    SQLite::Connection db = SQLite::open_database_read_only(Test_support::u16(path));
    ASSERT_FALSE(SQLite::execute(db.get(), u"INSERT INTO t VALUES (1);"));
    Util::Storage_fault fault = SQLite::fault_of(db.get());
    ASSERT_EQ(fault.kind, Util::Storage_fault_kind::read_only);
    EXPECT_EQ(Reasons::failure_outcome(fault, {c.probe, c.copy}).english(), c.reason);
  }
}

}  // namespace
