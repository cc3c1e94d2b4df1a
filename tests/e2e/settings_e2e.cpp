// Scenarios of the client settings: what the baseline command leaves in "kv_store.db" (including
// the settings carried over from "snippets.db" of the working directory), and the multiuser
// command with its friendly-name dialog driven like a user would under Wine.
#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/sqlite_rows.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;
using Test_support::base64_encode;
using Test_support::Rows;

class Scenario_settings : public E2e::Scenario {
 protected:
  // Runs a command; returns whether it was applied (notice on the host, notification under Wine).
  bool applied(const App_dir& dir, const std::string& command_line, const Run_options& options = {}) {
    std::unique_ptr<Main_app_stub> stub;
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
    Run_options quick = options;
    quick.env.emplace_back("WRENQUILL_TEST_NOTICE_MS", "100");
    auto result = dir.run(command_line, quick);
    if (is_windows()) {
      bool notified = stub->messages() == std::vector<std::string>{"notify 0 -1"};
      if (notified) {
        EXPECT_EQ(result.exit_code, 0);
      }
      return notified;
    }
    EXPECT_EQ(result.exit_code, E2e::expected_exit_code(result)) << result.notice;
    return result.notice == "Successfully applied";
  }
};
WQ_E2E_TARGETS(Scenario_settings);

Rows kv_rows(const App_dir& dir) {
  if (!fs::exists(dir.file("kv_store.db"))) return {};
  return Test_support::query_rows(dir.file("kv_store.db"), "SELECT key, hex(value) FROM key_value_store ORDER BY key");
}

std::string baseline_link(const std::string& json) { return "wrenquill://baseline/configure/" + base64_encode(json); }

TEST_P(Scenario_settings, BaselineWritesTheStatisticsClientKeys) {
  struct Case {
    const char* json;
    bool applied;
    Rows rows;
  };
  const Case cases[] = {
      {R"({"path":"\\\\srv\\sync","frequency":3600.9,"stats_path":"C:\\s\u00e4"})",
       true,
       {{"baseline_client.frequency", "100E0000"},
        {"baseline_client.statistics_path", "43003A005C007300E400"},
        {"baseline_client.sync_path", "5C005C007300720076005C00730079006E006300"}}},
      {R"({"path":"p","frequency":true})",
       true,
       {{"baseline_client.frequency", "01000000"}, {"baseline_client.sync_path", "7000"}}},
      {R"({"path":"p"})", true, {{"baseline_client.frequency", "201C0000"}, {"baseline_client.sync_path", "7000"}}},
      {R"({"path":"p","frequency":"often"})", false, {}},  // a bad field anywhere writes nothing
      {R"({"path":""})", false, {}},
      {R"([1,2])", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    App_dir dir(target());
    EXPECT_EQ(applied(dir, baseline_link(c.json)), c.applied);
    EXPECT_EQ(kv_rows(dir), c.rows);
  }
  App_dir dir(target());
  EXPECT_FALSE(applied(dir, "wrenquill://baseline/Configure/" + base64_encode(R"({"path":"p"})")));
  EXPECT_FALSE(fs::exists(dir.file("kv_store.db")));
}

TEST_P(Scenario_settings, BaselineKeepsAnEarlierStatisticsPathAndCarriesSnippetsSettingsOnce) {
  App_dir dir(target());
  fs::path work = dir.scratch() / "work";
  fs::create_directories(work);
  Test_support::run_sql(work / "snippets.db",
                        "PRAGMA encoding = 'UTF-16le';"
                        "CREATE TABLE key_value_store (key TEXT PRIMARY KEY, value BLOB);"
                        "INSERT INTO key_value_store VALUES ('editor.theme', x'6400'),"
                        "  ('baseline_client.statistics_path', x'6F006C006400');");
  // One stand-in main application for both runs: it counts the notifications.
  std::unique_ptr<Main_app_stub> stub;
  if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
  auto run = [&](const std::string& json) {
    auto result = dir.run(baseline_link(json), Run_options{.working_dir = work});
    EXPECT_EQ(result.exit_code, 0);
    if (!is_windows()) {
      EXPECT_EQ(result.notice, "Successfully applied") << json;
    }
  };

  run(R"({"path":"a","frequency":5})");
  Rows expected = {{"baseline_client.frequency", "05000000"},
                   {"baseline_client.statistics_path", "6F006C006400"},
                   {"baseline_client.sync_path", "6100"},
                   {"editor.theme", "6400"}};
  EXPECT_EQ(kv_rows(dir), expected);

  Test_support::run_sql(work / "snippets.db", "INSERT INTO key_value_store VALUES ('later', x'01');");
  run(R"({"path":"a","stats_path":""})");  // the same path: nothing is asked
  expected[0][1] = "201C0000";
  EXPECT_EQ(kv_rows(dir), expected);
  if (is_windows()) {
    EXPECT_EQ(stub->messages(), (std::vector<std::string>{"notify 0 -1", "notify 0 -1"}));
  }
}

// A link that moves a stored synchronisation path elsewhere (here to a share) asks first: without a
// terminal nobody can be asked and nothing changes; "no" keeps the stored path, "yes" moves it.
TEST_P(Scenario_settings, BaselineAsksBeforeMovingAStoredPath) {
  if (is_windows()) GTEST_SKIP() << "the question's dialog is driven in the question scenarios";
  const std::string to_share = baseline_link(R"({"path":"\\\\host\\share","frequency":5})");
  const struct {
    E2e::Answer answer;
    int exit_code;
    std::string sync_path;
  } cases[] = {
      {E2e::Answer::none, 2, "6100"},
      {E2e::Answer::keep, 2, "6100"},
      {E2e::Answer::go_ahead, 0, "5C005C0068006F00730074005C0073006800610072006500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit_code);
    App_dir dir(target());
    ASSERT_TRUE(applied(dir, baseline_link(R"({"path":"a","frequency":5})")));  // a first configuration
    auto result = dir.run(to_share, {.answer = c.answer});
    EXPECT_EQ(result.exit_code, c.exit_code) << result.notice;
    Rows expected = {{"baseline_client.frequency", "05000000"}, {"baseline_client.sync_path", c.sync_path}};
    EXPECT_EQ(kv_rows(dir), expected);
    if (c.answer != E2e::Answer::none) {
      EXPECT_NE(result.terminal.find("\\\\host\\share"), std::string::npos) << result.terminal;
    }
  }
}

std::string multiuser_link(const std::string& json) { return "wrenquill://multiuser/" + base64_encode(json); }

TEST_P(Scenario_settings, MultiuserRefusalLeavesTheFileByteForByte) {
  const std::string existing = "{\"api_secret\":\"old\"}\r\n\xef\xbb\xbf";
  for (const char* json : {R"({"company_id":1,"api_secret":"s","type":"t"})", R"([1])", R"({"company_id":)"}) {
    SCOPED_TRACE(json);
    App_dir dir(target());
    E2e::write_file(dir.file("multiuser.json"), existing);
    EXPECT_FALSE(applied(dir, multiuser_link(json)));
    EXPECT_EQ(E2e::read_file(dir.file("multiuser.json")), existing);
  }
}

TEST_P(Scenario_settings, MultiuserWithoutATerminalWritesTheDefaultName) {
  if (is_windows()) GTEST_SKIP() << "under Wine the dialog is shown: see MultiuserDialogUnderWine";
  App_dir dir(target());
  E2e::write_file(dir.file("multiuser.json"), R"({"old":1})");  // settings without an account
  // "+" and "/" of the base64 text arrive percent-encoded.
  std::string encoded = base64_encode(R"({"type":"team","company_id":7,"api_secret":">>>?","obfuscator":[1],"z":{}})");
  std::string link = "wrenquill://multiuser/";
  for (char c : encoded) link += c == '+' ? std::string("%2B") : c == '/' ? std::string("%2F") : std::string(1, c);
  ASSERT_NE(link.find("%2"), std::string::npos);
  EXPECT_TRUE(applied(dir, link));
  EXPECT_EQ(E2e::read_file(dir.file("multiuser.json")),
            R"({"api_secret":">>>?","company_id":7,"friendly_name":"friendly user name","obfuscator":[1],)"
            R"("type":"team","z":{}})");
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "left behind: " << entry.path();
  }
}

// --- the friendly-name dialog under Wine, driven through the X server ----------------------------

const char* const dialog_caption = "Add friendly username";

// Asks the dialog itself (rect, ok, close) through a Windows helper.
std::string probe(const App_dir& dir, const std::string& action) {
  const char* wine = std::getenv("WQ_WINE");
  fs::path output = dir.scratch() / "probe.txt";
  E2e::run_host_program({wine && *wine ? wine : "/usr/lib/wine/wine64",
                         (E2e::bin_dir(E2e::Target::win64) / "wq_dialog_probe.exe").string(), dialog_caption, action},
                        {}, output);
  std::string text = E2e::read_file(output);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Asks the dialog until it answers as expected (keys sent before reach it a moment later) or 10 s
// have passed; returns its last answer.
std::string probe_until(const App_dir& dir, const std::string& action, const std::string& expected) {
  std::string answer;
  E2e::wait_until("the dialog to answer \"" + expected + "\" to " + action, std::chrono::seconds(10),
                  [&] { return (answer = probe(dir, action)) == expected; });
  return answer;
}

TEST_P(Scenario_settings, MultiuserDialogUnderWine) {
  if (!is_windows()) GTEST_SKIP() << "the dialog exists only in the Windows build";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  App_dir dir(target());
  // The same account as the link's, so only the name is asked for (the question that comes before a
  // different account is replaced has scenarios of its own).
  const std::string existing = R"({"api_secret":"s","company_id":3})";
  E2e::write_file(dir.file("multiuser.json"), existing);
  std::string link = multiuser_link(R"({"company_id":3,"api_secret":"s","obfuscator":"o","type":"t"})");
  auto run = std::async(std::launch::async, [&] { return dir.run(link); });

  ASSERT_NO_FATAL_FAILURE(E2e::wait_for_dialog(dialog_caption));
  EXPECT_EQ(E2e::read_file(dir.file("multiuser.json")), existing);  // untouched while the user chooses

  // Centred on the monitor as computed from the window rectangle: x = width / 2 - w / 2.
  std::istringstream rect(probe(dir, "rect"));
  std::string word;
  long left, top, right, bottom, m_left, m_top, m_right, m_bottom;
  rect >> word >> left >> top >> right >> bottom >> word >> m_left >> m_top >> m_right >> m_bottom;
  ASSERT_TRUE(rect) << rect.str();
  EXPECT_EQ(left, std::max(10L, (m_right - m_left) / 2 - (right - left) / 2)) << rect.str();
  EXPECT_EQ(top, std::max(10L, (m_bottom - m_top) / 2 - (bottom - top) / 2)) << rect.str();

  fs::path artifacts = E2e::bin_dir(E2e::Target::host).parent_path() / "e2e-artifacts";
  fs::create_directories(artifacts);
  std::string display = std::getenv("DISPLAY");
  EXPECT_EQ(std::system(
                ("import -window root -display " + display + " '" + (artifacts / "multiuser_dialog.png").string() + "'")
                    .c_str()),
            0);

  EXPECT_EQ(probe(dir, "ok"), "ok disabled");
  E2e::xdotool("key Return");
  E2e::xdotool("key Escape");
  E2e::xdotool("key alt+F4");
  EXPECT_EQ(probe(dir, "close"), "sent");
  // The dialog handles keys in the order they were sent: once the "x" typed after them shows in the
  // field, it has handled the ones before.
  E2e::xdotool("type x");
  EXPECT_EQ(probe_until(dir, "ok", "ok enabled"), "ok enabled");
  EXPECT_TRUE(E2e::window_shown(dialog_caption)) << "only OK may end the dialog";
  E2e::xdotool("key BackSpace");
  EXPECT_EQ(probe_until(dir, "ok", "ok disabled"), "ok disabled");
  E2e::xdotool("key Return");  // OK is disabled: the dialog stays
  E2e::xdotool("type x");
  EXPECT_EQ(probe_until(dir, "ok", "ok enabled"), "ok enabled");
  EXPECT_TRUE(E2e::window_shown(dialog_caption)) << "Return with OK disabled ended the dialog";
  E2e::xdotool("key BackSpace");
  EXPECT_EQ(probe_until(dir, "ok", "ok disabled"), "ok disabled");

  EXPECT_EQ(probe(dir, "chars:7A,6F,EB,20,F8,64,65,67,E5,72,64,20,540D"), "entered");  // "zoë ødegård 名"
  EXPECT_EQ(probe(dir, "ok"), "ok enabled");
  E2e::xdotool("key Return");
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(run.get().exit_code, 0);
  EXPECT_EQ(E2e::read_file(dir.file("multiuser.json")),
            "{\"api_secret\":\"s\",\"company_id\":3,\"friendly_name\":\"zo\xc3\xab \xc3\xb8"
            "deg\xc3\xa5rd \xe5\x90\x8d\","
            "\"obfuscator\":\"o\",\"type\":\"t\"}");
}

// A program folder named outside the ANSI code page (a user name such as "Paweł" on a Western
// European Windows): the crash dump and the team settings land in that folder.
TEST_P(Scenario_settings, ProgramFolderOutsideTheAnsiCodePage) {
  if (!is_windows()) GTEST_SKIP() << "the host's narrow paths are UTF-8";
  App_dir dir(target(), "Pawe\xc5\x82 \xd0\x96");  // "Paweł Ж"
  {
    Main_app_stub stub(dir);
    Run_options options{.env = {{"WRENQUILL_TEST_NOTICE_MS", "100"}}};
    EXPECT_EQ(dir.run("wrenquill://debug/dumpfile", options).exit_code, 0);
  }
  ASSERT_TRUE(fs::is_directory(dir.file("crashdumps")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("crashdumps")), fs::directory_iterator()), 1);
  // The dump opens its folder in a window of the shell, which shows up after the link has ended
  // and takes the focus: closed first, so that the keys below reach the dialog.
  ASSERT_TRUE(E2e::window_appears("^crashdumps$")) << E2e::window_names();
  std::system("xdotool search --name '^crashdumps$' windowkill >/dev/null 2>&1");

  std::string link = multiuser_link(R"({"company_id":3,"api_secret":"s","obfuscator":"o","type":"t"})");
  auto run = std::async(std::launch::async, [&] { return dir.run(link); });
  ASSERT_NO_FATAL_FAILURE(E2e::wait_for_dialog(dialog_caption));
  E2e::xdotool("type x");
  E2e::xdotool("key Return");
  ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(run.get().exit_code, 0);
  EXPECT_EQ(E2e::read_file(dir.file("multiuser.json")),
            R"({"api_secret":"s","company_id":3,"friendly_name":"x","obfuscator":"o","type":"t"})");
}

}  // namespace
