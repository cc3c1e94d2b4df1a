// An upgrade interrupted at any moment: a child process opens a version-3 file and is killed before
// each statement of the upgrade in turn, and then at random moments (inside statements too). Each
// time the file must pass SQLite's integrity check, open again, and that opening must finish the
// upgrade with every expansion, its category link and the meta settings kept. Host only (fork and
// kill).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "db_helpers.h"
#include "expansion_storage/converters.h"
#include "expansion_storage/expansion_storage_db.h"

namespace Expansion_storage {

namespace {

namespace fs = std::filesystem;
using Test_support::Raw_db;
using Test_support::Temp_dir;

constexpr int expansion_count = 1000;

// Version 3 layout with many rows: every expansion in "Work" but the first hundred, which are
// unlinked and go to "Allgemein" during the upgrade.
void write_version_3_file(const fs::path& path) {
  Raw_db db(path);
  std::string error = db.exec(
      "PRAGMA page_size=1024;"
      "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
      "CREATE TABLE expansions (shortcut TEXT UNIQUE, name TEXT, expanded_text TEXT, type INTEGER, tail TEXT);"
      "CREATE INDEX tail_lookup ON expansions (tail) WHERE tail NOT NULL;"
      "CREATE TABLE categories (category_name TEXT UNIQUE);"
      "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);"
      "INSERT INTO categories(rowid, category_name) VALUES(1,'Allgemein'),(2,'Work');"
      "INSERT INTO meta VALUES('version',3),('custom_setting',77);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(expansion_count) + ") "
      "INSERT INTO expansions(rowid, shortcut, name, expanded_text, type, tail) "
      "SELECT i, 'sc' || i, 'name ' || i, printf('%.*c', 40 + i % 50, 'x') || i, i % 3, "
      "CASE WHEN i % 3 = 1 THEN substr('sc' || i, -2) END FROM n;"
      "INSERT INTO category_links SELECT 2, rowid FROM expansions WHERE rowid > 100;");
  ASSERT_EQ(error, "");
}

// One line per expansion, in rowid order: what must survive the upgrade unchanged.
std::string expansion_digest(Raw_db& db) {
  return db.value(
      "SELECT count(*) || ':' || group_concat(line, ';') FROM (SELECT rowid || '|' || shortcut || '|' || "
      "ifnull(name,'') || '|' || expanded_text || '|' || type || '|' || ifnull(tail,'') AS line FROM expansions "
      "ORDER BY rowid)");
}

// In the child: every connection it opens counts the statements it starts, and the process kills
// itself just before the statement numbered kill_before, with everything before it done.
int statements_started = 0;
int kill_before = -1;

int count_statement(unsigned, void*, void*, void*) {
  if (++statements_started == kill_before) raise(SIGKILL);
  return 0;
}

int watch_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, count_statement, nullptr);
  return SQLITE_OK;
}

// Opens the store in a child process (the upgrade runs there); kills it after the delay, or lets it
// finish when the delay is negative. The child stops itself before statement number kill_at (when
// positive) and, when it finishes, writes the number of statements it started to count_file.
// Returns how long the child ran.
std::chrono::microseconds open_in_child(const fs::path& path, std::chrono::microseconds delay, int kill_at = -1,
                                        const fs::path& count_file = {}) {
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    kill_before = kill_at;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(watch_connection));
    try {
      Expansion_storage_db store(path.u16string(), u"Allgemein");
    } catch (...) {
      _exit(2);
    }
    if (!count_file.empty()) std::ofstream(count_file) << statements_started;
    _exit(0);
  }
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (delay.count() < 0 && kill_at < 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// A killed process loses nothing that was written, synced or not, so the files may live in memory.
fs::path scratch_parent() {
  std::error_code error;
  return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

class Upgrade_crash : public ::testing::Test {
 protected:
  void SetUp() override {
    write_version_3_file(fixture_);
    Raw_db db(fixture_);
    expected_ = expansion_digest(db);
  }

  void start_round() {
    for (const char* suffix : {"", "-journal", "-wal"}) fs::remove(dir_ / ("word_expansions.db" + std::string(suffix)));
    fs::copy_file(fixture_, file_);
  }

  // The file the killed child left: intact, and completely upgraded by the next opening.
  void check_file_after_the_kill() {
    {
      Raw_db db(file_);
      ASSERT_EQ(db.value("PRAGMA integrity_check"), "ok");
    }
    ASSERT_NO_THROW(Expansion_storage_db(file_.u16string(), u"Allgemein"));
    Raw_db db(file_);
    ASSERT_EQ(db.value("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='version'"), std::to_string(current_expansion_db_version));
    EXPECT_EQ(expansion_digest(db), expected_);
    EXPECT_EQ(db.rows("SELECT category_name, count(*) FROM category_links JOIN categories ON categories.rowid = "
                      "category_id GROUP BY category_name ORDER BY category_name"),
              (std::vector<std::string>{"Allgemein|100", "Work|" + std::to_string(expansion_count - 100)}));
    EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='custom_setting'"), "77");
    EXPECT_EQ(db.value("SELECT count(*) FROM sqlite_master WHERE name LIKE '%_old'"), "0");
  }

  Temp_dir dir_{scratch_parent()};
  fs::path fixture_ = dir_ / "v3.db";
  fs::path file_ = dir_ / "word_expansions.db";
  std::string expected_;
};

TEST_F(Upgrade_crash, KilledBeforeEachStatementTheNextOpeningCompletesTheUpgrade) {
  start_round();
  fs::path count_file = dir_ / "count";
  open_in_child(file_, std::chrono::microseconds(-1), -1, count_file);
  int statements = std::stoi(Test_support::read_file(count_file));
  ASSERT_GT(statements, 20);
  for (int kill_at = 1; kill_at <= statements; ++kill_at) {
    SCOPED_TRACE("killed before statement " + std::to_string(kill_at) + " of " + std::to_string(statements));
    start_round();
    open_in_child(file_, std::chrono::microseconds(-1), kill_at);
    check_file_after_the_kill();
    if (HasFatalFailure()) return;
  }
}

TEST_F(Upgrade_crash, KilledAtRandomMomentsTheNextOpeningCompletesTheUpgrade) {
  start_round();
  auto full_upgrade = open_in_child(file_, std::chrono::microseconds(-1));
  std::random_device seed_source;
  unsigned seed = seed_source();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, full_upgrade.count());
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    start_round();
    open_in_child(file_, std::chrono::microseconds(moment(random)));
    check_file_after_the_kill();
    if (HasFatalFailure()) return;
  }
}

}  // namespace

}  // namespace Expansion_storage
