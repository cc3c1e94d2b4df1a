// Hostile links, end to end on the host and under Wine: each link of the table has one expected
// result and no effect beyond it. After every run the application directory holds exactly the
// files expected, the local server got exactly the requests expected, and stored text is compared
// in full. Payloads too large for a link (a 10 MB string, 100,000 nesting levels) come through
// the word-expansion download instead.
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "e2e/harness.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;
using Test_support::Http_response;
using Test_support::Recording_http_server;

std::string base64(const std::string& bytes, bool padded = true) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t count = std::min<size_t>(3, bytes.size() - i);
    unsigned chunk = 0;
    for (size_t k = 0; k < 3; ++k) chunk = chunk << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) {
      if (k <= count) out += alphabet[(chunk >> (18 - 6 * k)) & 63];
      else if (padded) out += '=';
    }
  }
  return out;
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

// The files below the application directory, relative, "/"-separated, without the program.
std::set<std::string> files_in(const App_dir& dir) {
  std::set<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (entry.path() == dir.program()) continue;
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
  std::vector<std::string> expansions;     // shortcut|length(expanded_text) of the store
};

const std::string db = "plugins/word_expansions.db";
const std::set<std::string> only_plugins = {"plugins"};
const std::set<std::string> with_store = {"plugins", db};

std::string fixed(const std::string& link) { return link; }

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
    auto result = app.dir->run(link, options);
    EXPECT_EQ(result.exit_code, 0);
    if (!app.stub) return result.notice == "Successfully applied";
    return app.stub->messages().size() > before;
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
  const std::string deep_package = R"({"shortcut":"dl","type":"key","expansion":"e","extra":)" + nested(12000) + "}";

  auto link = [](std::string text) { return [text](const App_dir&) { return text; }; };
  const std::vector<Hostile_link> table = {
      {"longest command line", [this](const App_dir& dir) { return link_of_length(longest_link(dir)); }, true,
       with_store, {}, {}},
      {"CR and LF inside a package name", link("wrenquill://we_import/na\r\nme"), false, only_plugins, {}, {}},
      {"CR and LF inside base64", link("wrenquill://we/new/" + base64(R"({"shortcut":"c","type":"key"})").insert(8, "\r\n")),
       false, with_store, {}, {}},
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
      {"deep nesting in an actions link", link("wrenquill://actions/new/" + base64(deep_action)), true,
       {"plugins", "plugins/code_storage.db"}, {}, {}},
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
      auto expansions = rows(app.dir->file(db), "SELECT shortcut, length(CAST(expanded_text AS BLOB)) FROM expansions "
                                                "WHERE shortcut <> 'long' ORDER BY rowid");
      EXPECT_EQ(expansions, c.expansions);
    }
    if (std::string(c.name) == "longest command line") {
      EXPECT_EQ(rows(app.dir->file(db), "SELECT length(expanded_text) FROM expansions WHERE shortcut='long'"),
                std::vector<std::string>{std::to_string(long_text_length(command_line.size()))});
    }
  }
}

WQ_E2E_TARGETS(Scenario_hostile);

}  // namespace
