// Scenarios of the program's spine: dispatch, the completion notice and the notification of the
// main application, the log and its switches, the user language, and the debug command.
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <thread>

#include "e2e/harness.h"
#include "product/version.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;

class Scenario_foundation : public E2e::Scenario {
 protected:
  // The first line of every log: the product's version and the kind of build that wrote it.
  std::string version_line() const {
    return std::string(WQ_PRODUCT_NAME " " WQ_PRODUCT_VERSION " (") +
           (is_windows() ? "64-bit Windows" : WQ_BUILD_KIND) + ")";
  }
  // The log begins with the version line; then a line that begins with second_line.
  std::regex log_beginning(const std::string& second_line) const {
    std::string version = std::regex_replace(version_line(), std::regex(R"([.()])"), R"(\$&)");
    return std::regex("^\\d{13}\tLOG\t" + version + "\r\n\\d{13}\t" + second_line);
  }
};
WQ_E2E_TARGETS(Scenario_foundation);

enum class Came_to { applied, nothing_to_change, failed };

struct Dispatch_case {
  const char* command_line;
  Came_to outcome;
  const char* marker;  // the marker file the command leaves, or nullptr
};

TEST_P(Scenario_foundation, DispatchesOnlyWellFormedCommandLines) {
  const Dispatch_case cases[] = {
      {"wrenquill://debug/trace/activate", Came_to::applied, "trace_token.txt"},
      {"\"WRENQUILL://debug/session/activate\"\r\n", Came_to::applied, "debug_token.txt"},
      {"Wrenquill://debug/session", Came_to::nothing_to_change, nullptr},
      {"wrenquill://DEBUG/trace/activate", Came_to::failed, nullptr},
      {"wrenquill://debug/Trace/activate", Came_to::failed, nullptr},
      {"wrenquill://debugger/x", Came_to::failed, nullptr},
      {"wrenquill:/debug/trace/activate", Came_to::failed, nullptr},
      {"", Came_to::failed, nullptr},
      {"  \"\" \"", Came_to::failed, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command_line);
    App_dir dir(target());
    std::unique_ptr<Main_app_stub> stub;
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
    auto result = dir.run(c.command_line, Run_options{.env = {{"WRENQUILL_TEST_NOTICE_MS", "100"}}});
    EXPECT_EQ(result.exit_code, c.outcome == Came_to::failed ? 1 : 0);
    for (const char* marker : {"trace_token.txt", "debug_token.txt"}) {
      bool expected = c.marker && std::string(c.marker) == marker;
      EXPECT_EQ(fs::exists(dir.file(marker)), expected) << marker;
    }
    if (is_windows()) {
      auto expected = c.outcome == Came_to::applied ? std::vector<std::string>{"notify 0 -1"} : std::vector<std::string>{};
      EXPECT_EQ(stub->messages(), expected);
    } else {
      const char* start = c.outcome == Came_to::applied             ? "Successfully applied"
                          : c.outcome == Came_to::nothing_to_change ? "Nothing to change: "
                                                                    : "Not applied: ";
      EXPECT_EQ(result.notice.rfind(start, 0), 0u) << result.notice;
    }
  }
}

TEST_P(Scenario_foundation, TraceMarkerSwitchesTheLogOnWithExactBytes) {
  App_dir dir(target());
  ASSERT_EQ(dir.run("wrenquill://debug/trace/activate").exit_code, 0);
  // Now switched on: a later run logs its command up to the command name, never the payload.
  ASSERT_EQ(dir.run("wrenquill://deb\xe2\x82\xac\xc3\xa4g/secret-payload").exit_code, 1);
  std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
  EXPECT_TRUE(std::regex_search(log, log_beginning(""))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex("(^|\r\n)\\d{13}\tDBG\t\\[process_command\\] command_line = "
                                                "wrenquill://deb \xe4g\r\n")))
      << log;
  EXPECT_EQ(log.find("secret-payload"), std::string::npos);
  EXPECT_EQ(log.find("\n\n"), std::string::npos);
  EXPECT_NE(log.find("Dumping Perf-Log\r\n[{"), std::string::npos);

  ASSERT_EQ(dir.run("wrenquill://debug/trace/deactivate").exit_code, 0);
  EXPECT_FALSE(fs::exists(dir.file("trace_token.txt")));
}

TEST_P(Scenario_foundation, LogSwitchInTheWorkingDirectory) {
  App_dir dir(target());
  fs::path work = dir.scratch() / "work";
  fs::create_directories(work / "WrenquillUrl.log");  // a directory counts as well
  ASSERT_EQ(dir.run("wrenquill://debug/session", Run_options{.working_dir = work}).exit_code, 0);
  std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
  EXPECT_TRUE(std::regex_search(log, log_beginning("LOG\tset log level to 4\r\n"))) << log;

  // With both switches the replaced stream's dump comes first.
  E2e::write_file(dir.file("trace_token.txt"), "");
  ASSERT_EQ(dir.run("wrenquill://debug/session", Run_options{.working_dir = work}).exit_code, 0);
  log = E2e::read_file(dir.file("WrenquillUrl.log"));
  size_t dump = log.find("Dumping Perf-Log\r\n[{");
  size_t switched = log.find("\tLOG\tset log level to 4\r\n");
  ASSERT_NE(switched, std::string::npos) << log;
  EXPECT_LT(dump, switched) << log;
}

TEST_P(Scenario_foundation, GermanUserGetsTheTranslatedNotice) {
  App_dir dir(target());
  E2e::write_file(dir.file("trace_token.txt"), "");
  Run_options german{.env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}}};
  auto result = dir.run("wrenquill://debug/session/activate", german);
  ASSERT_EQ(result.exit_code, 0);
  std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
  EXPECT_NE(log.find("DBG\t[show_completion_notice] text = Erfolgreich \xfc"
                     "bernommen\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("No translation for"), std::string::npos) << log;
  if (!is_windows()) {
    EXPECT_EQ(result.notice,
              "Erfolgreich \xc3\xbc"
              "bernommen");
  }

  // Without the language file the English text stays, and the miss is logged once.
  fs::remove(dir.file("WrenquillUrl.lng"));
  result = dir.run("wrenquill://debug/session/activate", german);
  log = E2e::read_file(dir.file("WrenquillUrl.log"));
  EXPECT_NE(log.find("DBG\t[show_completion_notice] text = Successfully applied\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("No translation for: 'Successfully applied'"), std::string::npos) << log;
}

// The texts follow the user's display language (LC_MESSAGES; Windows: the UI language), not the
// regional format (LANG; Windows: the user locale), which may differ from it. Wine derives both
// Windows settings from LC_MESSAGES, so only the host can show the choice.
TEST_P(Scenario_foundation, DisplayLanguageIsChosenOverTheRegionalFormat) {
  if (is_windows()) GTEST_SKIP() << "Wine takes the user locale and the UI language both from LC_MESSAGES";
  struct Case {
    const char* messages;
    const char* format;
    std::string notice;
  };
  for (const Case& c : {Case{"de_DE.UTF-8", "C.UTF-8",
                             "Erfolgreich \xfc"
                             "bernommen"},
                        Case{"C.UTF-8", "de_DE.UTF-8", "Successfully applied"}}) {
    SCOPED_TRACE(c.messages);
    App_dir dir(target());
    E2e::write_file(dir.file("trace_token.txt"), "");
    Run_options options{.env = {{"LC_ALL", ""}, {"LANG", c.format}, {"LC_MESSAGES", c.messages}}};
    ASSERT_EQ(dir.run("wrenquill://debug/session/activate", options).exit_code, 0);
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    EXPECT_NE(log.find("DBG\t[show_completion_notice] text = " + c.notice + "\r\n"), std::string::npos) << log;
  }
}

TEST_P(Scenario_foundation, DumpfileWritesADumpOfTheMainApplication) {
  App_dir dir(target());
  if (!is_windows()) {
    // No main application window exists on the host: nothing is written.
    EXPECT_EQ(dir.run("wrenquill://debug/dumpfile").notice,
              "Not applied: Wrenquill is not running: there is nothing to write a crash dump of.");
    EXPECT_FALSE(fs::exists(dir.file("crashdumps")));
    return;
  }
  {
    App_dir without_main(target());
    auto result = without_main.run("wrenquill://debug/dumpfile", Run_options{.env = {{"WRENQUILL_TEST_NOTICE_MS", "100"}}});
    EXPECT_EQ(result.exit_code, 1);
    if (!is_windows()) {
      EXPECT_EQ(result.notice, "Not applied: Wrenquill is not running: there is nothing to write a crash dump of.");
    }
    EXPECT_FALSE(fs::exists(without_main.file("crashdumps")));
  }
  Main_app_stub stub(dir);
  ASSERT_EQ(dir.run("wrenquill://debug/dumpfile").exit_code, 0);
  EXPECT_EQ(stub.messages(), std::vector<std::string>{"notify 0 -1"});
  std::vector<fs::path> dumps;
  for (const auto& entry : fs::directory_iterator(dir.file("crashdumps"))) dumps.push_back(entry.path());
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(std::regex_match(dumps[0].filename().string(), std::regex("wq-[0-9a-f]+\\.dmp")));
  std::string dump = E2e::read_file(dumps[0]);
  EXPECT_EQ(dump.substr(0, 4), "MDMP");
  EXPECT_GT(dump.size(), 1000u);
}

// Under Wine a recording taskkill of our own stands in for the system's one (Wine's rejects /T).
void install_recording_taskkill() {
  const char* prefix = std::getenv("WINEPREFIX");
  ASSERT_NE(prefix, nullptr);
  fs::copy_file(E2e::bin_dir(E2e::Target::win64) / "wq_taskkill_rec.exe",
                fs::path(prefix) / "drive_c/windows/system32/taskkill.exe", fs::copy_options::overwrite_existing);
}

TEST_P(Scenario_foundation, TerminateRunsTheSystemsTaskkill) {
  if (!is_windows()) {
    App_dir dir(target());
    // The host never finds a main application to end.
    EXPECT_EQ(dir.run("wrenquill://debug/terminate").notice,
              "Not applied: Wrenquill is not running: there is nothing to end.");
    return;
  }
  install_recording_taskkill();
  auto options = [](const fs::path& record, const char* exit_code) {
    return Run_options{.env = {{"WINEDLLOVERRIDES", "taskkill.exe=n;mscoree,mshtml="},
                               {"WQ_TASKKILL_RECORD", E2e::windows_path(record)},
                               {"WQ_TASKKILL_EXIT", exit_code},
                               {"WRENQUILL_TEST_NOTICE_MS", "100"}}};
  };
  for (const char* exit_code : {"0", "1", "128"}) {
    SCOPED_TRACE(exit_code);
    App_dir dir(target());
    Main_app_stub stub(dir);
    fs::path record = dir.scratch() / "taskkill.txt";
    ASSERT_EQ(dir.run("wrenquill://debug/terminate", options(record, exit_code)).exit_code,
              std::string(exit_code) == "0" ? 0 : 1);
    // Only the process of this session's main application window: no /T, no image name.
    EXPECT_EQ(E2e::read_file(record),
              "\"C:\\windows\\system32\\taskkill.exe\" /F /PID " + std::to_string(stub.process_id()) + "\n");
    auto expected =
        std::string(exit_code) == "0" ? std::vector<std::string>{"notify 0 -1"} : std::vector<std::string>{};
    EXPECT_EQ(stub.messages(), expected);
  }
  // Without a main application window nothing is ended and taskkill is not run.
  App_dir dir(target());
  E2e::write_file(dir.file("trace_token.txt"), "");
  fs::path record = dir.scratch() / "taskkill.txt";
  EXPECT_EQ(dir.run("wrenquill://debug/terminate", options(record, "0")).exit_code, 1);
  EXPECT_FALSE(fs::exists(record));
  EXPECT_NE(E2e::read_file(dir.file("WrenquillUrl.log")).find("link failed: Wrenquill is not running"),
            std::string::npos);
}

// With Wine's own taskkill: the main application ends, a program it started goes on running.
TEST_P(Scenario_foundation, TerminateEndsTheMainApplicationButNotItsChild) {
  if (!is_windows()) GTEST_SKIP() << "the host never finds a main application to end";
  App_dir dir(target());
  fs::path child = dir.scratch() / "child.txt";
  setenv("WQ_STUB_CHILD", E2e::windows_path(child).c_str(), 1);
  Main_app_stub stub(dir);
  unsetenv("WQ_STUB_CHILD");
  ASSERT_TRUE(E2e::wait_until("the stand-in's child to start", std::chrono::seconds(30),
                              [&] { return fs::exists(child); }));
  Run_options options{.env = {{"WINEDLLOVERRIDES", "taskkill.exe=b;mscoree,mshtml="}}};
  EXPECT_EQ(dir.run("wrenquill://debug/terminate", options).exit_code, 0);
  EXPECT_FALSE(stub.running_after(std::chrono::seconds(10)));
  E2e::write_file(child.string() + ".ping", "");
  EXPECT_TRUE(E2e::wait_until("the main application's child to answer (it must outlive the main application)",
                              std::chrono::seconds(10), [&] { return fs::exists(child.string() + ".pong"); }));
}

// The notice, success or failure, never takes the foreground from the window the user works in
// (here Wine's notepad): keys typed while it shows still reach that window.
TEST_P(Scenario_foundation, NoticeLeavesTheForegroundWindowAlone) {
  if (!is_windows()) GTEST_SKIP() << "the host's notice is a line on standard error";
  App_dir dir(target());
  const char* wine_variable = std::getenv("WQ_WINE");
  std::string wine = wine_variable && *wine_variable ? wine_variable : "/usr/lib/wine/wine64";
  auto editor = std::async(std::launch::async, [&] {
    return E2e::run_host_program({wine, "notepad"}, {.timeout = std::chrono::seconds(60)},
                                 dir.scratch() / "notepad.txt");
  });
  ASSERT_NO_FATAL_FAILURE(E2e::wait_for_dialog("Notepad"));  // shown, and holding the focus
  fs::path seen = dir.scratch() / "foreground.txt";
  auto watch = std::async(std::launch::async, [&] {
    return E2e::run_host_program(
        {wine, (E2e::bin_dir(E2e::Target::win64) / "wq_dialog_probe.exe").string(), "-", "foreground", "12000"}, {},
        seen);
  });
  // The watcher prints the foreground window's class as soon as it runs.
  ASSERT_TRUE(E2e::wait_until("the foreground watcher to start", std::chrono::seconds(30),
                              [&] { return fs::exists(seen) && fs::file_size(seen) > 0; }));
  Run_options options{.env = {{"WRENQUILL_TEST_NOTICE_MS", "1500"}}};
  EXPECT_EQ(dir.run("wrenquill://debug/session/activate", options).exit_code, 0);
  EXPECT_EQ(dir.run("wrenquill://no_such_command", options).exit_code, 1);
  watch.wait();
  std::system("xdotool search --name Notepad windowkill >/dev/null 2>&1");
  editor.wait();
  EXPECT_EQ(E2e::read_file(seen), "Notepad\r\n");
}

}  // namespace
