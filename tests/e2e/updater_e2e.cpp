// Scenarios of the update and install commands: the exact command line the updater gets, that the
// main application is asked to close before it starts and that the command waits for its end, and
// the payloads that start nothing.
#include <sys/stat.h>

#include <sstream>

#include "e2e/harness.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;

class Scenario_updater : public E2e::Scenario {
 protected:
  // Puts a recording updater into the application directory: the Windows helper under Wine, a
  // shell script on the host (which sees the words after the first, as a script's $0 is its path).
  void add_recording_updater(const App_dir& dir) const {
    if (is_windows()) {
      dir.add_windows_helper("wq_updater_rec.exe", "wq_updater.exe");
      return;
    }
    // The host script keeps the .exe name because the program looks for wq_updater.exe there too,
    // as the notice about a missing updater shows.
    fs::path script = dir.file("wq_updater.exe");
    // Lines are appended, one "arg" line per word, and "done" comes only after the sleep. A
    // command that did not wait for the updater would leave a record without that last line.
    E2e::write_file(script,
                    "#!/bin/sh\n"
                    "for a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$WQ_UPDATER_RECORD\"; done\n"
                    "sleep 0.5; echo done >> \"$WQ_UPDATER_RECORD\"\n");
    // Replaces the permissions of the new file with read, write and execute for the owner; without
    // the execute bit the script could not be started directly.
    fs::permissions(script, fs::perms::owner_all);
  }

  fs::path record(const App_dir& dir) const { return dir.scratch() / "updater.txt"; }

  // Takes env by value, so the variables of a case are kept and the recorder's own are added to
  // the copy.
  Run_options recording(const App_dir& dir, std::vector<std::pair<std::string, std::string>> env = {}) const {
    std::string record_path = is_windows() ? E2e::windows_path(record(dir)) : record(dir).string();
    env.push_back({"WQ_UPDATER_RECORD", record_path});
    // Meant for the Windows helper; the shell script does not read it and has its own fixed sleep
    // of half a second.
    env.push_back({"WQ_UPDATER_DELAY_MS", "500"});
    return Run_options{.env = env};
  }

  std::vector<std::string> recorded(const App_dir& dir) const {
    std::vector<std::string> lines;
    std::istringstream in(E2e::read_file(record(dir)));
    // The newline after the last line adds no empty element, so a record ending in "done\n" gives
    // "done" as its last entry.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};
WQ_E2E_TARGETS(Scenario_updater);

struct Command_case {
  const char* link;
  std::vector<std::pair<std::string, std::string>> env;
  std::string expected_raw;  // "{app}" stands for the application directory
  // The whole command line split into words, the first included, with the quotes gone; on the host
  // the test skips element 0.
  std::vector<std::string> expected_args;
};

// Replaces each "{app}", which is 5 characters long: "{app}Wrenquill.exe" with "/tmp/d/" gives
// "/tmp/d/Wrenquill.exe". The search restarts at the beginning after a replacement, so app must
// not contain "{app}" itself.
std::string with_app_dir(std::string text, const std::string& app) {
  for (size_t at; (at = text.find("{app}")) != std::string::npos;) text.replace(at, 5, app);
  return text;
}

TEST_P(Scenario_updater, UpdaterGetsExactlyItsCommandLineAfterTheMainApplicationClosed) {
  const std::pair<std::string, std::string> test_server{"WRENQUILL_UPDATE_BASE_URL", "https://test.example/update/"};
  // The update URL is the base, the payload as written and "/update.xml". A slash at the end of
  // the payload is therefore kept: "1.2/" gives "update/1.2//update.xml". Install commands carry
  // no URL, so those cases set no base.
  const Command_case cases[] = {
      {"wrenquill://update/beta",
       {test_server},
       "-force -kill_target -url https://test.example/update/beta/update.xml",
       {"-force", "-kill_target", "-url", "https://test.example/update/beta/update.xml"}},
      {"wrenquill://update/1.2/",
       {test_server},
       "-force -kill_target -url https://test.example/update/1.2//update.xml",
       {"-force", "-kill_target", "-url", "https://test.example/update/1.2//update.xml"}},
      {"wrenquill://update/a/b~c_d-e",
       {test_server},
       "-force -kill_target -url https://test.example/update/a/b~c_d-e/update.xml",
       {"-force", "-kill_target", "-url", "https://test.example/update/a/b~c_d-e/update.xml"}},
      {"wrenquill://install/2",
       {},
       "-restart \"{app}Wrenquill.exe\" -install 2",
       {"-restart", "{app}Wrenquill.exe", "-install", "2"}},
      {"wrenquill://install/pro.edition_2-x",
       {},
       "-restart \"{app}Wrenquill.exe\" -install pro.edition_2-x",
       {"-restart", "{app}Wrenquill.exe", "-install", "pro.edition_2-x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    App_dir dir(target());
    add_recording_updater(dir);
    // Ends with the separator because the expected texts put the file name directly after "{app}".
    std::string app = is_windows() ? E2e::windows_path(dir.path()) + "\\" : dir.path().string() + "/";
    std::unique_ptr<Main_app_stub> stub;
    // Must exist before the run, so that the program finds a main application it can ask to close.
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
    auto result = dir.run(c.link, recording(dir, c.env));
    ASSERT_EQ(result.exit_code, 0);

    std::vector<std::string> expected;
    if (is_windows()) {
      expected.push_back("raw " + with_app_dir(c.expected_raw, app));
      expected.push_back("argc " + std::to_string(c.expected_args.size()));
    }
    // On the host the first word is lost as the script's $0, so the record of an update begins
    // with "arg -kill_target", not "arg -force".
    for (size_t i = is_windows() ? 0 : 1; i < c.expected_args.size(); ++i) {
      expected.push_back("arg " + with_app_dir(c.expected_args[i], app));
    }
    // Recorded by the helper itself: the main window was already gone when the updater looked for
    // it.
    if (is_windows()) expected.push_back("main_window absent");
    expected.push_back("done");  // written after a delay: the command waited for the updater
    EXPECT_EQ(recorded(dir), expected);
    if (is_windows()) {
      // Closed before the updater started; afterwards no window is left to notify.
      EXPECT_EQ(stub->messages(), std::vector<std::string>{"WM_CLOSE"});
    } else {
      EXPECT_EQ(result.notice, "Successfully applied");
    }
  }
}

TEST_P(Scenario_updater, UnusableBaseUrlFromTheEnvironmentFallsBackToTheBuiltInOne) {
  // Each URL departs in one way from the form accepted above: http instead of https, a path other
  // than /update/, or a space in the host. The second member is the text that must not show up in
  // the record.
  const std::pair<const char*, const char*> cases[] = {
      {"http://plain.test/update/", "plain.test"},
      {"https://other.test/other/", "other.test"},
      {"https://a b.test/update/", "b.test"},
  };
  for (const auto& [url, host] : cases) {
    SCOPED_TRACE(url);
    App_dir dir(target());
    add_recording_updater(dir);
    ASSERT_EQ(dir.run("wrenquill://update/beta", recording(dir, {{"WRENQUILL_UPDATE_BASE_URL", url}})).exit_code, 0);
    std::string text = E2e::read_file(record(dir));
    // Checks only the scheme and the end of the address, so the test does not depend on which host
    // is built in.
    EXPECT_NE(text.find("arg https://"), std::string::npos) << text;
    EXPECT_NE(text.find("/update/beta/update.xml\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(host), std::string::npos) << text;
  }
}

// Links that start no updater: an empty payload (nothing to change), a payload that could escape
// its word or the update folder, and a missing updater (both refused before the main application
// is asked to close, so it stays up).
TEST_P(Scenario_updater, LinksThatStartNoUpdater) {
  enum Outcome { done_at_once, refused, updater_missing };
  struct Case {
    const char* link;
    bool updater_present;
    Outcome outcome;
  };
  // The refused payloads hold spaces, quotes, tabs, "..", backslashes or URL punctuation, or would
  // read as a switch or a path. A hyphen is refused only at the start of an install payload:
  // "pro.edition_2-x" is accepted above, "-kill_target" is not.
  const Case cases[] = {
      {"wrenquill://update", true, done_at_once},
      {"wrenquill://update/", true, done_at_once},
      {"wrenquill://install/", true, done_at_once},
      {"wrenquill://update/a b", true, refused},
      {"wrenquill://update/a\"b", true, refused},
      {"wrenquill://update/a\tb", true, refused},
      {"wrenquill://update/../beta", true, refused},
      {"wrenquill://update/beta/..", true, refused},
      {"wrenquill://update/a\\b", true, refused},
      {"wrenquill://update/a?b", true, refused},
      {"wrenquill://update/a#b", true, refused},
      {"wrenquill://update/a%2e%2e", true, refused},
      {"wrenquill://update/u@host", true, refused},
      {"wrenquill://install/a b", true, refused},
      {"wrenquill://install/a\"b", true, refused},
      {"wrenquill://install/x\ty", true, refused},
      {"wrenquill://install/-kill_target", true, refused},
      {"wrenquill://install/\\\\host\\share\\setup.exe", true, refused},
      {"wrenquill://install/file:///c:/x.exe", true, refused},
      {"wrenquill://install//tmp/x", true, refused},
      {"wrenquill://install/pro\\edition", true, refused},
      {"wrenquill://update/beta", false, updater_missing},
      {"wrenquill://install/2", false, updater_missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    App_dir dir(target());
    if (c.updater_present) add_recording_updater(dir);
    std::unique_ptr<Main_app_stub> stub;
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
    Run_options options = recording(dir);
    options.env.emplace_back("WRENQUILL_TEST_NOTICE_MS", "100");
    auto result = dir.run(c.link, options);
    EXPECT_EQ(result.exit_code, c.outcome == done_at_once ? 0 : 1);
    // The updater creates this file with its first output, so a missing file means it was not
    // started.
    EXPECT_FALSE(fs::exists(record(dir)));
    if (is_windows()) {
      EXPECT_EQ(stub->messages(), std::vector<std::string>{});  // neither notified nor asked to close
    } else if (c.outcome == updater_missing) {
      EXPECT_EQ(result.notice, "Not applied: The updater wq_updater.exe is missing from " + dir.path().string() + ".");
    } else {
      // rfind with position 0 matches only at the start, which makes this a prefix test; the
      // reason after the prefix may differ from link to link.
      EXPECT_EQ(result.notice.rfind(c.outcome == refused ? "Not applied: " : "Nothing to change: ", 0), 0u)
          << result.notice;
    }
  }
}

TEST_P(Scenario_updater, LogNamesTheUpdaterAndItsCommandLine) {
  App_dir dir(target());
  add_recording_updater(dir);
  E2e::write_file(dir.file("trace_token.txt"), "");
  ASSERT_EQ(dir.run("wrenquill://install/7", recording(dir)).exit_code, 0);
  std::string sep = is_windows() ? "\\" : "/";
  std::string app = is_windows() ? E2e::windows_path(dir.path()) : dir.path().string();
  // Here app has no separator at its end, so sep is added by hand. The text starts at the tab
  // before the level; whatever the log puts ahead of it on the line is left unchecked, hence the
  // search below instead of a comparison.
  std::string expected = "\tINF\t[handle_install]  Executing " + app + sep + "wq_updater.exe -restart \"" + app + sep +
                         "Wrenquill.exe\" -install 7\r\n";
  std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
  EXPECT_NE(log.find(expected), std::string::npos) << log;
}

}  // namespace
