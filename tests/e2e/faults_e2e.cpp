// The faults a link meets in the application folder, on the host build and on the win64 build under
// Wine: a disk that fills while the link writes, a read-only program folder or store, a store that
// another program holds, stores that are not databases, are cut short or have a damaged page, team
// settings that are not JSON and a language file that is not a database. For each, the link tells
// its reason with exit status 1 (with our own language file damaged it applies in English), no file
// in the folder changes by a byte, appears or goes, and the same link applies once the fault is
// gone: a damaged file is never mended by making a new one over it.
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Run_options;
using E2e::Run_result;
using Test_support::base64_encode;

enum class Fault {
  disk_full,
  disk_full_at_commit,
  disk_full_while_spilling,  // a package larger than SQLite's page cache: pages reach the file before the commit
  read_only_folder,
  read_only_file,
  held,
  not_a_database,
  cut_short,
  damaged_page,
  damaged_rows,
  not_json
};

struct Fault_row {
  const char* what;
  Fault fault;
  std::string file;                          // the file the fault concerns (for a folder fault, one in that folder)
  std::string table;                         // damaged_page, damaged_rows: the table whose root page is damaged
  std::function<void(const App_dir&)> seed;  // what the user has before the fault
  std::string link;
  // The reason with {file} and {folder} of the row's file; empty: the link applies all the same.
  std::string reason;
  bool names_user = false;   // the multiuser link: under Wine the run that applies asks for a name
  bool german_user = false;  // the language file is read
  bool downloads = false;    // a we_import link: the test server serves its package
};

bool on_small_disk(Fault fault) {
  return fault == Fault::disk_full || fault == Fault::disk_full_at_commit || fault == Fault::disk_full_while_spilling;
}

const std::string full_disk = "The disk is full: nothing could be written to {folder}.";
// A read-only store in a folder that can be written is told as such on both.
const std::string read_only = "{folder} is read-only: nothing could be written there.";
// A read-only folder: host|Windows. Wine refuses a file created in a read-only mount as access denied
// (a read-only disk on Windows answers "write-protected"), so the folder's probe tells no permission.
const std::string read_only_folder = read_only + "|No permission to write to {folder}.";
const std::string in_use = "Your data is in use by another program. Please try again in a moment.";
const std::string damaged = "The file {file} is damaged; it was left as it is.";

std::string we_link(const std::string& package) { return "wrenquill://we/new/" + base64_encode(package); }
std::string actions_link(const std::string& json) { return "wrenquill://actions/new/" + base64_encode(json); }
std::string baseline_link(const std::string& json) { return "wrenquill://baseline/configure/" + base64_encode(json); }
std::string multiuser_link(const std::string& json) { return "wrenquill://multiuser/" + base64_encode(json); }

// Applies the link on the folder as it is before any fault.
std::function<void(const App_dir&)> first_link(const std::string& link) {
  return [link](const App_dir& dir) { ASSERT_EQ(dir.run(link).exit_code, 0) << link; };
}

// Entries with long expansions: more than the small disk of a row holds, in a link that Windows still
// passes whole (a command line of at most 32767 characters).
std::string big_package() {
  std::string json = "[";
  for (int i = 0; i < 100; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"s)") + std::to_string(i) + R"(","expansion":")" +
            std::string(170, 'x') + R"(","type":"key"})";
  }
  return json + "]";
}

// The package a we_import row downloads: 20,000 short entries, more than SQLite's page cache holds
// before the commit.
std::string large_package() {
  std::string json = "[";
  for (int i = 0; i < 20000; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"t)") + std::to_string(i) +
            R"(","expansion":"A sentence of about forty characters.","type":"key"})";
  }
  return json + "]";
}

// Quick actions that are only bound to keys (no code, so nothing is asked), with long names.
std::string big_actions() {
  const std::string keys = "ABCDEHIJKLMNOPQRSUVWXYZ";
  std::string json = "[";
  int count = 0;
  for (const char* modifier : {"ctrl+", "alt+", "ctrl+alt+", "shift+alt+"}) {
    for (char key : keys) {
      json += (count++ ? "," : "") + std::string(R"({"type":"internal","name":")") + std::string(160, 'n') +
              R"(","key":")" + modifier + std::string(1, key) + R"("})";
    }
  }
  return json + "]";
}

std::vector<Fault_row> fault_rows() {
  const std::string expansions = "plugins/word_expansions.db";
  const std::string codes = "plugins/code_storage.db";
  const std::string bindings = "plugins/quick_act.db";
  const std::string settings = "kv_store.db";
  auto first_import = first_link(we_link(R"([{"shortcut":"sig","expansion":"Best regards","type":"auto"}])"));
  const std::string import = we_link(R"([{"shortcut":"brb","expansion":"Be right back","type":"auto"}])");
  // An internal action stores no code: the main application's action is put in the code store.
  auto first_action =
      [first = first_link(actions_link(R"([{"type":"internal","name":"First","key":"f7"}])"))](const App_dir& dir) {
        ASSERT_NO_FATAL_FAILURE(first(dir));
        sqlite3* db = nullptr;
        sqlite3_open(dir.file("plugins/code_storage.db").c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, "INSERT INTO code_store VALUES ('mine', 'Mine', '', 'js', 'code', 'C')", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
      };
  const std::string action = actions_link(R"([{"type":"internal","name":"Second","key":"f6"}])");
  auto first_settings = first_link(baseline_link(R"({"path":"p","frequency":5})"));
  const std::string configure = baseline_link(R"({"path":"p","frequency":7})");
  auto account_file = [](const App_dir& dir) {
    E2e::write_file(dir.file("multiuser.json"), R"({"api_secret":"s","company_id":3,"friendly_name":"me"})");
  };
  const std::string account = multiuser_link(R"({"company_id":3,"api_secret":"s","obfuscator":"o","type":"t"})");
  return {
      {"expansions: the disk fills", Fault::disk_full, expansions, "", first_import, we_link(big_package()), full_disk},
      {"expansions: the disk fills at the commit", Fault::disk_full_at_commit, expansions, "", first_import,
       we_link(big_package()), full_disk},
      {"expansions: the disk fills before the commit (a large download)", Fault::disk_full_while_spilling, expansions,
       "", first_link(we_link(big_package())), "wrenquill://we_import/large", full_disk, false, false, true},
      {"expansions: read-only program folder", Fault::read_only_folder, expansions, "", first_import, import,
       read_only_folder},
      {"expansions: read-only store", Fault::read_only_file, expansions, "", first_import, import, read_only},
      {"expansions: store held by another program", Fault::held, expansions, "", first_import, import, in_use},
      {"expansions: not a database", Fault::not_a_database, expansions, "", first_import, import, damaged},
      {"expansions: cut short", Fault::cut_short, expansions, "", first_import, import, damaged},
      {"expansions: damaged rows", Fault::damaged_rows, expansions, "expansions", first_import, import, damaged},
      {"actions: the disk fills", Fault::disk_full, bindings, "", first_action, actions_link(big_actions()), full_disk},
      {"codes: not a database", Fault::not_a_database, codes, "", first_action, action, damaged},
      {"codes: cut short", Fault::cut_short, codes, "", first_action, action, damaged},
      {"codes: a damaged page", Fault::damaged_page, codes, "code_store", first_action, action, damaged},
      {"bindings: not a database", Fault::not_a_database, bindings, "", first_action, action, damaged},
      {"bindings: cut short", Fault::cut_short, bindings, "", first_action, action, damaged},
      {"bindings: a damaged page", Fault::damaged_page, bindings, "key_bindings", first_action, action, damaged},
      {"settings: read-only program folder", Fault::read_only_folder, settings, "", first_settings, configure,
       read_only_folder},
      {"settings: store held by another program", Fault::held, settings, "", first_settings, configure, in_use},
      {"settings: not a database", Fault::not_a_database, settings, "", first_settings, configure, damaged},
      {"settings: cut short", Fault::cut_short, settings, "", first_settings, configure, damaged},
      {"settings: a damaged page", Fault::damaged_page, settings, "key_value_store", first_settings, configure,
       damaged},
      {"team account: read-only program folder", Fault::read_only_folder, "multiuser.json", "", account_file, account,
       "The team settings could not be written to {folder}.", true},
      {"team account: not JSON", Fault::not_json, "multiuser.json", "", account_file, account, damaged, true},
      {"language file: not a database", Fault::not_a_database, "WrenquillUrl.lng", "", nullptr, import, "", false,
       true},
  };
}

bool shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The root page of a table and the page size of the database file.
std::pair<int, int> root_page_and_size(const fs::path& file, const std::string& table) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &statement, nullptr);
  sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  int root = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
  sqlite3_finalize(statement);
  sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &statement, nullptr);
  int page_size = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return {root, page_size};
}

// Another process that holds an exclusive SQLite lock on a store until destroyed. A process of its
// own: this one reads the file for its comparisons, and closing any of a process's descriptors of a
// file ends all of its POSIX locks there.
class Exclusive_lock_holder {
 public:
  explicit Exclusive_lock_holder(const fs::path& file) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(stop_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(ready[0]);
      close(stop_[1]);
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      char held = sqlite3_exec(db, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) == SQLITE_OK ? '1' : '0';
      if (write(ready[1], &held, 1) != 1) _exit(1);
      char ignored;
      while (read(stop_[0], &ignored, 1) > 0) {
      }
      _exit(0);
    }
    close(ready[1]);
    close(stop_[0]);
    char held = '0';
    holds_ = read(ready[0], &held, 1) == 1 && held == '1';
    close(ready[0]);
  }
  Exclusive_lock_holder(const Exclusive_lock_holder&) = delete;
  Exclusive_lock_holder& operator=(const Exclusive_lock_holder&) = delete;
  ~Exclusive_lock_holder() {
    close(stop_[1]);
    if (child_ > 0) waitpid(child_, nullptr, 0);
  }
  bool holds() const { return holds_; }

 private:
  int stop_[2] = {-1, -1};
  pid_t child_ = -1;
  bool holds_ = false;
};

// One fault, made in a row's application folder and taken away again. Mounts need root; a fault
// that cannot be made on this machine or platform says why in skipped().
class Made_fault {
 public:
  Made_fault(const Fault_row& row, const App_dir& dir) : row_(row), dir_(dir), file_(dir.file(row.file)) {}
  Made_fault(const Made_fault&) = delete;
  Made_fault& operator=(const Made_fault&) = delete;
  ~Made_fault() {
    take_away();
    unmount();
  }

  // Before the user's data is there: the small disk is mounted empty.
  void before_seed() {
    if (!on_small_disk(row_.fault)) return;
    fs::path folder = file_.parent_path();
    if (!mount("mount -t tmpfs -o size=8m tmpfs " + quoted(folder), folder)) return;
  }

  // Once the user's data is there.
  void make() {
    if (!skipped_.empty()) return;
    switch (row_.fault) {
      case Fault::disk_full:
        return shrink_disk(8);
      case Fault::disk_full_at_commit:
        // Room for the journal's copy of every page the store has, not for the pages the link adds,
        // which reach the file only at the commit.
        return shrink_disk(fs::file_size(file_) / 1024 + 16);
      case Fault::disk_full_while_spilling:
        return shrink_disk(300);
      case Fault::read_only_folder:
        return make_folder_read_only();
      case Fault::read_only_file:
        return make_file_read_only();
      case Fault::held:
        return hold();
      case Fault::not_a_database:
      case Fault::not_json:
        return damage("These are my notes, not what the program wrote.\n");
      case Fault::cut_short:
        return damage(original().substr(0, original().size() / 2 + 100));
      case Fault::damaged_page:
        return damage_root_page(false);
      case Fault::damaged_rows:
        return damage_root_page(true);
    }
  }

  const std::string& skipped() const { return skipped_; }

  void take_away() {
    if (on_small_disk(row_.fault) && !mounts_.empty()) {
      shell("mount -o remount,size=8m " + quoted(mounts_.back()));  // room enough: the data stays
      return;
    }
    while (!mounts_.empty()) {
      EXPECT_TRUE(shell("umount " + quoted(mounts_.back()))) << mounts_.back();
      mounts_.pop_back();
    }
    if (holder_) {
      E2e::write_file(dir_.scratch() / "stop.txt", "stop");
      holder_.reset();
    }
    host_holder_.reset();
    if (original_) {
      E2e::write_file(file_, *original_);
      original_.reset();
    }
  }

  // Unmounts what is still mounted (the small disk stays for the run after the fault).
  void unmount() {
    while (!mounts_.empty()) {
      shell("umount " + quoted(mounts_.back()));
      mounts_.pop_back();
    }
  }

 private:
  // Mounts (or, with remount, changes a mount of) the point; taken away in reverse order.
  bool mount(const std::string& command, const fs::path& point) {
    if (geteuid() != 0) {
      skipped_ = "needs a mount, which only root may make";
      return false;
    }
    if (!shell(command)) {
      skipped_ = "the mount was refused here: " + command;
      return false;
    }
    if (command.find("remount") == std::string::npos) mounts_.push_back(point);
    return true;
  }

  // Room for what is there and the given KiB more: the link's writing fills it.
  void shrink_disk(std::uintmax_t room_kb) {
    struct statvfs disk {};
    fs::path folder = file_.parent_path();
    ASSERT_EQ(statvfs(folder.c_str(), &disk), 0);
    unsigned long used_kb = (disk.f_blocks - disk.f_bfree) * disk.f_frsize / 1024;
    EXPECT_TRUE(shell("mount -o remount,size=" + std::to_string(used_kb + room_kb) + "k " + quoted(folder)));
  }

  // A read-only view of the folder mounted over it. The log stays writable (a file of the
  // scratch folder mounted over it): under Wine it is where the notice is read.
  void make_folder_read_only() {
    fs::path folder = dir_.path();
    fs::path log = dir_.file("WrenquillUrl.log");
    E2e::write_file(log, "");
    E2e::write_file(dir_.scratch() / "log.txt", "");
    if (!mount("mount --bind " + quoted(folder) + " " + quoted(folder), folder)) return;
    if (!mount("mount -o remount,bind,ro " + quoted(folder), folder)) return;
    mount("mount --bind " + quoted(dir_.scratch() / "log.txt") + " " + quoted(log), log);
  }

  // A read-only view of the file mounted over it (root writes files whatever their mode).
  void make_file_read_only() {
    if (!mount("mount --bind " + quoted(file_) + " " + quoted(file_), file_)) return;
    mount("mount -o remount,bind,ro " + quoted(file_), file_);
  }

  // Another program holds the store: on the host an exclusive SQLite lock, under Wine a handle
  // opened with no sharing.
  void hold() {
    if (dir_.target() == E2e::Target::host) {
      host_holder_ = std::make_unique<Exclusive_lock_holder>(file_);
      ASSERT_TRUE(host_holder_->holds());
      return;
    }
    fs::path ready = dir_.scratch() / "held.txt";
    holder_ = std::make_unique<E2e::Windows_helper_process>(
        "wq_hold_file.exe", std::vector<std::string>{E2e::windows_path(file_), E2e::windows_path(ready),
                                                     E2e::windows_path(dir_.scratch() / "stop.txt")});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (E2e::read_file(ready).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(E2e::read_file(ready), "held\n");
  }

  const std::string& original() {
    if (!original_) original_ = E2e::read_file(file_);
    return *original_;
  }

  void damage(const std::string& content) {
    original();
    E2e::write_file(file_, content);
  }

  // Bytes of no meaning over the table's root page: all of it, or only its rows (the cell content
  // area, from the offset in the page header to the page's end), where a link that adds a row does
  // not look unless the cells of every page it loads are measured.
  void damage_root_page(bool rows_only) {
    auto [root, page_size] = root_page_and_size(file_, row_.table);
    ASSERT_GT(root, 1) << row_.table;
    std::string content = original();
    size_t start = static_cast<size_t>(root - 1) * static_cast<size_t>(page_size);
    size_t end = start + static_cast<size_t>(page_size);
    ASSERT_LE(end, content.size());
    if (rows_only) {
      size_t cells = start + (static_cast<unsigned char>(content[start + 5]) << 8 |
                              static_cast<unsigned char>(content[start + 6]));
      ASSERT_LT(cells, end) << "the root page of " << row_.table << " holds no row";
      start = cells;
    }
    for (size_t at = start; at < end; ++at) content[at] = static_cast<char>(0xA5 ^ (at * 7));
    E2e::write_file(file_, content);
  }

  const Fault_row& row_;
  const App_dir& dir_;
  fs::path file_;
  std::string skipped_;
  std::vector<fs::path> mounts_;
  std::optional<std::string> original_;
  std::unique_ptr<Exclusive_lock_holder> host_holder_;
  std::unique_ptr<E2e::Windows_helper_process> holder_;
};

// Every file of the folder with its bytes, but the log.
std::map<std::string, std::string> files_of(const App_dir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file() || entry.path().filename() == "WrenquillUrl.log") continue;
    files[fs::relative(entry.path(), dir.path()).string()] = E2e::read_file(entry.path());
  }
  return files;
}

// The files that changed, appeared or went, by name.
std::string changed_files(const std::map<std::string, std::string>& before,
                          const std::map<std::string, std::string>& after) {
  std::string names;
  for (const auto& [name, content] : before) {
    auto now = after.find(name);
    if (now == after.end() || now->second != content) names += name + " ";
  }
  for (const auto& [name, content] : after) {
    if (!before.count(name)) names += name + " ";
  }
  return names;
}

std::string fill(std::string text, const std::string& name, const std::string& value) {
  size_t at = text.find("{" + name + "}");
  if (at != std::string::npos) text.replace(at, name.size() + 2, value);
  return text;
}

// One test a row and target, so that the rows run beside each other (each Wine row in a slot of
// its own).
class Scenario_faults : public ::testing::TestWithParam<std::tuple<E2e::Target, size_t>> {
 protected:
  void SetUp() override {
    if (is_windows() && std::getenv("WQ_E2E_WINE") == nullptr) {
      GTEST_SKIP() << "Wine scenarios run from scripts/test (WQ_E2E_WINE=1)";
    }
  }
  E2e::Target target() const { return std::get<0>(GetParam()); }
  bool is_windows() const { return target() == E2e::Target::win64; }

  static const Test_support::Recording_http_server& package_server() {
    static Test_support::Recording_http_server server;
    static bool served = (server.set("/we/large.json", {200, large_package()}), true);
    (void)served;
    return server;
  }

  // The notice the user got: the host's standard error, under Wine the log's line of the notice.
  std::string notice(const App_dir& dir, const Run_result& result) const {
    if (!is_windows()) return result.notice;
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    std::string last;
    size_t at = 0;
    while ((at = log.find("] text = ", at)) != std::string::npos) {
      at += 9;
      last = log.substr(at, log.find("\r\n", at) - at);
    }
    return last;
  }

  std::string expected_reason(const Fault_row& row, const App_dir& dir) const {
    fs::path file = dir.file(row.file);
    std::string shown_file = is_windows() ? E2e::windows_path(file) : file.string();
    std::string shown_folder = is_windows() ? E2e::windows_path(file.parent_path()) : file.parent_path().string();
    size_t bar = row.reason.find('|');  // "host|Windows" where the two differ
    std::string reason = bar == std::string::npos ? row.reason
                         : is_windows()            ? row.reason.substr(bar + 1)
                                                   : row.reason.substr(0, bar);
    return fill(fill(reason, "file", shown_file), "folder", shown_folder);
  }

  Run_result run(const App_dir& dir, const Fault_row& row, bool asks_name) const {
    Run_options options;
    if (row.german_user) options.env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}};
    if (row.downloads) options.env = {{"WRENQUILL_WE_BASE_URL", package_server().url("/we/")}};
    if (!asks_name) return dir.run(row.link, options);
    auto running = std::async(std::launch::async, [&] { return dir.run(row.link, options); });
    E2e::wait_for_dialog("Add friendly username");
    E2e::xdotool("type x");
    E2e::xdotool("key Return");
    return running.get();
  }

  void run_row(const Fault_row& row) {
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    Made_fault fault(row, dir);
    fault.before_seed();
    if (fault.skipped().empty() && row.seed) {
      ASSERT_NO_FATAL_FAILURE(row.seed(dir));
    }
    ASSERT_NO_FATAL_FAILURE(fault.make());
    if (!fault.skipped().empty()) {
      std::printf("[ skipped: %s: %s ]\n", row.what, fault.skipped().c_str());
      return;
    }
    const auto before = files_of(dir);
    Run_result result = run(dir, row, false);
    std::string shown = notice(dir, result);
    if (row.reason.empty()) {
      // Our own language file: the link applies in English, and the file stays as it is.
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(shown, "Successfully applied");
      EXPECT_EQ(files_of(dir).at(row.file), before.at(row.file));
    } else {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(shown, "Not applied: " + expected_reason(row, dir));
      EXPECT_EQ(changed_files(before, files_of(dir)), "");
    }
    std::printf("[ %s | %-42s ] exit %d, %s\n", is_windows() ? "win64" : "host ", row.what, result.exit_code,
                shown.c_str());

    fault.take_away();
    E2e::write_file(dir.file("WrenquillUrl.log"), "");
    Run_result again = run(dir, row, row.names_user && is_windows());
    EXPECT_EQ(again.exit_code, 0) << "once the fault is gone";
    if (row.german_user) {
      // The language file is back: the same link, already applied, says so in German (the log is
      // Latin-1).
      EXPECT_EQ(notice(dir, again).rfind(is_windows() ? "Nichts zu \xe4ndern: " : "Nichts zu \xc3\xa4ndern: ", 0), 0u)
          << notice(dir, again);
    } else {
      EXPECT_EQ(notice(dir, again), "Successfully applied") << "once the fault is gone";
    }
  }
};

TEST_P(Scenario_faults, FailsTheLinkAndLeavesTheUsersFiles) {
  const Fault_row row = fault_rows().at(std::get<1>(GetParam()));
  SCOPED_TRACE(row.what);
  run_row(row);
}

// "win64_expansions_the_disk_fills": the target and the row's words.
std::string fault_test_name(const ::testing::TestParamInfo<Scenario_faults::ParamType>& info) {
  std::string name = std::get<0>(info.param) == E2e::Target::host ? "host_" : "win64_";
  for (char c : std::string(fault_rows().at(std::get<1>(info.param)).what)) {
    bool word = std::isalnum(static_cast<unsigned char>(c));
    if (word) {
      name += c;
    } else if (name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Host, Scenario_faults,
                         ::testing::Combine(::testing::Values(E2e::Target::host),
                                            ::testing::Range<size_t>(0, fault_rows().size())),
                         fault_test_name);
INSTANTIATE_TEST_SUITE_P(Win64, Scenario_faults,
                         ::testing::Combine(::testing::Values(E2e::Target::win64),
                                            ::testing::Range<size_t>(0, fault_rows().size())),
                         fault_test_name);

}  // namespace
