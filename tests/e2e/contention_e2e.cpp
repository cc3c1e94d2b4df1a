// Links beside each other and beside the main application, on the host build: several processes run
// mixed links (word-expansion packages with named entries and entries without a shortcut, actions
// without an identifier, baseline settings) on one application folder, while other connections hold
// read and write locks of random lengths, in one round longer than the program's lock deadline.
// After each round every link that reported success has all of its data, every failed link has
// none, no generated shortcut or identifier was taken twice, and every file is intact.
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Target;

constexpr int processes = 4;
constexpr int rounds = 3;
constexpr int long_hold_round = 1;
constexpr int named_entries = 20;
constexpr int unnamed_entries = 10;
constexpr int actions_per_link = 2;
// Longer than the program's deadline for lock waits (10 s) by more than a link takes to reach its
// first lock, even under the sanitizers, so that the first link of each process fails.
constexpr std::chrono::milliseconds long_hold{12500};

enum class Kind { we, actions, baseline };

struct Link {
  Kind kind;
  int process;
  int round;
  bool applied = false;
};

std::string tag(const Link& link) { return "p" + std::to_string(link.process) + "r" + std::to_string(link.round); }

int frequency_of(const Link& link) { return 1000 + link.process * 10 + link.round; }

std::string command_line(const Link& link) {
  std::string json;
  switch (link.kind) {
    case Kind::we:
      json = "[";
      for (int i = 0; i < named_entries + unnamed_entries; ++i) {
        std::string entry = i < named_entries ? R"({"shortcut":"n )" + tag(link) + " " + std::to_string(i) +
                                                    R"(","expansion":"named )" + tag(link) + " " + std::to_string(i)
                                              : R"({"expansion":"unnamed )" + tag(link) + " " + std::to_string(i);
        json +=
            (i ? "," : "") + entry + R"(","category":"Process )" + std::to_string(link.process) + R"(","type":"key"})";
      }
      return "wrenquill://we/new/" + Test_support::base64_encode(json + "]");
    case Kind::actions:
      json = "[";
      for (int i = 0; i < actions_per_link; ++i) {
        json += (i ? "," : "") + std::string(R"({"type":"js","code":"code )") + tag(link) + " " + std::to_string(i) +
                R"(","name":"A"})";
      }
      return "wrenquill://actions/new/" + Test_support::base64_encode(json + "]");
    case Kind::baseline:
      json = R"({"path":"path )" + tag(link) + R"(","frequency":)" + std::to_string(frequency_of(link)) +
             R"(,"stats_path":"stats )" + tag(link) + R"("})";
      return "wrenquill://baseline/configure/" + Test_support::base64_encode(json);
  }
  return {};
}

// A read-only look at a file, waiting for the lock holders.
class Reader {
 public:
  explicit Reader(const fs::path& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db_, 30000);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() { sqlite3_close(db_); }

  std::string value(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string result = "<none>";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      if (sqlite3_column_type(statement, 0) == SQLITE_BLOB) {
        auto bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
        result.assign(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
      } else {
        auto text = sqlite3_column_text(statement, 0);
        result = text ? reinterpret_cast<const char*>(text) : "NULL";
      }
    } else {
      result += sqlite3_errmsg(db_);
    }
    sqlite3_finalize(statement);
    return result;
  }
  int count(const std::string& sql) { return std::stoi(value(sql)); }

 private:
  sqlite3* db_ = nullptr;
};

// Holds read and write locks of random lengths on random files of the folder until stopped, as the
// main application does with its own connections.
class Lock_holder {
 public:
  Lock_holder(std::vector<fs::path> files, unsigned seed) : files_(std::move(files)), random_(seed) {
    thread_ = std::thread([this] { run(); });
  }
  Lock_holder(const Lock_holder&) = delete;
  Lock_holder& operator=(const Lock_holder&) = delete;
  ~Lock_holder() {
    stop_ = true;
    thread_.join();
  }
  int reads = 0;
  int writes = 0;

 private:
  void run() {
    std::uniform_int_distribution<size_t> file(0, files_.size() - 1);
    std::uniform_int_distribution<int> hold_ms(0, 1500);
    std::uniform_int_distribution<int> pause_ms(0, 150);
    while (!stop_) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(files_[file(random_)].c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      sqlite3_busy_timeout(db, 2000);
      bool write = random_() % 2 == 0;
      int rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE;" : "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr,
                            nullptr, nullptr);
      if (rc == SQLITE_OK) ++(write ? writes : reads);
      sleep_unless_stopped(std::chrono::milliseconds(hold_ms(random_)));
      sqlite3_exec(db, "ROLLBACK;", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      sleep_unless_stopped(std::chrono::milliseconds(pause_ms(random_)));
    }
  }
  void sleep_unless_stopped(std::chrono::milliseconds length) {
    auto end = std::chrono::steady_clock::now() + length;
    while (!stop_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  std::vector<fs::path> files_;
  std::mt19937 random_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A lock held from construction to destruction by a connection of its own.
class Held_lock {
 public:
  Held_lock(const fs::path& path, const char* begin) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 5000);
    EXPECT_EQ(sqlite3_exec(db_, begin, nullptr, nullptr, nullptr), SQLITE_OK) << path;
  }
  Held_lock(const Held_lock&) = delete;
  Held_lock& operator=(const Held_lock&) = delete;
  ~Held_lock() {
    sqlite3_exec(db_, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

class Contention : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_.file("plugins")); }

  fs::path expansions() const { return dir_.file("plugins/word_expansions.db"); }
  fs::path codes() const { return dir_.file("plugins/code_storage.db"); }
  fs::path settings() const { return dir_.file("kv_store.db"); }

  // Runs the link as a process of its own; true when it reported success.
  bool run(const Link& link, int slot) const {
    E2e::Run_result result =
        dir_.run(command_line(link), {.files_tag = std::to_string(slot), .answer = E2e::Answer::go_ahead});
    bool applied = result.notice == "Successfully applied";
    EXPECT_EQ(result.exit_code, applied ? 0 : 1) << result.notice;
    return applied;
  }

  // Every applied link has all of its data and every failed one none; nothing was overwritten.
  void check(const std::vector<Link>& links) {
    Reader we(expansions());
    Reader actions(codes());
    int applied_we = 0;
    int applied_actions = 0;
    std::map<int, const Link*> applied_baseline;  // by frequency
    for (const Link& link : links) {
      SCOPED_TRACE(tag(link));
      switch (link.kind) {
        case Kind::we: {
          applied_we += link.applied;
          std::string like = " LIKE '% " + tag(link) + " %'";
          EXPECT_EQ(we.count("SELECT count(*) FROM expansions WHERE shortcut LIKE 'n %' AND expanded_text" + like),
                    link.applied ? named_entries : 0);
          EXPECT_EQ(we.count("SELECT count(*) FROM expansions WHERE shortcut GLOB '<[0-9]*' AND expanded_text" + like),
                    link.applied ? unnamed_entries : 0);
          break;
        }
        case Kind::actions:
          applied_actions += link.applied;
          EXPECT_EQ(actions.count("SELECT count(*) FROM code_store WHERE ident GLOB 'qa_[0-9]*_user_id' AND code "
                                  "LIKE 'code " +
                                  tag(link) + " %'"),
                    link.applied ? actions_per_link : 0);
          break;
        case Kind::baseline:
          if (link.applied) applied_baseline[frequency_of(link)] = &link;
          break;
      }
    }
    // Every generated shortcut and identifier belongs to exactly one entry of an applied link.
    EXPECT_EQ(we.count("SELECT count(*) FROM expansions WHERE shortcut LIKE '<%'"), applied_we * unnamed_entries);
    EXPECT_EQ(we.count("SELECT count(*) FROM expansions"), applied_we * (named_entries + unnamed_entries));
    EXPECT_EQ(we.count("SELECT count(*) FROM category_links"), applied_we * (named_entries + unnamed_entries));
    EXPECT_EQ(actions.count("SELECT count(*) FROM code_store"), applied_actions * actions_per_link);
    check_baseline(applied_baseline);
    for (const fs::path& file : {expansions(), codes(), settings()}) {
      if (fs::exists(file)) {
        EXPECT_EQ(Reader(file).value("PRAGMA integrity_check"), "ok") << file;
      }
    }
  }

  // The three values stored last come from one applied link.
  void check_baseline(const std::map<int, const Link*>& applied) {
    if (applied.empty()) return;
    Reader kv(settings());
    std::string frequency_bytes = kv.value("SELECT value FROM key_value_store WHERE key='baseline_client.frequency'");
    ASSERT_EQ(frequency_bytes.size(), 4u);
    int frequency = static_cast<unsigned char>(frequency_bytes[0]) | static_cast<unsigned char>(frequency_bytes[1])
                                                                         << 8;
    auto link = applied.find(frequency);
    ASSERT_NE(link, applied.end()) << "frequency " << frequency << " of no applied link";
    auto utf16le = [](const std::string& text) {
      std::string bytes;
      for (char c : text) bytes += std::string{c, '\0'};
      return bytes;
    };
    EXPECT_EQ(kv.value("SELECT value FROM key_value_store WHERE key='baseline_client.sync_path'"),
              utf16le("path " + tag(*link->second)));
    EXPECT_EQ(kv.value("SELECT value FROM key_value_store WHERE key='baseline_client.statistics_path'"),
              utf16le("stats " + tag(*link->second)));
  }

  App_dir dir_{Target::host};
};

TEST_F(Contention, LinksAreAllOrNothingBesideLocksAndEachOther) {
  std::random_device seed_source;
  unsigned seed = seed_source();
  std::mt19937 random(seed);
  std::vector<Link> links;
  // The files exist before anybody locks them.
  for (Kind kind : {Kind::we, Kind::actions, Kind::baseline}) {
    links.push_back({kind, processes, 0});
    links.back().applied = run(links.back(), 0);
    ASSERT_TRUE(links.back().applied);
  }
  std::map<Kind, std::pair<int, int>> totals;  // applied, failed
  auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
    size_t first = links.size();
    std::vector<std::vector<size_t>> plan(processes);
    for (int process = 0; process < processes; ++process) {
      for (Kind kind : {Kind::we, Kind::actions, Kind::baseline}) {
        plan[process].push_back(links.size());
        links.push_back({kind, process, round});
      }
      std::shuffle(plan[process].begin(), plan[process].end(), random);
    }
    {
      Lock_holder holder({expansions(), codes(), settings()}, random());
      std::vector<std::unique_ptr<Held_lock>> long_locks;
      std::thread releaser;
      if (round == long_hold_round) {
        // A reader that outlasts the deadline makes commits fail; a writer makes the start fail.
        long_locks.push_back(std::make_unique<Held_lock>(expansions(), "BEGIN; SELECT count(*) FROM expansions;"));
        long_locks.push_back(std::make_unique<Held_lock>(codes(), "BEGIN IMMEDIATE;"));
        long_locks.push_back(std::make_unique<Held_lock>(settings(), "BEGIN; SELECT count(*) FROM key_value_store;"));
        releaser = std::thread([&] {
          std::this_thread::sleep_for(long_hold);
          long_locks.clear();
        });
      }
      std::vector<std::thread> workers;
      for (int process = 0; process < processes; ++process) {
        workers.emplace_back([&, process] {
          for (size_t index : plan[process]) links[index].applied = run(links[index], 1 + process);
        });
      }
      for (auto& worker : workers) worker.join();
      if (releaser.joinable()) releaser.join();
      RecordProperty("lock_holds_round_" + std::to_string(round),
                     std::to_string(holder.reads) + " read, " + std::to_string(holder.writes) + " write");
    }
    for (size_t i = first; i < links.size(); ++i) {
      auto& [applied, failed] = totals[links[i].kind];
      ++(links[i].applied ? applied : failed);
    }
    check(links);
  }
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const char* names[] = {"we", "actions", "baseline"};
  std::string summary;
  for (auto& [kind, counts] : totals) {
    summary += std::string(names[static_cast<int>(kind)]) + " " + std::to_string(counts.first) + " applied/" +
               std::to_string(counts.second) + " failed; ";
  }
  std::cout << "contention: " << processes << " processes x " << rounds << " rounds in " << seconds << " s: " << summary
            << "\n";
  RecordProperty("links", summary);
  // The round with locks beyond the deadline has failures, the others (short locks) successes.
  EXPECT_GT(totals[Kind::we].first, 0);
  EXPECT_GT(totals[Kind::we].second + totals[Kind::actions].second + totals[Kind::baseline].second, 0);
}

// Two Windows processes under Wine import large packages without shortcuts into one store at the
// same time: Wine's file locks keep them apart, so both imports land whole with distinct generated
// shortcuts (or one fails and leaves nothing), and the file stays intact.
TEST(Contention_windows, TwoImportsAtOnceLandWholeWithDistinctShortcuts) {
  if (std::getenv("WQ_E2E_WINE") == nullptr) GTEST_SKIP() << "Wine scenarios run from scripts/test (WQ_E2E_WINE=1)";
  constexpr int entries = 4000;
  App_dir dir(Target::win64);
  fs::create_directories(dir.file("plugins"));
  Test_support::Recording_http_server server;
  for (int process = 0; process < 2; ++process) {
    std::string json = "[";
    for (int i = 0; i < entries; ++i) {
      json += (i ? "," : "") + std::string(R"({"expansion":"unnamed p)") + std::to_string(process) + " " +
              std::to_string(i) + R"(","type":"key"})";
    }
    server.set("/we/package" + std::to_string(process) + ".json", Test_support::Http_response{200, json + "]"});
  }
  E2e::Main_app_stub stub(dir);
  std::vector<std::thread> runs;
  for (int process = 0; process < 2; ++process) {
    runs.emplace_back([&, process] {
      E2e::Run_options options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}},
                               .files_tag = std::to_string(process)};
      EXPECT_EQ(dir.run("wrenquill://we_import/package" + std::to_string(process), options).exit_code, 0);
    });
  }
  for (auto& run : runs) run.join();
  int applied = static_cast<int>(stub.messages().size());
  Reader store(dir.file("plugins/word_expansions.db"));
  EXPECT_EQ(store.value("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(store.count("SELECT count(DISTINCT shortcut) FROM expansions WHERE shortcut GLOB '<[0-9]*'"),
            applied * entries);
  for (int process = 0; process < 2; ++process) {
    int rows = store.count("SELECT count(*) FROM expansions WHERE expanded_text LIKE 'unnamed p" +
                           std::to_string(process) + " %'");
    EXPECT_TRUE(rows == 0 || rows == entries) << rows;
  }
  EXPECT_EQ(applied, 2);
}

}  // namespace
