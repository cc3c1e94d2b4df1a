// Scenarios of the actions command: what new, bind and deleted leave in the code store and in the
// key-binding store, what they log, and whether the main application is told about it.
#include <optional>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/sqlite_rows.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using Test_support::Rows;

// Adds nothing to the base fixture. Its own type gives these parameterized tests a suite name, and
// target() and is_windows() decide in each test which evidence of success is read.
class Scenario_quick_actions : public E2e::Scenario {};
WQ_E2E_TARGETS(Scenario_quick_actions);

std::string base64(const std::string& bytes) { return Test_support::base64_encode(bytes); }

// Encodes whatever text it is given, so malformed JSON such as "[] x" still arrives as valid
// base64 and fails in the parser. The case for bad base64 therefore has to spell its link out by
// hand.
std::string new_link(const std::string& json) { return "wrenquill://actions/new/" + base64(json); }
std::string bind_link(const std::string& json) { return "wrenquill://actions/bind/" + base64(json); }

// The stores as the main application left them before a deletion: two actions, one bound twice.
void seed_stores(const App_dir& dir) {
  // SQLite creates a missing database file but not its folder, so the caller must have made
  // plugins/ first. The insertion order matters as well: qa_5_user_id gets the lower rowid, and
  // the cases read this table by rowid.
  Test_support::run_sql(dir.file("plugins/code_storage.db"),
                        "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, type TEXT, "
                        "code TEXT, category TEXT); CREATE TABLE meta (key TEXT, value INTEGER);"
                        "INSERT INTO meta VALUES ('version', 1);"
                        "INSERT INTO code_store VALUES ('qa_5_user_id', 'Five', '', 'js', '5', 'C'),"
                        "                              ('other', 'Other', '', 'js', 'o', 'C');");
  // Both keys also occur in the links below: ctrl+k is stored as 66123 and wq+f5 as 116. A link
  // that binds ctrl+k in a seeded folder thus meets a key already taken, while f3 (65650) is free.
  Test_support::run_sql(
      dir.file("plugins/quick_act.db"),
      "CREATE TABLE key_bindings ( key INTEGER PRIMARY KEY, ident TEXT NOT NULL, name TEXT NOT NULL );"
      "INSERT INTO key_bindings VALUES (66123, 'qa_5_user_id', 'Five'), (116, 'qa_5_user_id', 'Five');");
}

// The expected value for cases that must leave the code store alone. It repeats the rows of
// seed_stores in rowid order, so the two have to be changed together.
const Rows seeded_codes = {{"qa_5_user_id", "Five", "", "js", "5", "C"}, {"other", "Other", "", "js", "o", "C"}};
// Sorted by key as the check's query returns them, not in the order seed_stores inserts them.
const Rows seeded_bindings = {{"116", "qa_5_user_id", "Five"}, {"66123", "qa_5_user_id", "Five"}};

// The rows of a table, or nothing when its file does not exist.
std::optional<Rows> rows(const fs::path& file, const std::string& sql) {
  // Keeps a store that was never created apart from one that was created and holds no rows. The
  // internal-action case expects the second for its codes (Rows{}), and refused links on an
  // unseeded folder expect the first.
  if (!fs::exists(file)) return std::nullopt;
  return Test_support::query_rows(file, sql);
}

// One link, the state it starts from and everything it must leave behind. An unset codes or
// bindings means that the store's file must not exist, which is stricter than expecting no rows.
struct Actions_case {
  const char* what;
  std::string command_line;
  // When false, the link starts with an empty plugins folder, so any store file found afterwards
  // was made by the link itself.
  bool seeded;
  std::optional<Rows> codes;     // ident, name, description, type, code, category by rowid
  std::optional<Rows> bindings;  // key, ident, name by key
  // Whether success is reported: by the message to the main application on Windows, by the notice
  // on the host. A deletion that finds nothing changes no rows and is expected to report none.
  bool applied;
  std::string log_line;                    // a line fragment the log must hold, if any
  E2e::Answer answer = E2e::Answer::none;  // links that add code or change what the user has ask first
};

// Runs each link in a folder of its own and compares both stores in full, so a row too many fails
// as surely as a missing one.
TEST_P(Scenario_quick_actions, StoresBindsAndDeletesActions) {
  // Generated ids continue after the highest number in use: an unseeded store yields qa_0_user_id,
  // while qa_5 and qa_4 given in the link yield qa_6. In the object case "a" is handled before "b"
  // and both ask for f2, so the later one, "second", keeps key 65649. A bad element fails the
  // whole link, even as the last of three, but a key that does not parse costs only its binding.
  const Actions_case cases[] = {
      {"new: an array; a missing id is generated, missing fields take their defaults",
       new_link(R"([{"type":"js","code":"a1","name":"A","key":"ctrl+k"},)"
                R"( {"id":"given","type":"py","code":"b2","description":"D","category":"C\u00e4"}])"),
       false, Rows{{"qa_0_user_id", "A", "", "js", "a1", "?"}, {"given", "?", "D", "py", "b2", "C\xc3\xa4"}},
       Rows{{"66123", "qa_0_user_id", "A"}}, true,
       "INF\t[handle_action_creation]  Creating from JSON with 2 elements\r\n", E2e::Answer::go_ahead},
      {"new: an object gives its members in the order of their names",
       new_link(
           R"({"b":{"id":"second","type":"js","code":"2","key":"f2"},"a":{"id":"first","type":"js","code":"1","key":"f2"}})"),
       false, Rows{{"first", "?", "", "js", "1", "?"}, {"second", "?", "", "js", "2", "?"}},
       Rows{{"65649", "second", "?"}}, true,
       "INF\t[Shortcut_database::store]  Storing key binding second with name '?'\r\n", E2e::Answer::go_ahead},
      {"new: an internal action is bound, not stored",
       new_link(R"([{"id":"builtin","type":"internal","key":"wq+f5"},{"type":"internal","name":"N","key":"f6"}])"),
       false, Rows{}, Rows{{"116", "builtin", "?"}, {"65653", "qa_0_user_id", "N"}}, true, ""},
      {"new: a key that does not parse stores the action without a binding",
       new_link(R"([{"id":"x","type":"js","code":"c","key":"\uffff"},{"id":"y","type":"js","code":"c","key":""}])"),
       false, Rows{{"x", "?", "", "js", "c", "?"}, {"y", "?", "", "js", "c", "?"}}, std::nullopt, true,
       "ERR\t[handle_action_creation]  Requested key   not valid\r\n", E2e::Answer::go_ahead},
      {"new: an element without code fails the link before anything is asked or stored",
       new_link(R"([{"id":"ok","type":"js","code":"c","key":"f1"},{"id":"bad","type":"js","key":"f2"}])"), false,
       std::nullopt, std::nullopt, false,
       "INF\t[run_url_handler]  link failed: Quick action 2 of the link has no type or no code.\r\n"},
      {"new: a field that is not a string anywhere writes nothing",
       new_link(
           R"([{"id":"ok","type":"js","code":"c"},{"id":"late","type":"js","code":"c"},{"id":5,"type":"js","code":"c"}])"),
       false, std::nullopt, std::nullopt, false,
       "ERR\t[handle_action_creation]  [json.exception.type_error.302] type must be string, but is number\r\n"},
      {"new: an id that is given replaces that action; a created one passes the ids in use",
       new_link(R"([{"id":"qa_5_user_id","type":"js","code":"new"},{"id":"qa_4_user_id","type":"js","code":"4"},)"
                R"( {"type":"js","code":"c","key":"f3"}])"),
       true,
       Rows{{"other", "Other", "", "js", "o", "C"},
            {"qa_5_user_id", "?", "", "js", "new", "?"},
            {"qa_4_user_id", "?", "", "js", "4", "?"},
            {"qa_6_user_id", "?", "", "js", "c", "?"}},
       Rows{{"116", "qa_5_user_id", "Five"}, {"65650", "qa_6_user_id", "?"}, {"66123", "qa_5_user_id", "Five"}}, true,
       "", E2e::Answer::go_ahead},
      {"new: an element that is not an object", new_link(R"(["x"])"), false, std::nullopt, std::nullopt, false,
       "ERR\t[handle_action_creation]  [json.exception.type_error.306]"},
      {"new: null is a document without elements", new_link("null"), false, std::nullopt, std::nullopt, false,
       "INF\t[handle_action_creation]  Creating from JSON with 0 elements\r\n"},
      {"new: without data", "wrenquill://actions/new", false, std::nullopt, std::nullopt, false,
       "ERR\t[handle_action_creation]  [json.exception.parse_error.101]"},
      {"new: not base64", "wrenquill://actions/new/e30*", false, std::nullopt, std::nullopt, false,
       "ERR\t[handle_action_creation]  not a base64 string\r\n"},
      {"new: trailing text after the document", new_link("[] x"), false, std::nullopt, std::nullopt, false,
       "ERR\t[handle_action_creation]  [json.exception.parse_error.101]"},
      {"bind: without a name the id is the name", bind_link(R"({"id":"x","key":"ctrl+k"})"), false, std::nullopt,
       Rows{{"66123", "x", "x"}}, true, "INF\t[handle_action_to_key_binding]  {\"id\":\"x\",\"key\":\"ctrl+k\"}\r\n"},
      {"bind: replaces the binding of the same key", bind_link(R"({"id":"new","key":"ctrl+k","name":"New"})"), true,
       seeded_codes, Rows{{"116", "qa_5_user_id", "Five"}, {"66123", "new", "New"}}, true, "", E2e::Answer::go_ahead},
      {"bind: without a key", bind_link(R"({"id":"x","name":"X"})"), false, std::nullopt, std::nullopt, false, ""},
      {"bind: without an id", bind_link(R"({"key":"ctrl+k"})"), false, std::nullopt, std::nullopt, false, ""},
      {"bind: a key that is not a string", bind_link(R"({"id":"x","key":7})"), false, std::nullopt, std::nullopt, false,
       "ERR\t[handle_action_to_key_binding]  [json.exception.type_error.302]"},
      {"deleted: removes the action and leaves its bindings", "wrenquill://actions/deleted/qa_5_user_id", true,
       Rows{{"other", "Other", "", "js", "o", "C"}}, seeded_bindings, true,
       "DBG\t[handle_quick_act] parameters = deleted/qa_5_user_id\r\n", E2e::Answer::go_ahead},
      {"deleted: an unknown identifier deletes nothing", "wrenquill://actions/deleted/nothing", true, seeded_codes,
       seeded_bindings, false, ""},
      {"deleted: without an identifier", "wrenquill://actions/deleted/", true, seeded_codes, seeded_bindings, false,
       ""},
      {"deleted: without the slash", "wrenquill://actions/deleted", true, seeded_codes, seeded_bindings, false, ""},
      {"unknown word: New", "wrenquill://actions/New/" + base64(R"([{"id":"a","type":"js","code":"c"}])"), false,
       std::nullopt, std::nullopt, false, ""},
      {"unknown word: newer", "wrenquill://actions/newer/W10=", false, std::nullopt, std::nullopt, false, ""},
      {"no word at all", "wrenquill://actions", false, std::nullopt, std::nullopt, false, ""},
      {"no word after the slash", "wrenquill://actions/", false, std::nullopt, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder per case keeps generated ids and the checks for absent files independent of
    // the cases before it.
    App_dir dir(target());
    // Needed for unseeded cases too, because without this folder the program applies nothing, as
    // the next test shows. It must come before seed_stores, which opens files inside it.
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    if (c.seeded) seed_stores(dir);
    std::unique_ptr<Main_app_stub> stub;
    // Has to exist before the link runs in order to receive its message. On the host it stays
    // null, so it may be used only behind is_windows().
    if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);

    auto result = dir.run(c.command_line, {.env = {{"WRENQUILL_TEST_NOTICE_MS", "100"}}, .answer = c.answer});
    // Only a successful link has its exit status fixed on both targets. For the others the host
    // check derives the status from the result itself, and Windows checks none.
    if (c.applied) EXPECT_EQ(result.exit_code, 0);
    if (!is_windows()) EXPECT_EQ(result.exit_code, E2e::expected_exit_code(result)) << result.notice;
    // Ordering by rowid exposes the order of writing. A replaced action moves behind the untouched
    // ones: after qa_5_user_id is written again, "other" comes first.
    EXPECT_EQ(rows(dir.file("plugins/code_storage.db"),
                   "SELECT ident, name, description, type, code, category FROM code_store ORDER BY rowid;"),
              c.codes);
    EXPECT_EQ(rows(dir.file("plugins/quick_act.db"), "SELECT key, ident, name FROM key_bindings ORDER BY key;"),
              c.bindings);
    if (is_windows()) {
      // The whole list is compared, so a link with several actions or bindings must still notify
      // exactly once, and a refused link not at all.
      EXPECT_EQ(stub->messages(), c.applied ? std::vector<std::string>{"notify 0 -1"} : std::vector<std::string>{});
    } else {
      // Compares only success or not, so the wording of a refusal is not fixed here.
      EXPECT_EQ(result.notice == "Successfully applied", c.applied) << result.notice;
    }
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    // Fragments ending in \r\n fix the end of the log line too. Those that stop after a
    // json.exception number leave the library's wording open.
    if (!c.log_line.empty()) {
      EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
    }
  }
}

// The link carries an internal action with a key and a js action with code, so both the binding
// store and the code store are needed. Answering yes rules out a declined question as the reason
// nothing is written.
TEST_P(Scenario_quick_actions, WithoutThePluginsFolderNothingIsApplied) {
  App_dir dir(target());
  E2e::write_file(dir.file("trace_token.txt"), "");
  std::unique_ptr<Main_app_stub> stub;
  if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);
  auto result = dir.run(new_link(R"([{"id":"a","type":"internal","key":"ctrl+k"},{"id":"b","type":"js","code":"c"}])"),
                        {.env = {{"WRENQUILL_TEST_NOTICE_MS", "100"}}, .answer = E2e::Answer::go_ahead});
  ASSERT_EQ(result.exit_code, 1);
  // The program must not create the missing folder on its own.
  EXPECT_FALSE(fs::exists(dir.file("plugins")));
  if (is_windows()) {
    EXPECT_EQ(stub->messages(), std::vector<std::string>{});
  } else {
    // The notice has to name the full path of the folder, so the user can tell which one is
    // missing.
    EXPECT_EQ(result.notice, "Not applied: The folder " + dir.file("plugins").string() + " is not there.");
  }
  // The binding of the internal action could not be written either, and said so.
  std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
  // The notice speaks only of the folder, so the failed binding can be seen only in the log.
  EXPECT_NE(log.find("ERR\t[handle_action_creation]  Shortcut_database error: Failed to open db\r\n"),
            std::string::npos)
      << log;
}

}  // namespace
