// Scenarios of the word-expansion commands: packages carried in the link and packages downloaded
// from a local server that records every request, on the host build and under Wine (WinINet).
#include <sqlite3.h>

#include <memory>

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

// Sends word-expansion links to the program and compares the resulting SQLite store with the
// expected rows. A scenario takes a fresh App from new_app_dir, passes the link through applied(),
// which reduces the notice or the stub's messages to a yes or no, and then reads the store over a
// read-only connection of its own with rows(). For downloads, against() points the program at a
// Recording_http_server in the test process, whose answers have to be set before the run and whose
// request list is checked afterwards. The two-entry package here and its expected rows serve most
// scenarios.
const char* const two_entries =
    R"([{"shortcut":"mfg","expansion":"Mit freundlichen Gr\u00fc\u00dfen","name":"Greeting","category":"Mail",)"
    R"("type":"delimiter"},{"shortcut":"btw","expansion":"by the way","type":"key"}])";
// Columns are shortcut, text, name and type: "delimiter" is stored as 2 and "key" as 0, and a
// missing name becomes "?". The literal is split before "en" because a hex escape takes in all hex
// digits that follow, so the "e" would become part of \x9f.
const std::vector<std::string> two_entries_rows = {"mfg|Mit freundlichen Gr\xc3\xbc\xc3\x9f" "en|Greeting|2",
                                                   "btw|by the way|?|0"};

std::string base64(const std::string& bytes) { return Test_support::base64_encode(bytes); }

// Every row of a query, columns joined by "|"; empty when the file or table is missing.
std::vector<std::string> rows(const fs::path& db_path, const std::string& sql) {
  std::vector<std::string> result;
  sqlite3* db = nullptr;
  // Read-only without the create flag, so looking at a missing store does not create one and later
  // checks for its absence stay valid.
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, so it has to be closed here
    // too; closing a null one does nothing.
    sqlite3_close(db);
    return result;
  }
  sqlite3_stmt* statement = nullptr;
  // Fails when the table is missing and leaves the statement null, which sqlite3_finalize accepts.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        auto text = sqlite3_column_text(statement, i);
        // A NULL column is written as the word NULL, which keeps it apart from an empty string:
        // the values a, NULL and 2 give "a|NULL|2".
        row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
      }
      result.push_back(row);
    }
  }
  // Comes before the close, since sqlite3_close refuses a connection that still has unfinalized
  // statements.
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return result;
}

// An application directory with the "plugins" folder the main application creates, and under Wine
// the stand-in main application, which lives as long as the directory (one per directory).
struct App {
  std::unique_ptr<App_dir> dir;
  // Null on the host, which is how applied() tells the two targets apart. Declared after dir, so
  // it is destroyed before the directory it was built from.
  std::unique_ptr<Main_app_stub> stub;
  const App_dir* operator->() const { return dir.get(); }
  const App_dir& operator*() const { return *dir; }
};

class Scenario_we : public E2e::Scenario {
 protected:
  App new_app_dir() {
    App app{std::make_unique<App_dir>(target()), nullptr};
    // SQLite creates a missing database file but not a missing folder, so a store at db_file()
    // needs this one.
    fs::create_directories(app->file("plugins"));
    if (is_windows()) app.stub = std::make_unique<Main_app_stub>(*app);
    return app;
  }
  static fs::path db_file(const App_dir& dir) { return dir.file("plugins/word_expansions.db"); }
  static std::vector<std::string> expansions(const App_dir& dir) {
    // The rowid order makes the result comparable with a fixed list. A missing store gives an
    // empty list, just as an empty table does.
    return rows(db_file(dir), "SELECT shortcut, expanded_text, name, type FROM expansions ORDER BY rowid");
  }
  static Run_options against(const Recording_http_server& server) {
    // The program adds the package name and ".json" to this base: "de/office" is requested as
    // /we/de/office.json.
    return Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}}};
  }

  // Runs one command; true when the program reported it as applied (the notice on the host, one
  // more notification of the stand-in main application under Wine).
  bool applied(const App& app, const std::string& command_line, const Run_options& options = {}) {
    // The stub keeps its messages for the life of the directory, so with several commands in one
    // directory only the growth since this point belongs to this one.
    size_t before = app.stub ? app.stub->messages().size() : 0;
    Run_options quick = options;
    quick.env.emplace_back("WRENQUILL_TEST_NOTICE_MS", "100");
    auto result = app->run(command_line, quick);
    if (!app.stub) {
      // The exit status tells the same as the notice.
      EXPECT_EQ(result.exit_code, E2e::expected_exit_code(result)) << command_line;
      return result.notice == "Successfully applied";
    }
    auto messages = app.stub->messages();
    if (messages.size() == before) {
      EXPECT_NE(result.exit_code, 2) << command_line;  // nobody was asked
      return false;
    }
    EXPECT_EQ(result.exit_code, 0) << command_line;
    // Exactly one message may be added, so a second notification or a request to close fails the
    // test even though the import itself worked.
    EXPECT_EQ(messages.size(), before + 1);
    EXPECT_EQ(messages.back(), "notify 0 -1");
    return true;
  }
};
WQ_E2E_TARGETS(Scenario_we);

TEST_P(Scenario_we, PackageInTheLinkWritesEveryEntry) {
  auto dir = new_app_dir();
  EXPECT_TRUE(applied(dir, "wrenquill://we/new/" + base64(two_entries)));
  EXPECT_EQ(expansions(*dir), two_entries_rows);
  // The entry without a category is filed under "?", which sorts before "Mail" in SQLite's default
  // byte order.
  EXPECT_EQ(rows(db_file(*dir), "SELECT category_name FROM categories ORDER BY category_name"),
            (std::vector<std::string>{"?", "Mail"}));
}

TEST_P(Scenario_we, OnlyTheWordNewImports) {
  const std::string package = base64(two_entries);
  // Near misses of "new/": upper case, a longer word, no slash after the word, another word with
  // and without a package, and nothing at all. The package itself is valid, so only the word can
  // be the cause of a refusal.
  const std::string payloads[] = {"NEW/" + package, "newx/" + package, "new" + package, "delete/" + package,
                                  "delete", ""};
  for (const auto& payload : payloads) {
    // Cut to 12 characters to keep the long base64 text out of failure messages; an empty payload
    // is fine, as substr accepts position 0 there.
    SCOPED_TRACE(payload.substr(0, 12));
    auto dir = new_app_dir();
    EXPECT_FALSE(applied(dir, "wrenquill://we/" + payload));
    EXPECT_FALSE(fs::exists(db_file(*dir)));  // the store is not even opened
  }
  // delete leaves an existing store as it is.
  auto dir = new_app_dir();
  ASSERT_TRUE(applied(dir, "wrenquill://we/new/" + package));
  EXPECT_FALSE(applied(dir, "wrenquill://we/delete/" + package));
  EXPECT_EQ(expansions(*dir), two_entries_rows);
}

// A damaged link is read and refused before the store is opened: it creates no store where there is
// none, and leaves an existing one byte for byte as it was.
TEST_P(Scenario_we, ADamagedPayloadLeavesTheStoreAsItWas) {
  // Each payload breaks at a later step: the first is not base64, the second decodes to something
  // that is not JSON, and the third is valid JSON whose elements are numbers instead of entries.
  const std::string payloads[] = {"not*base64!", base64("not json"), base64("[1,2]")};
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload);
    auto dir = new_app_dir();
    EXPECT_FALSE(applied(dir, "wrenquill://we/new/" + payload));
    EXPECT_FALSE(fs::exists(db_file(*dir)));

    ASSERT_TRUE(applied(dir, "wrenquill://we/new/" + base64(two_entries)));
    // Comparing the raw bytes is stricter than comparing rows: it would also show a write that
    // leaves the rows alone, for example to the database header.
    const std::string before = E2e::read_file(db_file(*dir));
    EXPECT_FALSE(applied(dir, "wrenquill://we/new/" + payload));
    EXPECT_EQ(E2e::read_file(db_file(*dir)), before);
  }
}

TEST_P(Scenario_we, DownloadFallsBackToXmlOnlyForAnEmptyDocument) {
  const std::string single = R"({"shortcut":"one","expansion":"single","type":"key"})";
  struct Case {
    const char* what;
    Http_response json_answer;
    Http_response xml_answer;
    bool applied;
    std::vector<std::string> requests;
    std::vector<std::string> rows;
  };
  // An empty array, an empty object and null all count as empty and lead to the .xml request,
  // whose body is JSON as well. After a 404 or an unreadable body the .xml address still holds a
  // good package, so a wrong fallback would show in both the requests and the rows. A lone entry
  // object counts as a package of one.
  const Case cases[] = {
      {"empty array, package under .xml", {200, "[]"}, {200, two_entries}, true,
       {"/we/pkg.json", "/we/pkg.xml"}, two_entries_rows},
      {"both empty objects", {200, "{}"}, {200, "{}"}, false, {"/we/pkg.json", "/we/pkg.xml"}, {}},
      {"null, then .xml missing", {200, "null"}, {404, ""}, false, {"/we/pkg.json", "/we/pkg.xml"}, {}},
      {"single entry object", {200, single}, {200, two_entries}, true, {"/we/pkg.json"}, {"one|single|?|0"}},
      {"404 on .json", {404, "missing"}, {200, two_entries}, false, {"/we/pkg.json"}, {}},
      {"body that is not JSON", {200, "<xml/>"}, {200, two_entries}, false, {"/we/pkg.json"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recording_http_server server;
    server.set("/we/pkg.json", c.json_answer);
    server.set("/we/pkg.xml", c.xml_answer);
    auto dir = new_app_dir();
    EXPECT_EQ(applied(dir, "wrenquill://we_import/pkg", against(server)), c.applied);
    // Compares the order too: .json has to be asked first, and .xml must not appear when no
    // fallback is due.
    EXPECT_EQ(server.paths(), c.requests);
    EXPECT_EQ(expansions(*dir), c.rows);
  }
}

TEST_P(Scenario_we, FailedDownloadIsLogged) {
  // No answer is set, so the server replies 404, the number expected in the log line below.
  Recording_http_server server;
  auto dir = new_app_dir();
  E2e::write_file(dir->file("trace_token.txt"), "");
  EXPECT_FALSE(applied(dir, "wrenquill://we_import/de/office", against(server)));
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/we/de/office.json"});
  std::string log = E2e::read_file(dir->file("WrenquillUrl.log"));
  EXPECT_NE(log.find("\tDBG\t[Updater::File_provider::download_file_to_buffer]\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\tERR\t[Updater::`anonymous-namespace'::get_session]  HTTP request failed with error 404\r\n"),
            std::string::npos)
      << log;
}

TEST_P(Scenario_we, CompressedBodies) {
  for (const auto& [encoding, body] : {std::pair{"gzip", Test_support::gzip(two_entries)},
                                       std::pair{"deflate", Test_support::http_deflate(two_entries)}}) {
    SCOPED_TRACE(encoding);
    Recording_http_server server;
    // The third value names the coding of the body, and the server sends it whatever the client
    // offered; that is how a deflate body arrives although only gzip is asked for.
    server.set("/we/zipped.json", {200, body, encoding});
    auto dir = new_app_dir();
    bool was_applied = applied(dir, "wrenquill://we_import/zipped", against(server));
    // Converted to a string so that the text is compared; encoding is a plain character pointer.
    if (is_windows() && std::string(encoding) == "deflate") {
      // Wine's WinINet inflates "deflate" as a bare deflate stream, not the zlib stream HTTP
      // means: the body fails to decode and nothing is imported.
      EXPECT_FALSE(was_applied);
      EXPECT_EQ(expansions(*dir), std::vector<std::string>{});
    } else {
      EXPECT_TRUE(was_applied);
      EXPECT_EQ(expansions(*dir), two_entries_rows);
    }
    // at(0) throws when no request arrived, which fails the test instead of reading past the end.
    EXPECT_EQ(server.requests().at(0).accept_encoding, "gzip");
  }
  // A coding nobody decodes is refused, never read as plain bytes.
  Recording_http_server server;
  // The body is a readable package under an unknown coding name, so a program that ignored the
  // header would import two rows and be noticed.
  server.set("/we/coded.json", {200, two_entries, "x-unknown"});
  auto dir = new_app_dir();
  EXPECT_FALSE(applied(dir, "wrenquill://we_import/coded", against(server)));
  EXPECT_EQ(expansions(*dir), std::vector<std::string>{});
}

TEST_P(Scenario_we, RejectedPackageNameMakesNoRequest) {
  Recording_http_server server;
  // Good packages wait where a name could lead if it were resolved: "/we/" with "../secret" and
  // ".json" comes to /secret.json. A name let through could then succeed and not just end in a
  // 404.
  server.set("/secret.json", {200, two_entries});
  server.set("/we/a.json", {200, two_entries});
  for (const char* name : {"../secret", "a?x=.json", "a#x", "a%2F..%2Fsecret", "a\\..\\..\\secret", "a/", "",
                           "a b", "@evil.example/x"}) {
    SCOPED_TRACE(name);
    auto dir = new_app_dir();
    EXPECT_FALSE(applied(dir, std::string("wrenquill://we_import/") + name, against(server)));
    EXPECT_FALSE(fs::exists(db_file(*dir)));
  }
  // One server is shared by all names, so this single check after the loop covers every one of
  // them.
  EXPECT_TRUE(server.paths().empty());
}

TEST_P(Scenario_we, ImportUpgradesAVersion3Database) {
  auto dir = new_app_dir();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_file(*dir).c_str(), &db), SQLITE_OK);
    const char* script =
        "PRAGMA encoding='UTF-16le';"
        "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
        "INSERT INTO meta(key,value) VALUES('version',3);"
        "CREATE TABLE expansions (shortcut TEXT UNIQUE, name TEXT, expanded_text TEXT, type INTEGER, tail TEXT);"
        "CREATE INDEX tail_lookup ON expansions (tail) WHERE tail NOT NULL;"
        "CREATE TABLE categories (category_name TEXT UNIQUE);"
        "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);"
        "INSERT INTO expansions(rowid, shortcut, name, expanded_text, type, tail) VALUES"
        "(5,'abc','first','Alpha Beta',1,'bc'),(9,'x',NULL,'ex',0,NULL);";
    ASSERT_EQ(sqlite3_exec(db, script, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  Recording_http_server server;
  server.set("/we/more.json", {200, R"([{"shortcut":"new","expansion":"added","type":"key"}])"});
  EXPECT_TRUE(applied(dir, "wrenquill://we_import/more", against(server)));
  EXPECT_EQ(rows(db_file(*dir), "SELECT value FROM meta WHERE key='version'"), std::vector<std::string>{"9"});
  // The old table has no hash_value column, so the upgrade has to add it and fill it for the old
  // rows as well. Rowids 5 and 9 must survive, since category_links refers to entries by id.
  auto kept = rows(db_file(*dir), "SELECT rowid, shortcut, expanded_text, hash_value IS NOT NULL FROM expansions "
                                  "ORDER BY rowid");
  // Stops the test here if a row is missing, because the lines below index into the list.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], "5|abc|Alpha Beta|1");
  EXPECT_EQ(kept[1], "9|x|ex|1");
  // The rowid of the new entry is left open: the text is compared from the first "|", so
  // "10|new|added|1" is checked as "|new|added|1".
  EXPECT_EQ(kept[2].substr(kept[2].find('|')), "|new|added|1");
}

}  // namespace
