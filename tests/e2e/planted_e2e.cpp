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

// A library of the prefix's system directory replaced by one of ours for the length of a test (the
// recording provider as "mapi32.dll", so the mailer reaches a provider that sends nothing); Wine's
// own is put back afterwards, and the mark a planted library leaves there is removed.
class System_library_swap {
 public:
  System_library_swap(const std::string& name, const std::string& replacement)
      : system_(fs::path(std::getenv("WINEPREFIX")) / "drive_c/windows/system32" / name),
        saved_(fs::temp_directory_path() / ("wq-saved-" + std::to_string(getpid()) + "-" + name)) {
    fs::copy_file(system_, saved_, fs::copy_options::overwrite_existing);
    fs::copy_file(E2e::bin_dir(E2e::Target::win64) / replacement, system_, fs::copy_options::overwrite_existing);
  }
  System_library_swap(const System_library_swap&) = delete;
  System_library_swap& operator=(const System_library_swap&) = delete;
  ~System_library_swap() {
    fs::copy_file(saved_, system_, fs::copy_options::overwrite_existing);
    std::error_code ignored;
    fs::remove(saved_, ignored);
    fs::remove(system_.string() + ".loaded", ignored);
  }

 private:
  fs::path system_;
  fs::path saved_;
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

// A dump that fails (here the system's debug help library offers no MiniDumpWriteDump) leaves no
// file behind, and the reason names the folder.
TEST_P(Scenario_planted, AFailedDumpLeavesNoFileAndNamesTheFolder) {
  System_library_swap dbghelp("dbghelp.dll", "wq_planted_dll.dll");
  Main_app_stub stub(*dir_);
  E2e::write_file(dir_->file("trace_token.txt"), "");
  EXPECT_EQ(dir_->run("wrenquill://debug/dumpfile", options()).exit_code, 1);
  ASSERT_TRUE(fs::is_directory(dir_->file("crashdumps")));
  EXPECT_TRUE(fs::is_empty(dir_->file("crashdumps")));
  std::string log = E2e::read_file(dir_->file("WrenquillUrl.log"));
  EXPECT_NE(log.find("] text = Not applied: The crash dump of Wrenquill could not be written to " +
                     E2e::windows_path(dir_->file("crashdumps")) + ".\r\n"),
            std::string::npos)
      << log;
  expect_no_marks();
}

TEST_P(Scenario_planted, MailerLoadsOnlyTheSystemsMapi) {
  System_library_swap system_mapi("mapi32.dll", "mapi32_rec.dll");
  E2e::Wine_mail_program mail_program;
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
