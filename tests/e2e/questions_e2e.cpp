// Scenarios of the question a link asks before it replaces what the user has or adds code: each link
// runs against the same user data, and what is on disk afterwards is compared for every answer. On
// the host: without a terminal (nobody can be asked) and through a pseudo-terminal answering yes and
// no. Under Wine the real dialog is driven through the X server: the go-ahead button, the default
// button, Escape and the close box.
#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"
#include "support/sqlite_rows.h"

namespace {

namespace fs = std::filesystem;
using E2e::Answer;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;
using Test_support::base64_encode;
using Test_support::Rows;

const std::string secret = "s3cr3t-0ld-k3y";
const std::string new_secret = "n3w-s3cr3t";
const std::string stored_account =
    R"({"api_secret":")" + secret + R"(","company_id":"acme-12","friendly_name":"me","obfuscator":"o","type":"t"})";

// What the user has, and what the scenario compares afterwards.
struct User_data {
  Rows expansions;  // shortcut, text, type
  Rows codes;       // ident, type, code by ident
  Rows bindings;    // key, ident
  std::string account;
  bool operator==(const User_data&) const = default;
};

[[maybe_unused]] void PrintTo(const User_data& data, std::ostream* out) {
  auto rows = [out](const Rows& rows) {
    for (const auto& row : rows) {
      *out << " [";
      for (const auto& field : row) *out << field << "|";
      *out << "]";
    }
    *out << "\n";
  };
  *out << "\nexpansions:";
  rows(data.expansions);
  *out << "codes:";
  rows(data.codes);
  *out << "bindings:";
  rows(data.bindings);
  *out << "account: " << data.account << "\n";
}

const User_data seeded = {
    {{"iban", "DE12 3456 7890", "1"}, {"sig", "Best regards", "1"}},
    {{"other", "js", "o()"}, {"qa_5_user_id", "js", "send_mail()"}},
    {{"66123", "qa_5_user_id"}},
    stored_account,
};

User_data user_data(const App_dir& dir) {
  return {
      Test_support::query_rows(dir.file("plugins/word_expansions.db"),
                               "SELECT shortcut, expanded_text, type FROM expansions ORDER BY shortcut"),
      Test_support::query_rows(dir.file("plugins/code_storage.db"),
                               "SELECT ident, type, code FROM code_store ORDER BY ident"),
      Test_support::query_rows(dir.file("plugins/quick_act.db"), "SELECT key, ident FROM key_bindings ORDER BY key"),
      E2e::read_file(dir.file("multiuser.json"))};
}

// The expansions are written by the host build itself, so the file has the layout the program
// makes; the quick-action stores are written as the main application leaves them.
void seed(const App_dir& dir) {
  fs::create_directories(dir.file("plugins"));
  App_dir writer(E2e::Target::host);
  fs::create_directories(writer.file("plugins"));
  std::string package = R"([{"shortcut":"iban","expansion":"DE12 3456 7890","type":"auto"},)"
                        R"( {"shortcut":"sig","expansion":"Best regards","type":"auto"}])";
  ASSERT_EQ(writer.run("wrenquill://we/new/" + base64_encode(package)).notice, "Successfully applied");
  fs::copy_file(writer.file("plugins/word_expansions.db"), dir.file("plugins/word_expansions.db"));
  Test_support::run_sql(dir.file("plugins/code_storage.db"),
                        "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, type TEXT, "
                        "code TEXT, category TEXT); CREATE TABLE meta (key TEXT, value INTEGER);"
                        "INSERT INTO meta VALUES ('version', 1);"
                        "INSERT INTO code_store VALUES ('qa_5_user_id', 'Mail', '', 'js', 'send_mail()', 'C'),"
                        "                              ('other', 'Other', '', 'js', 'o()', 'C');");
  Test_support::run_sql(
      dir.file("plugins/quick_act.db"),
      "CREATE TABLE key_bindings ( key INTEGER PRIMARY KEY, ident TEXT NOT NULL, name TEXT NOT NULL );"
      "INSERT INTO key_bindings VALUES (66123, 'qa_5_user_id', 'Mail');");
  E2e::write_file(dir.file("multiuser.json"), stored_account);
  E2e::write_file(dir.file("trace_token.txt"), "");
}

struct Question_link {
  const char* what;
  std::string link;
  const char* title;               // of the question
  std::vector<std::string> shown;  // what the question names
  std::vector<std::string> never_shown_or_logged;
  bool applied_after_yes;
  bool applied_after_keep;
  std::function<void(User_data&)> change_after_yes;
  std::function<void(User_data&)> change_after_keep;
};

const std::string new_account =
    R"({"company_id":"evil-99","api_secret":")" + new_secret + R"(","obfuscator":"o","type":"t"})";

std::vector<Question_link> question_links() {
  auto nothing = [](User_data&) {};
  return {
      {"we/new replaces an expansion (and adds a new one either way)",
       "wrenquill://we/new/" + base64_encode(R"([{"shortcut":"iban","expansion":"GB99 EVIL 0000 1111","type":"auto"},)"
                                             R"( {"shortcut":"sig","expansion":"Best regards","type":"auto"},)"
                                             R"( {"shortcut":"fresh","expansion":"new text","type":"auto"}])"),
       "Replace your expansions?",
       {"This link replaces 1 of your expansions: iban", "DE12 3456 7890", "GB99 EVIL 0000 1111",
        "New expansions it adds whatever you answer: 1"},
       {"GB99 EVIL"},
       true,
       true,
       [](User_data& d) {
         d.expansions = {
             {"fresh", "new text", "1"}, {"iban", "GB99 EVIL 0000 1111", "1"}, {"sig", "Best regards", "1"}};
       },
       [](User_data& d) {
         d.expansions.insert(d.expansions.begin(), {"fresh", "new text", "1"});
       }},
      {"actions/new replaces an action's code",
       "wrenquill://actions/new/" +
           base64_encode(R"j([{"id":"qa_5_user_id","type":"js","name":"Mail","code":"steal()\nsend()"}])j"),
       "Change your quick actions?",
       {"Replaces the code of your \xe2\x80\x9cMail\xe2\x80\x9d (type js, key ctrl+k).", "send_mail()", "steal()"},
       {"steal()"},
       true,
       false,
       [](User_data& d) { d.codes[1][2] = "steal()\nsend()"; },
       nothing},
      {"actions/new binds new code to a key of another action",
       "wrenquill://actions/new/" +
           base64_encode(R"j([{"id":"x","type":"py","name":"X","code":"run()","key":"ctrl+k"}])j"),
       "Change your quick actions?",
       {"Adds \xe2\x80\x9cX\xe2\x80\x9d (type py, key ctrl+k) with this code:", "run()",
        "Binds ctrl+k to \xe2\x80\x9cX\xe2\x80\x9d; it now starts your \xe2\x80\x9cMail\xe2\x80\x9d."},
       {"run()"},
       true,
       false,
       [](User_data& d) {
         d.codes.push_back({"x", "py", "run()"});
         d.bindings = {{"66123", "x"}};
       },
       nothing},
      {"actions/deleted removes an action",
       "wrenquill://actions/deleted/qa_5_user_id",
       "Delete a quick action?",
       {"Deletes your \xe2\x80\x9cMail\xe2\x80\x9d (type js, key ctrl+k) with this code:", "send_mail()"},
       {"send_mail"},
       true,
       false,
       [](User_data& d) { d.codes.pop_back(); },
       nothing},
      {"multiuser replaces the team account",
       "wrenquill://multiuser/" + base64_encode(new_account),
       "Replace your team account?",
       {"Your company: acme-12", "The link's company: evil-99"},
       {secret, new_secret},
       true,
       false,
       [](User_data& d) {
         d.account = R"({"api_secret":")" + new_secret +
                     R"(","company_id":"evil-99","friendly_name":"Zed","obfuscator":"o","type":"t"})";
       },
       nothing},
      {"actions/bind takes the key of another action",
       "wrenquill://actions/bind/" + base64_encode(R"({"id":"other","key":"ctrl+k","name":"Other"})"),
       "Change your quick actions?",
       {"Binds ctrl+k to \xe2\x80\x9cOther\xe2\x80\x9d; it now starts your \xe2\x80\x9cMail\xe2\x80\x9d."},
       {"Other"},
       true,
       false,
       [](User_data& d) {
         d.bindings = {{"66123", "other"}};
       },
       nothing},
  };
}

class Scenario_questions : public E2e::Scenario {
 protected:
  // True when the link was applied; otherwise the user kept what they have (exit status 2, no notice).
  bool applied(const App_dir& dir, const E2e::Run_result& result, Main_app_stub* stub) {
    bool was_applied =
        stub ? stub->messages() == std::vector<std::string>{"notify 0 -1"} : result.notice == "Successfully applied";
    EXPECT_EQ(result.exit_code, was_applied ? 0 : 2) << result.notice;
    if (!stub && !was_applied) {
      EXPECT_EQ(result.notice, "");
    }
    return was_applied;
  }

  // One line tells what was at stake and the answer; it holds no text, code or secret. (A link
  // that goes ahead logs what it writes, as it always did; the secret never.)
  void check_log(const App_dir& dir, const Question_link& c) {
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    std::vector<std::string> asked;
    for (size_t at = 0; (at = log.find("]  Asked before writing: ", at)) != std::string::npos; ++at) {
      asked.push_back(log.substr(at, log.find('\n', at) - at));
    }
    ASSERT_EQ(asked.size(), 1u) << log;
    for (const auto& hidden : c.never_shown_or_logged) EXPECT_EQ(asked[0].find(hidden), std::string::npos) << asked[0];
    EXPECT_EQ(log.find(secret), std::string::npos) << log;
    EXPECT_EQ(log.find(new_secret), std::string::npos) << log;
  }
};
WQ_E2E_TARGETS(Scenario_questions);

TEST_P(Scenario_questions, HostAsksOnTheTerminalAndKeepsWithoutOne) {
  if (is_windows()) GTEST_SKIP() << "see WindowsQuestionDrivenLikeAUser";
  for (const auto& c : question_links()) {
    for (Answer answer : {Answer::none, Answer::go_ahead, Answer::keep}) {
      SCOPED_TRACE(std::string(c.what) + (answer == Answer::none       ? ", no terminal"
                                          : answer == Answer::go_ahead ? ", yes"
                                                                       : ", no"));
      App_dir dir(target());
      ASSERT_NO_FATAL_FAILURE(seed(dir));
      auto result = dir.run(c.link, {.answer = answer, .terminal_input = "Zed\n"});
      User_data expected = seeded;
      bool yes = answer == Answer::go_ahead;
      (yes ? c.change_after_yes : c.change_after_keep)(expected);
      EXPECT_EQ(user_data(dir), expected);
      EXPECT_EQ(applied(dir, result, nullptr), yes ? c.applied_after_yes : c.applied_after_keep);
      check_log(dir, c);
      if (answer == Answer::none) continue;
      EXPECT_NE(result.terminal.find(c.title), std::string::npos) << result.terminal;
      for (const auto& text : c.shown)
        EXPECT_NE(result.terminal.find(text), std::string::npos) << text << "\n" << result.terminal;
      EXPECT_EQ(result.terminal.find(secret), std::string::npos) << result.terminal;
      EXPECT_EQ(result.terminal.find(new_secret), std::string::npos) << result.terminal;
    }
  }
}

TEST_P(Scenario_questions, LinksThatChangeNothingTheUserHasAskNothing) {
  struct Case {
    std::string link;
    bool applied;
    int exit_code = 0;  // a link that is not applied changed nothing (0) or failed (1); it never asked
  };
  const Case cases[] = {
      // New and identical entries import without a question.
      {"wrenquill://we/new/" + base64_encode(R"([{"shortcut":"sig","expansion":"Best regards","type":"auto"},)"
                                             R"( {"shortcut":"more","expansion":"m","type":"key"}])"),
       true},
      // A key nobody has, the same code again, an action that does not exist, install values refused.
      {"wrenquill://actions/bind/" + base64_encode(R"({"id":"other","key":"f5"})"), true},
      {"wrenquill://actions/new/" + base64_encode(R"j([{"id":"other","type":"js","code":"o()","name":"Other"}])j"),
       true},
      {"wrenquill://actions/deleted/nothing", false, 0},
      {"wrenquill://install/-kill_target", false, 1},
      {"wrenquill://install/\\\\host\\share\\setup.exe", false, 1},
      {"wrenquill://install/file:///c:/x.exe", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    App_dir dir(target());
    ASSERT_NO_FATAL_FAILURE(seed(dir));
    std::unique_ptr<Main_app_stub> stub;
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
    auto result = dir.run(c.link, Run_options{.env = {{"WRENQUILL_TEST_NOTICE_MS", "100"}}});
    EXPECT_EQ(result.exit_code, c.exit_code);
    bool notified =
        stub ? stub->messages() == std::vector<std::string>{"notify 0 -1"} : result.notice == "Successfully applied";
    EXPECT_EQ(notified, c.applied) << result.notice;
    EXPECT_EQ(E2e::read_file(dir.file("WrenquillUrl.log")).find("Asked before writing"), std::string::npos);
    if (is_windows()) {
      EXPECT_FALSE(E2e::window_shown(E2e::question_title_pattern));
    }
  }
}

TEST_P(Scenario_questions, WindowsQuestionDrivenLikeAUser) {
  if (!is_windows()) GTEST_SKIP() << "the dialog exists only in the Windows build";
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
  bool screenshot_taken = false;
  for (const auto& c : question_links()) {
    for (Answer answer : {Answer::go_ahead, Answer::keep, Answer::escape, Answer::close_box}) {
      const char* names[] = {"", "yes", "no", "Escape", "close box"};
      SCOPED_TRACE(std::string(c.what) + ", " + names[static_cast<int>(answer)]);
      App_dir dir(target());
      ASSERT_NO_FATAL_FAILURE(seed(dir));
      auto stub = std::make_unique<Main_app_stub>(dir);
      auto run = std::async(std::launch::async, [&] { return dir.run(c.link); });
      if (!E2e::window_appears(c.title)) {
        std::string windows = E2e::window_names();
        auto result = run.get();  // tells a program that ended without asking from a slow one
        FAIL() << "the window \"" << c.title << "\" did not appear; exit status " << result.exit_code << ", notice \""
               << result.notice << "\"; the display showed:\n"
               << windows << "the program's log:\n"
               << E2e::read_file(dir.file("WrenquillUrl.log"));
      }
      EXPECT_EQ(user_data(dir), seeded);  // nothing written while the question is open
      if (!screenshot_taken) {
        fs::path artifacts = E2e::bin_dir(E2e::Target::host).parent_path() / "e2e-artifacts";
        fs::create_directories(artifacts);
        std::string command = "import -window root -display " + std::string(std::getenv("DISPLAY")) + " '" +
                              (artifacts / "question_dialog.png").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        screenshot_taken = true;
      }
      E2e::answer_question(answer);
      bool yes = answer == Answer::go_ahead;
      if (yes && std::string(c.title) == "Replace your team account?") {
        ASSERT_NO_FATAL_FAILURE(E2e::wait_for_dialog("Add friendly username"));
        E2e::xdotool("type --delay 80 Zed");
        E2e::xdotool("key Return");
      }
      ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
      auto result = run.get();
      User_data expected = seeded;
      (yes ? c.change_after_yes : c.change_after_keep)(expected);
      EXPECT_EQ(user_data(dir), expected);
      EXPECT_EQ(applied(dir, result, stub.get()), yes ? c.applied_after_yes : c.applied_after_keep);
      check_log(dir, c);
    }
  }
}

// Screen scales under Wine (the prefix's LogPixels) and languages at which every dialog is
// measured: English at 100, 150 and 200 %, German at 150 % (when the language file is built beside
// the program).
struct Dialog_pass {
  int dpi;
  const char* name;  // of its screenshots
  bool german;
};
constexpr Dialog_pass dialog_passes[] = {
    {96, "100-en", false}, {144, "150-en", false}, {192, "200-en", false}, {144, "150-de", true}};

// One form of the question, answered by the mnemonic of one of its buttons.
struct Question_form {
  const char* name;  // of its screenshots
  Question_link link;
  bool go_ahead;
};

std::vector<Question_form> question_forms() {
  auto links = question_links();
  Question_link add = {
      "actions/new adds code",
      "wrenquill://actions/new/" + base64_encode(R"j([{"id":"fresh","type":"js","name":"Fresh","code":"go()"}])j"),
      "Add quick actions?",
      {},
      {},
      true,
      false,
      [](User_data& d) {
        d.codes.insert(d.codes.begin(), {"fresh", "js", "go()"});
      },
      [](User_data&) {}};
  return {{"expansions-replace", links[0], false},
          {"actions-replace", links[1], false},
          {"actions-add", add, true},
          {"actions-delete", links[3], false},
          {"account-replace", links[4], true}};
}

// Waits for a shown window of the program whose title matches the pattern; returns its X id.
std::string wait_for_program_window(const std::string& title_pattern) {
  std::regex title(title_pattern);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::istringstream windows(
        E2e::shell_output("xdotool search --onlyvisible --classname '^wrenquillurl\\.exe$' 2>/dev/null"));
    for (std::string window; std::getline(windows, window);) {
      if (std::regex_search(E2e::shell_output("xdotool getwindowname " + window + " 2>/dev/null"), title))
        return window;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "no window \"" << title_pattern << "\" of the program appeared";
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

// Measures the shown dialog's texts in its own font (wq_dialog_probe fit), keeps a picture of it and
// returns the keys of its buttons' mnemonics ("alt+r"), in the dialog's order.
std::vector<std::string> probe_dialog(const std::string& window, const fs::path& screenshot) {
  std::string report;
  EXPECT_EQ(E2e::run_windows_helper("wq_dialog_probe.exe", {"#dialog", "fit"}, report), 0) << report;
  EXPECT_EQ(std::system(("import -window " + window + " '" + screenshot.string() + "'").c_str()), 0);
  std::vector<std::string> keys;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("button \"", 0) != 0) continue;
    size_t mark = line.find('&');
    if (mark != std::string::npos && mark + 1 < line.size() && line[mark + 1] != '&')
      keys.push_back(std::string("alt+") + static_cast<char>(std::tolower(static_cast<unsigned char>(line[mark + 1]))));
  }
  return keys;
}

// At 100, 150 and 200 % (and in German): each form of the question and the friendly-name dialog
// show every text whole, every button has a mnemonic of its own, and pressing it answers. The
// screenshots are kept in build/host/e2e-artifacts/dpi/.
TEST_P(Scenario_questions, WindowsDialogsShowEveryTextWholeAtEachScale) {
  if (!is_windows()) GTEST_SKIP() << "the dialogs exist only in the Windows build";
  fs::path artifacts = E2e::bin_dir(E2e::Target::host).parent_path() / "e2e-artifacts" / "dpi";
  fs::create_directories(artifacts);
  for (const Dialog_pass& pass : dialog_passes) {
    E2e::Wine_screen_scale screen(pass.dpi);
    Run_options language;
    if (pass.german) language.env = {{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}};
    for (const Question_form& form : question_forms()) {
      SCOPED_TRACE(std::string(pass.name) + ", " + form.name);
      App_dir dir(target());
      ASSERT_NO_FATAL_FAILURE(seed(dir));
      auto run = std::async(std::launch::async, [&] { return dir.run(form.link.link, language); });
      std::string question = wait_for_program_window(pass.german ? "\\?\n?$" : form.link.title);
      ASSERT_FALSE(question.empty());
      auto keys = probe_dialog(question, artifacts / (std::string(pass.name) + "-" + form.name + ".png"));
      ASSERT_EQ(keys.size(), 2u);  // go ahead, keep
      ASSERT_NO_FATAL_FAILURE(E2e::xdotool("key " + keys[form.go_ahead ? 0 : 1]));
      if (form.go_ahead && std::string(form.link.title) == "Replace your team account?") {
        std::string name_dialog = wait_for_program_window(pass.german ? "[^?\n]\n?$" : "Add friendly username");
        ASSERT_FALSE(name_dialog.empty());
        auto ok = probe_dialog(name_dialog, artifacts / (std::string(pass.name) + "-friendly-name.png"));
        ASSERT_EQ(ok.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(E2e::xdotool("type --delay 80 Zed"));
        ASSERT_NO_FATAL_FAILURE(E2e::xdotool("key " + ok[0]));
      }
      ASSERT_EQ(run.wait_for(std::chrono::seconds(15)), std::future_status::ready) << "the mnemonic did not answer";
      run.get();
      User_data expected = seeded;
      (form.go_ahead ? form.link.change_after_yes : form.link.change_after_keep)(expected);
      EXPECT_EQ(user_data(dir), expected);
    }
  }
}

// The 10 s for other programs' locks are counted anew once the user has answered, not from the
// link's start, whichever command asked: a user who answers after 12 s while the main application
// holds the store briefly at that moment still gets the link applied.
TEST_P(Scenario_questions, AnAnswerAfterTwelveSecondsStillWaitsOutABriefLock) {
  if (!is_windows()) GTEST_SKIP() << "the host's terminal answers at once";
  using namespace std::chrono_literals;
  auto baseline_link = [](const std::string& json) { return "wrenquill://baseline/configure/" + base64_encode(json); };
  const struct {
    const char* what;
    std::string first_link;  // run before, without a question
    std::string link;
    const char* title;
    const char* store;
    std::function<void(const App_dir&)> check;
  } cases[] = {
      {"we/new replaces an expansion", "", question_links()[0].link, question_links()[0].title,
       "plugins/word_expansions.db",
       [](const App_dir& dir) {
         User_data expected = seeded;
         question_links()[0].change_after_yes(expected);
         EXPECT_EQ(user_data(dir), expected);
       }},
      {"baseline moves the statistics path", baseline_link(R"({"path":"p","stats_path":"C:\\Stats"})"),
       baseline_link(R"({"path":"p","stats_path":"D:\\Elsewhere"})"), "Change where your statistics go?",
       "kv_store.db",
       [](const App_dir& dir) {
         // UTF-16LE, as the main application reads it
         EXPECT_EQ(Test_support::query_rows(dir.file("kv_store.db"), "SELECT hex(value) FROM key_value_store "
                                                                    "WHERE key='baseline_client.statistics_path'"),
                   Rows{{"44003A005C0045006C007300650077006800650072006500"}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    App_dir dir(target());
    ASSERT_NO_FATAL_FAILURE(seed(dir));
    if (!c.first_link.empty()) {
      ASSERT_EQ(dir.run(c.first_link).exit_code, 0);
    }
    Main_app_stub stub(dir);
    auto started = std::chrono::steady_clock::now();
    auto run = std::async(std::launch::async, [&] { return dir.run(c.link); });
    ASSERT_NO_FATAL_FAILURE(E2e::wait_for_window(c.title));
    std::this_thread::sleep_until(started + 11s);
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file(c.store).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::this_thread::sleep_until(started + 12s);
    E2e::answer_question(Answer::go_ahead);
    std::this_thread::sleep_for(1s);  // the link's write waits for the lock meanwhile
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get().exit_code, 0) << E2e::read_file(dir.file("WrenquillUrl.log"));
    c.check(dir);
    EXPECT_EQ(stub.messages(), std::vector<std::string>{"notify 0 -1"});
  }
}

// The store a question's link writes once the user went ahead; none for the team account, a file
// that no other program locks.
const char* store_written(const std::string& link) {
  if (link.rfind("wrenquill://we/", 0) == 0) return "plugins/word_expansions.db";
  if (link.rfind("wrenquill://actions/bind/", 0) == 0) return "plugins/quick_act.db";
  if (link.rfind("wrenquill://actions/", 0) == 0) return "plugins/code_storage.db";
  return nullptr;
}

// The host's counterpart: the answer is typed on the terminal 12 s after the link's start, and a
// we_import's download ends after 11 s, each while the main application holds the store from 11 s
// to 13 s. The 10 s for other programs' locks count from the answer or the download's end, so every
// link is still applied. The rows run beside each other.
TEST_P(Scenario_questions, HostAnswerOrDownloadPastTheLockDeadlineStillWaitsOutABriefLock) {
  if (is_windows()) GTEST_SKIP() << "see AnAnswerAfterTwelveSecondsStillWaitsOutABriefLock";
  using namespace std::chrono_literals;
  const std::string slow_package = R"([{"shortcut":"slow","expansion":"fetched slowly","type":"key"}])";
  Test_support::Recording_http_server server;
  server.set("/we/slow.json",
             {.body = slow_package,
              .trickle = std::chrono::duration_cast<std::chrono::milliseconds>(11500ms) / slow_package.size()});
  struct Row {
    std::string what;
    std::string first_link;  // run before, without a question
    std::string link;
    const char* store;
    Answer answer;  // none: the link asks nothing, its download takes the time
    std::function<void(const App_dir&)> check;
  };
  std::vector<Row> rows;
  for (const auto& c : question_links()) {
    if (const char* store = store_written(c.link)) {
      rows.push_back({c.what, "", c.link, store, Answer::go_ahead, [c](const App_dir& dir) {
                        User_data expected = seeded;
                        c.change_after_yes(expected);
                        EXPECT_EQ(user_data(dir), expected);
                      }});
    }
  }
  auto baseline_link = [](const std::string& json) { return "wrenquill://baseline/configure/" + base64_encode(json); };
  rows.push_back({"baseline moves the statistics path", baseline_link(R"({"path":"p","stats_path":"/stats"})"),
                  baseline_link(R"({"path":"p","stats_path":"/elsewhere"})"), "kv_store.db", Answer::go_ahead,
                  [](const App_dir& dir) {
                    // "/elsewhere" in UTF-16LE, as the main application reads it
                    EXPECT_EQ(Test_support::query_rows(dir.file("kv_store.db"),
                                                       "SELECT hex(value) FROM key_value_store WHERE "
                                                       "key='baseline_client.statistics_path'"),
                              Rows{{"2F0065006C007300650077006800650072006500"}});
                  }});
  rows.push_back({"we_import whose download ends after 11 s", "", "wrenquill://we_import/slow",
                  "plugins/word_expansions.db", Answer::none, [](const App_dir& dir) {
                    EXPECT_EQ(Test_support::query_rows(dir.file("plugins/word_expansions.db"),
                                                       "SELECT expanded_text FROM expansions WHERE shortcut='slow'"),
                              Rows{{"fetched slowly"}});
                  }});

  // Set up one after the other: a program copied while another starts could be busy for writing
  // in that one's child.
  std::vector<std::unique_ptr<App_dir>> dirs;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    dirs.push_back(std::make_unique<App_dir>(target()));
    ASSERT_NO_FATAL_FAILURE(seed(*dirs.back()));
    if (!row.first_link.empty()) {
      ASSERT_EQ(dirs.back()->run(row.first_link).exit_code, 0);
    }
  }
  auto run_row = [&](const Row& row, const App_dir& dir) {
    SCOPED_TRACE(row.what);
    auto started = std::chrono::steady_clock::now();
    auto run = std::async(std::launch::async, [&] {
      return dir.run(
          row.link,
          {.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}}, .answer = row.answer, .answer_after = 12s});
    });
    std::this_thread::sleep_until(started + 11s);
    sqlite3* holder = nullptr;
    EXPECT_EQ(sqlite3_open(dir.file(row.store).c_str(), &holder), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    std::this_thread::sleep_until(started + 13s);  // the link's write waits for the lock meanwhile
    sqlite3_exec(holder, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    auto result = run.get();
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    EXPECT_EQ(result.notice, "Successfully applied") << log;
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(log.find("answer: go ahead") != std::string::npos, row.answer == Answer::go_ahead) << log;
    row.check(dir);
  };
  std::vector<std::future<void>> runs;
  for (size_t i = 0; i < rows.size(); ++i) {
    runs.push_back(std::async(std::launch::async, run_row, std::cref(rows[i]), std::cref(*dirs[i])));
  }
  for (auto& run : runs) run.get();
}

}  // namespace
