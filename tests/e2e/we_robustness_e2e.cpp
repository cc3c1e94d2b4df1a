// The word-expansion import under interruption and contention, on the host build: a we_import of
// a 10,000-entry package killed at random moments leaves an intact file holding all of the package
// or none of it, and a second connection's write lock makes the import wait for it (when released
// within the lock deadline) or fail without writing anything, within the deadline and a second of
// the program's own time, when a write lock or a read lock (which makes the commit wait) is held
// throughout.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Run_options;
using E2e::Target;
using Test_support::Http_response;
using Test_support::Recording_http_server;

constexpr int package_size = 10000;

std::string big_package() {
  std::string json = "[";
  for (int i = 0; i < package_size; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"pk)") + std::to_string(i) +
            R"(","expansion":"expanded text number )" + std::to_string(i) + R"(","category":"Package","type":"key"})";
  }
  return json + "]";
}

std::string base64(const std::string& bytes) { return Test_support::base64_encode(bytes); }

// One value of a query on a file of its own connection ("<none>" without a row or on error).
std::string value(const fs::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string result = "<none>";
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      auto text = sqlite3_column_text(statement, 0);
      result = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

// Seconds from the first line of a program's log to the first line that holds the text (each line
// starts with its time in milliseconds); -1 when either is missing.
double log_span_until(const std::string& log, const std::string& text) {
  size_t found = log.find(text);
  if (log.empty() || found == std::string::npos) return -1;
  size_t line = log.rfind('\n', found);
  line = line == std::string::npos ? 0 : line + 1;
  return (std::stoll(log.substr(line)) - std::stoll(log)) / 1000.0;
}

class We_robustness : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_.file("plugins")); }

  fs::path db_file() const { return dir_.file("plugins/word_expansions.db"); }

  void remove_database() const {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(db_file().string() + suffix);
  }

  // Starts the program with one command line; kills it after the delay (never when negative).
  // Returns how long it ran.
  std::chrono::microseconds run_killed_after(const std::string& command_line, const std::string& base_url,
                                             std::chrono::microseconds delay) const {
    auto start = std::chrono::steady_clock::now();
    std::string program = dir_.program().string();
    // Everything the child needs is made before fork: the test process has threads (the server).
    std::vector<std::string> environment = {"WRENQUILL_WE_BASE_URL=" + base_url};
    for (char** entry = environ; *entry; ++entry) {
      if (std::string(*entry).rfind("WRENQUILL_WE_BASE_URL=", 0) != 0) environment.emplace_back(*entry);
    }
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(126);
      int quiet = open("/dev/null", O_WRONLY);
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
      execle(program.c_str(), program.c_str(), command_line.c_str(), static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  }

  // A process killed before it created the tables leaves a file without them: none of the package.
  int package_rows() const {
    std::string count = value(db_file(), "SELECT count(*) FROM expansions WHERE shortcut LIKE 'pk%'");
    return count == "<none>" ? 0 : std::stoi(count);
  }

  App_dir dir_{Target::host};
};

TEST_F(We_robustness, ImportKilledAtRandomMomentsLeavesAllOrNothing) {
  Recording_http_server server;
  server.set("/we/big.json", Http_response{200, big_package()});
  const std::string link = "wrenquill://we_import/big";
  auto full_run = run_killed_after(link, server.url("/we/"), std::chrono::microseconds(-1));
  ASSERT_EQ(package_rows(), package_size);

  std::random_device seed_source;
  unsigned seed = seed_source();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> moment(0, full_run.count());
  int complete = 0;
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    remove_database();
    run_killed_after(link, server.url("/we/"), std::chrono::microseconds(moment(random)));
    if (!fs::exists(db_file())) continue;  // killed before the store was created
    ASSERT_EQ(value(db_file(), "PRAGMA integrity_check"), "ok");
    int rows = package_rows();
    ASSERT_TRUE(rows == 0 || rows == package_size) << rows << " of the package's entries";
    complete += rows == package_size;
  }
  // The kills spread over the whole run, so some fall after the commit.
  RecordProperty("complete_imports", complete);
}

// Holds a write lock (or with a read transaction's statements, a read lock) on the store from a
// connection of its own until released.
class Write_lock {
 public:
  explicit Write_lock(const fs::path& path, const char* begin = "BEGIN IMMEDIATE") {
    sqlite3_open(path.c_str(), &db_);
    EXPECT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  Write_lock(const Write_lock&) = delete;
  Write_lock& operator=(const Write_lock&) = delete;
  ~Write_lock() { release(); }
  void release() {
    if (!db_) return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(We_robustness, ImportWaitsForALockWithinTheDeadlineAndOtherwiseWritesNothing) {
  auto entries = [](const std::string& prefix) {
    return base64(R"([{"shortcut":")" + prefix + R"(1","expansion":"one","type":"key"},{"shortcut":")" + prefix +
                  R"(2","expansion":"two","type":"key"},{"shortcut":")" + prefix +
                  R"(3","expansion":"three","type":"key"}])");
  };
  ASSERT_EQ(dir_.run("wrenquill://we/new/" + entries("pre")).notice, "Successfully applied");
  ASSERT_EQ(value(db_file(), "SELECT count(*) FROM expansions"), "3");

  {
    Write_lock lock(db_file());
    std::thread releaser([&lock] {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      lock.release();
    });
    auto result = dir_.run("wrenquill://we/new/" + entries("short"));
    releaser.join();
    EXPECT_EQ(result.notice, "Successfully applied");
    EXPECT_EQ(value(db_file(), "SELECT count(*) FROM expansions WHERE shortcut LIKE 'short%'"), "3");
  }

  const std::pair<const char*, const char*> held_throughout[] = {
      {"write lock", "BEGIN IMMEDIATE"},
      {"read lock", "BEGIN; SELECT count(*) FROM expansions;"},
  };
  E2e::write_file(dir_.file("trace_token.txt"), "");
  for (const auto& [what, begin] : held_throughout) {
    SCOPED_TRACE(what);
    Write_lock lock(db_file(), begin);
    fs::remove(dir_.file("WrenquillUrl.log"));
    auto started = std::chrono::steady_clock::now();
    auto result = dir_.run("wrenquill://we/new/" + entries("long"), Run_options{.timeout = std::chrono::seconds(120)});
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    lock.release();
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.notice, "Not applied: Your data is in use by another program. Please try again in a moment.");
    // The program gives up after its 10 s deadline for lock waits, as its own log tells: from its
    // first line to the failure. Starting and ending a process adds to the time seen from here, by
    // more than a second on a loaded machine, so that only bounds the whole.
    double waited = log_span_until(E2e::read_file(dir_.file("WrenquillUrl.log")), "link failed: ");
    EXPECT_GE(waited, 9.99);
    EXPECT_LE(waited, 11.0);
    EXPECT_LE(took.count(), 20.0);
    std::cout << "we link against a " << what << " held throughout: " << took.count() << " s, " << waited
              << " s of them in the program's log\n";
    RecordProperty(std::string(what) == "write lock" ? "seconds_against_write_lock" : "seconds_against_read_lock",
                   std::to_string(took.count()));
  }
  EXPECT_EQ(value(db_file(), "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(value(db_file(), "SELECT count(*) FROM expansions WHERE shortcut LIKE 'long%'"), "0");
  EXPECT_EQ(value(db_file(), "SELECT count(*) FROM expansions"), "6");
}

}  // namespace
