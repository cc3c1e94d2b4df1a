// Hostile links, end to end on the host and under Wine: each link of the table has one expected
// result and no effect beyond it. After every run the application directory holds exactly the
// files expected, the local server got exactly the requests expected, and stored text is compared
// in full. Payloads too large for a link (a 10 MB string, 100,000 nesting levels) come through
// the word-expansion download instead.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <memory>
#include <set>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;
using Test_support::Http_response;
using Test_support::Recording_http_server;

std::string base64(const std::string& bytes, bool padded = true) {
  std::string encoded = Test_support::base64_encode(bytes);
  if (!padded) encoded.erase(encoded.find_last_not_of('=') + 1);
  return encoded;
}

std::string nested(size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Every row of a query as text, columns joined by "|" (NUL bytes shown as "\0").
std::vector<std::string> rows(const fs::path& db_path, const std::string& sql) {
  std::vector<std::string> result;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
          std::string value(text ? text : "NULL", text ? sqlite3_column_bytes(statement, i) : 4);
          for (size_t at; (at = value.find('\0')) != std::string::npos;) value.replace(at, 1, "\\0");
          row += (i ? "|" : "") + value;
        }
        result.push_back(row);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

// The files below the application directory, relative, "/"-separated, without the program and the
// files the harness put beside it.
std::set<std::string> files_in(const App_dir& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path() == dir.program() || entry.path().extension() == ".lng") continue;
    found.insert(entry.path().lexically_relative(dir.path()).generic_string());
  }
  return found;
}

struct Hostile_link {
  const char* name;
  std::function<std::string(const App_dir&)> link;  // the command line, given the directory
  bool applied;
  std::set<std::string> files;             // in the application directory afterwards
  std::vector<std::string> requests;       // paths the server received, in order
  std::vector<std::string> expansions;     // shortcut|UTF-16 code units of the expanded text
};

const std::string db = "plugins/word_expansions.db";
const std::set<std::string> only_plugins = {"plugins"};
const std::set<std::string> with_store = {"plugins", db};

// A we/new link that fills the command line to exactly `length` characters: one entry whose
// expanded text takes the room; unpadded base64, with one more character (six bits, no byte) when
// the length calls for it.
std::string link_of_length(size_t length) {
  const std::string prefix = "wrenquill://we/new/";
  size_t payload = length - prefix.size();
  size_t bytes = payload / 4 * 3 + (payload % 4 >= 2 ? payload % 4 - 1 : 0);
  std::string head = R"({"shortcut":"long","type":"key","expansion":")";
  std::string tail = R"("})";
  std::string json = head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
  std::string link = prefix + base64(json, false);
  if (link.size() + 1 == length) link += 'A';
  return link;
}

size_t long_text_length(size_t length) {
  const std::string prefix = "wrenquill://we/new/";
  size_t payload = length - prefix.size();
  size_t bytes = payload / 4 * 3 + (payload % 4 >= 2 ? payload % 4 - 1 : 0);
  return bytes - std::string(R"({"shortcut":"long","type":"key","expansion":")").size() - 2;
}

class Scenario_hostile : public E2e::Scenario {
 protected:
  struct App {
    std::unique_ptr<App_dir> dir;
    std::unique_ptr<Main_app_stub> stub;
  };

  App new_app() const {
    App app{std::make_unique<App_dir>(target()), nullptr};
    fs::create_directories(app.dir->file("plugins"));
    if (is_windows()) app.stub = std::make_unique<Main_app_stub>(*app.dir);
    return app;
  }

  // True when the program reported the command as applied.
  bool run(const App& app, const std::string& link, const Run_options& options) const {
    size_t before = app.stub ? app.stub->messages().size() : 0;
    Run_options quick = options;
    quick.env.emplace_back("WRENQUILL_TEST_NOTICE_MS", "100");
    auto result = app.dir->run(link, quick);
    if (!app.stub) {
      EXPECT_EQ(result.exit_code, E2e::expected_exit_code(result)) << result.notice;
      return result.notice == "Successfully applied";
    }
    bool notified = app.stub->messages().size() > before;
    EXPECT_NE(result.exit_code, 2);  // nobody was asked
    if (notified) {
      EXPECT_EQ(result.exit_code, 0);
    }
    return notified;
  }

  // The longest command line each target can carry: 32,767 characters on the host; under Wine
  // the whole Windows command line (quoted program path, blank, link) at the system's limit of
  // 32,767 characters with its terminating NUL.
  size_t longest_link(const App_dir& dir) const {
    if (!is_windows()) return 32767;
    return 32766 - (E2e::windows_path(dir.program()).size() + 3);
  }
};

TEST_P(Scenario_hostile, EachLinkHasItsResultAndNoOtherEffect) {
  Recording_http_server server;
  const std::string ten_mb(10 * 1024 * 1024, 'm');
  server.set("/we/big.json", Http_response{200, R"({"shortcut":"big","type":"key","expansion":")" + ten_mb + R"("})"});
  server.set("/we/deep.json", Http_response{200, nested(100000)});
  server.set("/we/deepmember.json",
             Http_response{200, R"({"shortcut":"deep","type":"key","expansion":"d","extra":)" + nested(100000) + "}"});
  server.set("/we/sub/name.json", Http_response{200, R"({"shortcut":"sub","type":"key","expansion":"s"})"});
  // As deep as a link can carry (about 12,000 levels), inside an element that is also logged.
  const std::string deep_action = R"([{"id":"d","type":"js","code":"c","extra":)" + nested(12000) + "}]";
  const std::string deep_settings =
      R"({"company_id":"c","api_secret":"s","obfuscator":"o","type":"t","extra":)" + nested(12000) + "}";
  const std::string deep_package = R"({"shortcut":"dl","type":"key","expansion":"e","extra":)" + nested(12000) + "}";

  auto link = [](std::string text) { return [text](const App_dir&) { return text; }; };
  const std::vector<Hostile_link> table = {
      {"longest command line", [this](const App_dir& dir) { return link_of_length(longest_link(dir)); }, true,
       with_store, {}, {}},
      {"CR and LF inside a package name", link("wrenquill://we_import/na\r\nme"), false, only_plugins, {}, {}},
      {"CR and LF inside base64", link("wrenquill://we/new/" + base64(R"({"shortcut":"c","type":"key"})").insert(8, "\r\n")),
       false, only_plugins, {}, {}},
      {"NUL and CR inside the JSON", link("wrenquill://we/new/" + base64("{\"shortcut\":\"a\\u0000b\\r\",\"type\":\"key\","
                                                                         "\"expansion\":\"x\\u0000y\"}")),
       true, with_store, {}, {"a\\0b\r|3"}},
      {"escaped NUL in a package name", link("wrenquill://we_import/a%00b"), false, only_plugins, {}, {}},
      {"dot-dot package name", link("wrenquill://we_import/../we/sub/name"), false, only_plugins, {}, {}},
      {"escaped dot-dot package name", link("wrenquill://we_import/%2e%2e/sub/name"), false, only_plugins, {}, {}},
      {"user part in a package name", link("wrenquill://we_import/user@127.0.0.1/sub/name"), false, only_plugins, {}, {}},
      {"query in a package name", link("wrenquill://we_import/sub/name?x=1"), false, only_plugins, {}, {}},
      {"fragment in a package name", link("wrenquill://we_import/sub/name#x"), false, only_plugins, {}, {}},
      {"package in a sub-folder", link("wrenquill://we_import/sub/name"), true, with_store, {"/we/sub/name.json"},
       {"sub|1"}},
      {"100,000 levels of nesting", link("wrenquill://we_import/deep"), false, with_store, {"/we/deep.json"}, {}},
      {"100,000 levels inside an entry", link("wrenquill://we_import/deepmember"), true, with_store,
       {"/we/deepmember.json"}, {"deep|1"}},
      {"deep nesting in a package link", link("wrenquill://we/new/" + base64(deep_package)), true, with_store, {},
       {"dl|1"}},
      // Documents that are logged or stored again are refused beyond 256 levels: writing them out
      // recursed once per level and overflowed the stack of the Windows program.
      {"deep nesting in an actions link", link("wrenquill://actions/new/" + base64(deep_action)), false, only_plugins,
       {}, {}},
      {"deep nesting in a multiuser link", link("wrenquill://multiuser/" + base64(deep_settings)), false, only_plugins,
       {}, {}},
      {"a string of 10 MB", link("wrenquill://we_import/big"), true, with_store, {"/we/big.json"},
       {"big|" + std::to_string(ten_mb.size())}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    App app = new_app();
    size_t requests_before = server.paths().size();
    std::string command_line = c.link(*app.dir);
    EXPECT_EQ(run(app, command_line, Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}}}), c.applied);
    EXPECT_EQ(files_in(*app.dir), c.files);
    auto paths = server.paths();
    EXPECT_EQ(std::vector<std::string>(paths.begin() + requests_before, paths.end()), c.requests);
    if (c.files.count(db)) {
      auto expansions = rows(app.dir->file(db), "SELECT shortcut, length(CAST(expanded_text AS BLOB)) / 2 FROM expansions "
                                                "WHERE shortcut <> 'long' ORDER BY rowid");
      EXPECT_EQ(expansions, c.expansions);
    }
    if (std::string(c.name) == "longest command line") {
      EXPECT_EQ(rows(app.dir->file(db), "SELECT length(expanded_text) FROM expansions WHERE shortcut='long'"),
                std::vector<std::string>{std::to_string(long_text_length(command_line.size()))});
    }
  }
}

// Percent escapes are no quoting: update refuses them, install hands them on as one literal word.
TEST_P(Scenario_hostile, EscapedQuotesAndBlanksStayOneLiteralWordForTheUpdater) {
  struct Case {
    const char* link;
    std::vector<std::string> updater_args;  // empty: the updater must not start
  };
  const Case cases[] = {
      {"wrenquill://update/a%22%20-evil%20b", {}},
      {"wrenquill://update/%2522", {}},
      {"wrenquill://install/a%22%20-evil%20b", {"-restart", "{app}Wrenquill.exe", "-install", "a%22%20-evil%20b"}},
      {"wrenquill://install/%22", {"-restart", "{app}Wrenquill.exe", "-install", "%22"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    App app = new_app();
    const App_dir& dir = *app.dir;
    fs::path record = dir.scratch() / "updater.txt";
    std::string record_path = is_windows() ? E2e::windows_path(record) : record.string();
    if (is_windows()) {
      dir.add_windows_helper("wq_updater_rec.exe", "wq_updater.exe");
    } else {
      E2e::write_file(dir.file("wq_updater.exe"),
                      "#!/bin/sh\nfor a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$WQ_UPDATER_RECORD\"; done\n");
      fs::permissions(dir.file("wq_updater.exe"), fs::perms::owner_all);
    }
    dir.run(c.link, Run_options{.env = {{"WQ_UPDATER_RECORD", record_path}}});
    std::vector<std::string> args;
    std::istringstream in(E2e::read_file(record));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("arg ", 0) == 0) args.push_back(line.substr(4));
    }
    std::string app_prefix = is_windows() ? E2e::windows_path(dir.path()) + "\\" : dir.path().string() + "/";
    std::vector<std::string> expected = c.updater_args;
    for (auto& arg : expected) {
      if (arg.rfind("{app}", 0) == 0) arg = app_prefix + arg.substr(5);
    }
    // The updater gets its arguments without a program name in front: the host's script takes the
    // first word as its $0.
    if (!is_windows() && !expected.empty()) expected.erase(expected.begin());
    EXPECT_EQ(args, expected);
  }
}

// --- the account secret of multiuser ----------------------------------------------------------

// Under Wine the friendly-name dialog asks; a user types a name and confirms.
void answer_the_dialog() {
  ASSERT_NO_FATAL_FAILURE(E2e::wait_for_dialog("Add friendly username"));
  E2e::xdotool("type someone");
  E2e::xdotool("key Return");
}

std::string utf16le(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST_P(Scenario_hostile, AccountSecretIsWrittenOnlyToTheMultiuserFile) {
  const std::string secret = "Xq7-secret-Zt9";
  const std::string json =
      R"({"company_id":"c","api_secret":")" + secret + R"(","obfuscator":"o","type":"t"})";
  const std::string payload = base64(json);
  App app = new_app();
  const App_dir& dir = *app.dir;
  E2e::write_file(dir.file("WrenquillUrl.log"), "");  // the log switch in the working folder
  auto run = std::async(std::launch::async, [&] { return dir.run("wrenquill://multiuser/" + payload); });
  if (is_windows()) answer_the_dialog();
  ASSERT_EQ(run.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(run.get().exit_code, 0);
  ASSERT_NE(E2e::read_file(dir.file("multiuser.json")).find(secret), std::string::npos);
  EXPECT_NE(E2e::read_file(dir.file("WrenquillUrl.log")), "") << "the log was on";
  // Every file around the run: the application directory (log, stores) and the scratch folder.
  for (const fs::path& root : {dir.path(), dir.scratch()}) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path() == dir.file("multiuser.json")) continue;
      if (entry.path().filename() == "command_line.txt") continue;  // the harness's copy of the link
      std::string content = E2e::read_file(entry.path());
      SCOPED_TRACE(entry.path().string());
      for (const std::string& form : {secret, utf16le(secret), payload, utf16le(payload)}) {
        EXPECT_EQ(content.find(form), std::string::npos);
      }
    }
  }
}

WQ_E2E_TARGETS(Scenario_hostile);

}  // namespace
