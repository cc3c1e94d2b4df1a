// Round trips through the link maker's two other jobs. explain: every example link of the page for
// link writers is explained, then run through the handler, which must end as explained (applied,
// nothing to change or refused, with the same reason and exit status) and touch what was named.
// publish: tables become a published folder and its page; a real browser opens the page, the links
// read off it run through the handler against the folder served over HTTP, and the store must hold
// exactly the tables' rows. On the host and, with the Windows maker and handler, under Wine.
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"
#include "support/sqlite_rows.h"

namespace {

namespace fs = std::filesystem;
using E2e::Answer;
using E2e::App_dir;
using E2e::Run_options;

struct Maker_run {
  int exit_code = -1;
  std::string output;  // standard output and error
};

// Runs the maker of the target; "{dir}/…" words are paths, given in the target's form.
Maker_run run_maker(E2e::Target target, std::vector<std::string> words, const fs::path& scratch) {
  bool windows = target == E2e::Target::win64;
  for (std::string& word : words) {
    if (word.rfind("{dir}", 0) == 0) {
      fs::path path = scratch / word.substr(6);
      word = windows ? E2e::windows_path(path) : path.string();
    }
  }
  Maker_run run;
  if (windows) {
    run.exit_code = E2e::run_windows_helper("wrenquill-link.exe", words, run.output);
    return run;
  }
  words.insert(words.begin(), (E2e::bin_dir(target) / "wrenquill-link").string());
  fs::path output = scratch / "maker-output.txt";
  run.exit_code = E2e::run_host_program(words, {}, output);
  run.output = E2e::read_file(output);
  return run;
}

// The JSON document of "explain --json" (what Wine may print around it left aside).
nlohmann::json explained(const Maker_run& run) {
  size_t begin = run.output.find('{');
  size_t end = run.output.rfind('}');
  if (begin == std::string::npos || end == std::string::npos) return nlohmann::json();
  return nlohmann::json::parse(run.output.substr(begin, end - begin + 1), nullptr, false);
}

// How the handler's run ended, from its log: "applied", "kept", or "failed: <reason>" and
// "nothing to change: <what>".
std::string handler_outcome(const App_dir& dir) {
  std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
  size_t at = log.rfind("[run_url_handler]");
  if (at == std::string::npos || (at = log.find("link ", at)) == std::string::npos) return "no outcome in the log";
  std::string line = log.substr(at + 5, log.find('\n', at) - at - 5);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string expansions(const App_dir& dir) {
  std::string text;
  for (const auto& row : Test_support::query_rows(
           dir.file("plugins/word_expansions.db"),
           "SELECT e.shortcut, e.expanded_text, e.name, c.category_name, e.type FROM expansions e "
           "LEFT JOIN category_links l ON l.expansion_id = e.rowid LEFT JOIN categories c ON c.rowid = l.category_id "
           "ORDER BY e.shortcut")) {
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i];
    text += "\n";
  }
  return text;
}

// Every complete example link of the page for link writers (placeholders such as "<name>" left out).
std::vector<std::string> links_of_the_docs() {
  std::ifstream page(WQ_DOCS_DIR "/links.md");
  std::regex link(R"((?:^|[\s`(])(wrenquill://[A-Za-z0-9_./~%+=-]+)(?=[\s`),]|$))");
  std::vector<std::string> links;
  std::set<std::string> seen;
  for (std::string line; std::getline(page, line);) {
    for (std::sregex_iterator it(line.begin(), line.end(), link), end; it != end; ++it) {
      if (seen.insert((*it)[1]).second) links.push_back((*it)[1]);
    }
  }
  return links;
}

class Scenario_link_readback : public E2e::Scenario {
 protected:
  Run_options handler_options(const App_dir& dir, const Test_support::Recording_http_server& server,
                              Answer answer) const {
    fs::path record = dir.scratch() / "updater.txt";
    return Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")},
                               {"WRENQUILL_TEST_NOTICE_MS", "100"},
                               {"WQ_UPDATER_RECORD", is_windows() ? E2e::windows_path(record) : record.string()}},
                       .answer = answer};
  }

  // A recording updater: the Windows helper under Wine, a script on the host.
  void add_recording_updater(const App_dir& dir) const {
    if (is_windows()) return dir.add_windows_helper("wq_updater_rec.exe", "wq_updater.exe");
    fs::path script = dir.file("wq_updater.exe");
    E2e::write_file(script, "#!/bin/sh\nfor a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> \"$WQ_UPDATER_RECORD\"; done\n");
    fs::permissions(script, fs::perms::owner_all);
  }
};
WQ_E2E_TARGETS(Scenario_link_readback);

// What the handler did is what explain said: the same ending, reason and exit status, or an ending
// explain named as depending on the user's machine; and an accepted link touched what was named.
void expect_handler_did_as_explained(const nlohmann::json& x, const App_dir& dir, const E2e::Run_result& result,
                                     const Test_support::Recording_http_server& server) {
  std::string verdict = x["verdict"];
  std::string outcome = handler_outcome(dir);
  if (verdict != "applied") {
    EXPECT_EQ(outcome, (verdict == "refused" ? "failed: " : "nothing to change: ") + x["reason"].get<std::string>());
    EXPECT_EQ(result.exit_code, x["exit_status"].get<int>());
    return;
  }
  if (outcome != "applied") {
    // An ending explain names as depending on the user's machine, with the handler's reason.
    std::string kind = outcome.substr(0, outcome.find(':'));
    std::string reason = outcome.find(": ") == std::string::npos ? "" : outcome.substr(outcome.find(": ") + 2);
    bool named = false;
    for (const std::string other : x["may_also_end"]) {
      named = named || (other.find(kind) != std::string::npos &&
                        (kind != "failed" || other.find("\"" + reason + "\"") != std::string::npos));
    }
    EXPECT_TRUE(named) << outcome << "\n" << x.dump(2);
    return;
  }
  EXPECT_EQ(result.exit_code, x["exit_status"].get<int>());
  for (const std::string file : x["changes"]) {
    if (file == "trace_token.txt") continue;  // it was there before, for the log
    std::string relative = file;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EXPECT_EQ(fs::exists(dir.file(relative)), file != "debug_token.txt" || x["command"] == "debug/session/activate")
        << file;
  }
  if (x.contains("fetches")) {
    std::string address = x["fetches"][0];
    EXPECT_EQ(server.paths().at(0), address.substr(address.find("/we/"))) << address;
  }
  if (x.contains("updater_command_line") && x["command"] == "update") {
    // The recorders note each word of the updater's command line (the host's script all but the first).
    std::istringstream words(x["updater_command_line"].get<std::string>());
    std::string expected;
    for (std::string word; words >> word;) expected += "arg " + word + "\n";
    std::istringstream lines(E2e::read_file(dir.scratch() / "updater.txt"));
    std::string recorded;
    for (std::string line; std::getline(lines, line);) recorded += line.rfind("arg ", 0) == 0 ? line + "\n" : "";
    EXPECT_TRUE(!recorded.empty() && expected.ends_with(recorded)) << recorded;
  }
}

TEST_P(Scenario_link_readback, ExplainSaysWhatTheHandlerDoesWithEveryLinkOfTheDocs) {
  std::vector<std::string> links = links_of_the_docs();
  ASSERT_GE(links.size(), 12u);
  for (const std::string& link : links) {
    // The friendly-name dialog of a team account has a Wine scenario of its own.
    if (is_windows() && link.find("://multiuser/") != std::string::npos) continue;
    SCOPED_TRACE(link);
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    add_recording_updater(dir);
    Test_support::Recording_http_server server;
    for (const char* name : {"team/sales", "team", "office"}) {
      server.set("/we/" + std::string(name) + ".json", {200, R"([{"shortcut":"srv","expansion":"x","type":"auto"}])"});
    }

    Maker_run run = run_maker(target(), {"explain", "--json", link}, dir.scratch());
    nlohmann::json document = explained(run);
    ASSERT_TRUE(document.contains("links")) << run.output;
    const nlohmann::json& x = document["links"].at(0);
    EXPECT_EQ(run.exit_code, x["verdict"] == "applied" ? 0 : 1);

    bool asks = x["verdict"] == "applied" && x["command"] == "actions/new";
    E2e::Run_result result = dir.run(link, handler_options(dir, server, asks ? Answer::go_ahead : Answer::none));
    expect_handler_did_as_explained(x, dir, result, server);
  }
}

// --- publish ------------------------------------------------------------------------------------

struct Published_table {
  std::string file;
  std::string content;
};

// A code page 1252 table with a line break in a cell, a UTF-8 one whose category needs escaping on
// a page, and a JSON package in a subfolder's name.
const Published_table published_tables[] = {
    {"team.csv",
     "shortcut;expansion;name;category;type\r\nmfg;\"Mit freundlichen Gr\xfc\xdf"
     "en\nIhr Team\";Closing;Mail;delimiter\r\nsig;Signature;;;key\r\n"},
    {"office.txt", "\xef\xbb\xbfshortcut\texpansion\tcategory\ttype\naddr\tMain Street 1\tMail & <Office>\tauto\n"},
    {"sales.json", R"([{"shortcut":"srv","expansion":"From the server","name":"Sales","type":"key","note":"x"}])"},
};

const char* const published_rows =
    "addr|Main Street 1|?|Mail & <Office>|1\n"
    "mfg|Mit freundlichen Gr\xc3\xbc\xc3\x9f"
    "en\nIhr Team|Closing|Mail|2\n"
    "sig|Signature|?|?|0\n"
    "srv|From the server|Sales|?|0\n";

std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = E2e::read_file(entry.path());
  }
  return files;
}

// The we_import links on the page as a browser reads them, and a screenshot of it; from the HTML
// itself only where no browser is installed.
std::vector<std::string> links_on_page(const fs::path& page, const fs::path& scratch) {
  std::string dom;
  if (fs::exists("/usr/bin/chromium")) {
    std::vector<std::string> browser = {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                        "--user-data-dir=" + (scratch / "browser").string()};
    auto with = [&](std::string option) {
      std::vector<std::string> argv = browser;
      argv.push_back(option);
      argv.push_back("file://" + page.string());
      return argv;
    };
    fs::path shot = scratch / "page.png";
    E2e::run_host_program(with("--screenshot=" + shot.string()), {}, scratch / "browser-shot.txt");
    EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 5000u) << "no screenshot of the page";
    EXPECT_EQ(E2e::run_host_program(with("--dump-dom"), {}, scratch / "dom.txt"), 0);
    dom = E2e::read_file(scratch / "dom.txt");
    // The escaped category stayed text: no element came out of it.
    EXPECT_NE(dom.find("Mail &amp; &lt;Office&gt;"), std::string::npos) << dom;
  } else {
    std::cout << "chromium is not installed (scripts/setup installs it): the page's links are read from its HTML, "
                 "not through a browser\n";
    dom = E2e::read_file(page);
  }
  std::regex anchor(R"re(href="(wrenquill://[^"]*)")re");
  std::vector<std::string> links;
  for (std::sregex_iterator it(dom.begin(), dom.end(), anchor), end; it != end; ++it) links.push_back((*it)[1]);
  return links;
}

TEST_P(Scenario_link_readback, PublishedPageLinksFillTheStoreWithExactlyTheTablesRows) {
  Test_support::Recording_http_server server;
  App_dir dir(target());
  fs::create_directories(dir.file("plugins"));
  E2e::write_file(dir.file("trace_token.txt"), "");
  std::vector<std::string> words = {"publish"};
  for (const Published_table& table : published_tables) {
    E2e::write_file(dir.scratch() / table.file, table.content);
    words.push_back("{dir}/" + table.file);
  }
  auto publish_to = [&](E2e::Target target, const std::string& folder) {
    std::vector<std::string> to = words;
    to.insert(to.end(), {"--to", "{dir}/" + folder, "--base-url", server.url("/we/")});
    Maker_run run = run_maker(target, to, dir.scratch());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return folder_files(dir.scratch() / folder);
  };
  std::map<std::string, std::string> files = publish_to(target(), "site");
  // Byte-stable: the same input gives the same files, on either system.
  EXPECT_EQ(publish_to(E2e::Target::host, "again"), files);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files["index.html"].find("<script"), std::string::npos);
  EXPECT_NE(files["index.html"].find(server.url("/we/")), std::string::npos) << "the base URL to configure";
  EXPECT_EQ(files["sales.json"],
            R"([{"expansion":"From the server","name":"Sales","shortcut":"srv","type":"key"}])");

  for (const auto& [name, bytes] : files) server.set("/we/" + name, {200, bytes});
  std::vector<std::string> links = links_on_page(dir.scratch() / "site" / "index.html", dir.scratch());
  EXPECT_EQ(links, (std::vector<std::string>{"wrenquill://we_import/team", "wrenquill://we_import/office",
                                             "wrenquill://we_import/sales"}));
  for (const std::string& link : links) {
    E2e::Run_result result = dir.run(link, Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")},
                                                               {"WRENQUILL_TEST_NOTICE_MS", "100"}}});
    EXPECT_EQ(result.exit_code, 0) << link << ": " << handler_outcome(dir);
  }
  EXPECT_EQ(expansions(dir), published_rows);
}

// --- refusals (host) ----------------------------------------------------------------------------

struct Refused_publication {
  const char* what;
  std::string file;
  std::string content;
  std::string reason;
};

// publish refuses a package for the reason the handler gives when it downloads the same package by
// hand, and writes nothing.
TEST(Link_publish, RefusesAPackageForTheHandlersReasonAndWritesNothing) {
  const Refused_publication cases[] = {
      {"a table whose second entry has no type", "team.csv", "shortcut,expansion,type\nab,x,key\ncd,y,\n",
       "Entry 2 of the package is damaged: a field is missing or has the wrong type."},
      {"an empty package", "team.json", "[]", "The package on the server is empty."},
      {"a file that is not JSON", "team.json", R"([{"shortcut":)",
       "The package on the server is damaged: it is not valid JSON."},
      {"a name a link cannot fetch", "our team.json", R"({"type":"key"})",
       "The link names a package that cannot be fetched."},
  };
  for (const Refused_publication& c : cases) {
    SCOPED_TRACE(c.what);
    App_dir dir(E2e::Target::host);
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    E2e::write_file(dir.scratch() / c.file, c.content);
    Maker_run run = run_maker(E2e::Target::host, {"publish", "{dir}/" + c.file, "--to", "{dir}/site"}, dir.scratch());
    EXPECT_EQ(run.exit_code, 1) << run.output;
    EXPECT_NE(run.output.find("Refused: " + c.reason + "\n"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(dir.scratch() / "site"));

    // The same package, served by hand (its name written as a link can carry it).
    Test_support::Recording_http_server server;
    std::string name = fs::path(c.file).stem().string();
    std::string body = c.file.ends_with(".csv")
                           ? R"([{"shortcut":"ab","expansion":"x","type":"key"},{"shortcut":"cd","expansion":"y"}])"
                           : c.content;
    server.set("/we/" + name + ".json", {200, body});
    server.set("/we/" + name + ".xml", {200, body});  // an empty ".json" sends the handler there
    dir.run("wrenquill://we_import/" + name, Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}}});
    EXPECT_EQ(handler_outcome(dir), "failed: " + c.reason);
  }
}

// --- what explain never shows (host) ------------------------------------------------------------

std::string percent_encoded(const std::string& base64) {
  std::string out;
  for (char c : base64) out += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  return out;
}

TEST(Link_explain, NeverShowsATeamAccountsSecretInTextOrJson) {
  App_dir dir(E2e::Target::host);
  const std::string account =
      R"({"api_secret":"Zq9+secret/XY==","company_id":"acme","obfuscator":1,"type":"team","password":"hunter2-x"})";
  std::string encoded = Test_support::base64_encode(account);
  std::string link = "wrenquill://multiuser/" + percent_encoded(encoded);
  for (const char* form : {"--json", ""}) {
    SCOPED_TRACE(form);
    std::vector<std::string> words = {"explain", link};
    if (*form) words.insert(words.begin() + 1, form);
    Maker_run run = run_maker(E2e::Target::host, words, dir.scratch());
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const std::string& secret : {std::string("Zq9"), std::string("hunter2"), encoded.substr(0, 40),
                                      percent_encoded(encoded).substr(20, 40)}) {
      EXPECT_EQ(run.output.find(secret), std::string::npos) << secret << " in\n" << run.output;
    }
    EXPECT_NE(run.output.find("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("password"), std::string::npos) << "the other member is named: " << run.output;
  }
}

// A link's texts cannot clear the reviewer's terminal or turn text around, and code that would run
// is shown as such, its first lines and how many there are.
TEST(Link_explain, ShowsCodeAsCodeAndNoCharacterThatDisguisesText) {
  App_dir dir(E2e::Target::host);
  const std::string actions =
      R"js([{"name":"Mail\u001b[2J\u202etxt.exe","type":"js","key":"wq+f5","code":"a()\nb()\r\nc()\nd()\ne()"}])js";
  Maker_run run = run_maker(
      E2e::Target::host, {"explain", "wrenquill://actions/new/" + Test_support::base64_encode(actions)}, dir.scratch());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("\xe2\x80\xae"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(R"("Mail\u{001B}[2J\u{202E}txt.exe")"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("key the Wrenquill prefix key, then F5 (wq+f5, 0x74)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CODE THAT WILL RUN (js, 5 lines, the first 3 shown):\n       | a()\n       | b()\n"
                            "       | c()\n  Asks"),
            std::string::npos)
      << run.output;
}

}  // namespace
