// Programs and libraries planted under system names: a "taskkill.exe", "taskkill.bat",
// "taskkill.cmd", "mapi32.dll" and "dbghelp.dll" of our own in the working folder and beside the
// programs must never run or be loaded by debug/terminate, debug/dumpfile or the crash report
// mailer. Windows only (under Wine): each planted file leaves a mark beside itself when used.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;

std::string wine() {
  const char* program = std::getenv("WQ_WINE");
  return program ? program : "/usr/lib/wine/wine64";
}

void plant(const fs::path& folder) {
  fs::path bin = E2e::bin_dir(E2e::Target::win64);
  auto copy = [&](const char* from, const char* to) {
    fs::copy_file(bin / from, folder / to, fs::copy_options::overwrite_existing);
  };
  copy("wq_planted_mark.exe", "taskkill.exe");
  copy("wq_planted_dll.dll", "mapi32.dll");
  copy("wq_planted_dll.dll", "dbghelp.dll");
  for (const char* script : {"taskkill.bat", "taskkill.cmd"}) {
    E2e::write_file(folder / script, "@echo off\r\ntype nul > \"%~f0.ran\"\r\n");
  }
}

std::vector<std::string> marks(const fs::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".ran") || name.ends_with(".loaded")) found.push_back(name);
  }
  return found;
}

// The prefix's system "mapi32.dll" replaced by the recording provider for the length of a test, so
// the mailer reaches a provider that sends nothing; Wine's own is put back afterwards.
class Recording_system_mapi {
 public:
  Recording_system_mapi() : system_(fs::path(std::getenv("WINEPREFIX")) / "drive_c/windows/system32/mapi32.dll") {
    fs::copy_file(system_, saved_, fs::copy_options::overwrite_existing);
    fs::copy_file(E2e::bin_dir(E2e::Target::win64) / "mapi32_rec.dll", system_, fs::copy_options::overwrite_existing);
  }
  Recording_system_mapi(const Recording_system_mapi&) = delete;
  Recording_system_mapi& operator=(const Recording_system_mapi&) = delete;
  ~Recording_system_mapi() { fs::copy_file(saved_, system_, fs::copy_options::overwrite_existing); }

 private:
  fs::path system_;
  fs::path saved_ = fs::temp_directory_path() / ("wq-saved-mapi32-" + std::to_string(getpid()) + ".dll");
};

class Scenario_planted : public E2e::Scenario {
 protected:
  void SetUp() override {
    E2e::Scenario::SetUp();
    if (IsSkipped()) return;
    dir_ = std::make_unique<App_dir>(E2e::Target::win64);
    working_ = dir_->scratch() / "working folder";
    fs::create_directories(working_);
    plant(dir_->path());
    plant(working_);
  }

  // Native libraries before Wine's own, so that a search reaching a planted one would load it.
  Run_options options() const {
    return Run_options{.working_dir = working_, .env = {{"WINEDLLOVERRIDES", "mapi32,dbghelp=n,b;mscoree,mshtml="}}};
  }

  void expect_no_marks() const {
    EXPECT_EQ(marks(dir_->path()), std::vector<std::string>{});
    EXPECT_EQ(marks(working_), std::vector<std::string>{});
  }

  std::unique_ptr<App_dir> dir_;
  fs::path working_;
};

TEST_P(Scenario_planted, PlantedFilesLeaveMarksWhenUsed) {
  // The planted files work: started or loaded directly, each leaves its mark.
  fs::path output = dir_->scratch() / "control.txt";
  Run_options options = this->options();
  E2e::run_host_program({wine(), E2e::windows_path(working_ / "taskkill.exe")}, options, output);
  E2e::run_host_program({wine(), "cmd", "/c", E2e::windows_path(working_ / "taskkill.cmd")}, options, output);
  E2e::run_host_program({wine(), "rundll32", E2e::windows_path(working_ / "dbghelp.dll") + ",none"}, options, output);
  std::vector<std::string> found = marks(working_);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"dbghelp.dll.loaded", "taskkill.cmd.ran", "taskkill.exe.ran"}));
}

TEST_P(Scenario_planted, DebugCommandsUseOnlyTheSystemsPrograms) {
  Main_app_stub stub(*dir_);
  EXPECT_EQ(dir_->run("wrenquill://debug/dumpfile", options()).exit_code, 0);
  EXPECT_TRUE(fs::exists(dir_->file("crashdumps")));  // the system's dbghelp wrote the dump
  // The system's taskkill ends the stand-in main application; the planted one never runs.
  EXPECT_EQ(dir_->run("wrenquill://debug/terminate", options()).exit_code, 0);
  expect_no_marks();
}

TEST_P(Scenario_planted, MailerLoadsOnlyTheSystemsMapi) {
  Recording_system_mapi system_mapi;
  fs::copy_file(E2e::bin_dir(E2e::Target::win64) / "mishapmail.exe", dir_->file("mishapmail.exe"));
  fs::path record = dir_->scratch() / "mapi.txt";
  Run_options options = this->options();
  options.env.emplace_back("WQ_MAPI_RECORD", E2e::windows_path(record));
  E2e::run_host_program({wine(), E2e::windows_path(dir_->file("mishapmail.exe")), "--email=a@example.com",
                         "--file=crash.dmp", "--subject=S", "--message=M"},
                        options, dir_->scratch() / "mailer.txt");
  EXPECT_NE(E2e::read_file(record).find("loaded_from=C:\\windows\\system32\\mapi32.dll"), std::string::npos);
  expect_no_marks();
}

INSTANTIATE_TEST_SUITE_P(Win64, Scenario_planted, ::testing::Values(E2e::Target::win64), E2e::target_name);

}  // namespace
