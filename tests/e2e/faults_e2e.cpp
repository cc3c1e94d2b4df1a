// The disk's faults a link meets in the application folder, made for real, on the host build and on
// the win64 build under Wine: a small disk that fills while the link writes (also while SQLite
// spills the pages of a large download before the commit) and a read-only program folder. For
// each, the link tells its reason with exit status 1, no file in the folder changes by a byte,
// appears or goes, and the same link applies once the fault is gone. Every other fault, and these
// again, are rows of the unit fault table, which makes the disk's faults with a file layer of its
// own: these rows show that the layer's faults are the ones a real disk makes.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>

#include "support/changed_files.h"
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
  disk_full_while_spilling,  // a package larger than SQLite's page cache: pages reach the file before the commit
  read_only_folder
};

struct Fault_row {
  const char* what;
  Fault fault;
  std::string file;                          // the file the fault concerns (for a folder fault, one in that folder)
  std::function<void(const App_dir&)> seed;  // what the user has before the fault
  std::string link;
  std::string reason;      // with {folder} of the row's file
  bool downloads = false;  // a we_import link: the test server serves its package
};

bool on_small_disk(Fault fault) { return fault == Fault::disk_full || fault == Fault::disk_full_while_spilling; }

const std::string full_disk = "The disk is full: nothing could be written to {folder}.";
// A read-only folder: host|Windows. Wine refuses a file created in a read-only mount as access denied
// (a read-only disk on Windows answers "write-protected"), so the folder's probe tells no permission.
const std::string read_only_folder =
    "{folder} is read-only: nothing could be written there.|No permission to write to {folder}.";

std::string we_link(const std::string& package) { return "wrenquill://we/new/" + base64_encode(package); }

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

std::vector<Fault_row> fault_rows() {
  const std::string expansions = "plugins/word_expansions.db";
  auto first_import = first_link(we_link(R"([{"shortcut":"sig","expansion":"Best regards","type":"auto"}])"));
  const std::string import = we_link(R"([{"shortcut":"brb","expansion":"Be right back","type":"auto"}])");
  return {
      {"expansions: the disk fills", Fault::disk_full, expansions, first_import, we_link(big_package()), full_disk},
      {"expansions: the disk fills before the commit (a large download)", Fault::disk_full_while_spilling, expansions,
       first_link(we_link(big_package())), "wrenquill://we_import/large", full_disk, true},
      {"expansions: read-only program folder", Fault::read_only_folder, expansions, first_import, import,
       read_only_folder},
  };
}

bool shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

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
      case Fault::disk_full_while_spilling:
        return shrink_disk(300);
      case Fault::read_only_folder:
        return make_folder_read_only();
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

  const Fault_row& row_;
  const App_dir& dir_;
  fs::path file_;
  std::string skipped_;
  std::vector<fs::path> mounts_;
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

using Test_support::changed_files;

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
    std::string shown_folder = is_windows() ? E2e::windows_path(file.parent_path()) : file.parent_path().string();
    size_t bar = row.reason.find('|');  // "host|Windows" where the two differ
    std::string reason = bar == std::string::npos ? row.reason
                         : is_windows()            ? row.reason.substr(bar + 1)
                                                   : row.reason.substr(0, bar);
    return fill(reason, "folder", shown_folder);
  }

  Run_result run(const App_dir& dir, const Fault_row& row) const {
    Run_options options;
    if (row.downloads) options.env = {{"WRENQUILL_WE_BASE_URL", package_server().url("/we/")}};
    return dir.run(row.link, options);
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
    Run_result result = run(dir, row);
    std::string shown = notice(dir, result);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(shown, "Not applied: " + expected_reason(row, dir));
    EXPECT_EQ(changed_files(before, files_of(dir)), "");
    std::printf("[ %s | %-42s ] exit %d, %s\n", is_windows() ? "win64" : "host ", row.what, result.exit_code,
                shown.c_str());

    fault.take_away();
    E2e::write_file(dir.file("WrenquillUrl.log"), "");
    Run_result again = run(dir, row);
    EXPECT_EQ(again.exit_code, 0) << "once the fault is gone";
    EXPECT_EQ(notice(dir, again), "Successfully applied") << "once the fault is gone";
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
