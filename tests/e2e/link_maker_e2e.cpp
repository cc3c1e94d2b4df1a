// Round trips through the link maker: for a table of inputs (spreadsheet tables in the encodings
// and separators spreadsheets write, JSON files, fields, words), the link wrenquill-link makes is
// run through the handler, which must write exactly what the input says; and every input the maker
// refuses, the handler refuses for the same reason when given the link a person would write by
// hand. The host runs every row; under Wine a few rows run the Windows maker and handler, whose
// link must be the host maker's.
#include <sys/stat.h>

#include <functional>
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
using Test_support::base64_encode;

struct Maker_result {
  int exit_code = -1;
  std::string link;     // the line that starts with "wrenquill://", or the address of the anchor
  std::string refusal;  // what follows "Refused: "
  std::string output;
};

// Runs the maker of the target on the words; "{in}" stands for the input file.
Maker_result run_maker(E2e::Target target, std::vector<std::string> words, const fs::path& input) {
  bool windows = target == E2e::Target::win64;
  for (std::string& word : words) {
    if (word == "{in}") word = windows ? E2e::windows_path(input) : input.string();
  }
  Maker_result result;
  if (windows) {
    result.exit_code = E2e::run_windows_helper("wrenquill-link.exe", words, result.output);
  } else {
    words.insert(words.begin(), (E2e::bin_dir(target) / "wrenquill-link").string());
    fs::path output = input.parent_path() / "maker-output.txt";
    result.exit_code = E2e::run_host_program(words, {}, output);
    result.output = E2e::read_file(output);
  }
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("wrenquill://", 0) == 0) result.link = line;
    // With --html: the anchor's address (base64 and percent escapes hold no "&" or quote).
    if (line.rfind("<a href=\"", 0) == 0) result.link = line.substr(9, line.find('"', 9) - 9);
    if (line.rfind("Refused: ", 0) == 0) result.refusal = line.substr(9);
  }
  return result;
}

// What a row leaves in the application directory, as lines of "|"-joined columns.
std::string joined(const Test_support::Rows& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + row[i];
    text += "\n";
  }
  return text;
}

std::string expansions(const App_dir& dir) {
  return joined(Test_support::query_rows(
      dir.file("plugins/word_expansions.db"),
      "SELECT e.shortcut, e.expanded_text, e.name, c.category_name, e.type FROM expansions e "
      "LEFT JOIN category_links l ON l.expansion_id = e.rowid LEFT JOIN categories c ON c.rowid = l.category_id "
      "ORDER BY e.shortcut"));
}

std::string quick_actions(const App_dir& dir) {
  std::string codes = fs::exists(dir.file("plugins/code_storage.db"))
                          ? joined(Test_support::query_rows(dir.file("plugins/code_storage.db"),
                                                            "SELECT ident, name, type, code, category FROM code_store "
                                                            "ORDER BY ident"))
                          : "";
  return codes + "bindings:\n" +
         joined(Test_support::query_rows(dir.file("plugins/quick_act.db"),
                                         "SELECT printf('0x%X', key), ident, name FROM key_bindings ORDER BY key"));
}

std::string settings(const App_dir& dir) {
  return joined(
      Test_support::query_rows(dir.file("kv_store.db"), "SELECT key, hex(value) FROM key_value_store ORDER BY key"));
}

struct Made_row {
  const char* what;
  std::vector<std::string> words;
  std::string input;  // the input file's content, at {in}
  std::string input_name;
  std::function<std::string(const App_dir&)> written;
  std::string expected;
  Answer answer = Answer::none;
  bool on_windows = false;
  std::function<void(const App_dir&)> before;
};

// The text "Mit freundlichen Grüßen" in the code page 1252 a plain spreadsheet export uses.
const std::string cp1252_greeting =
    "Mit freundlichen Gr\xfc\xdf"
    "en";
const std::string utf8_greeting =
    "Mit freundlichen Gr\xc3\xbc\xc3\x9f"
    "en";

std::string utf16le_with_bom(const std::string& ascii) {
  std::string bytes = "\xff\xfe";
  for (char c : ascii) bytes += {c, '\0'};
  return bytes;
}

const char* const mail_action =
    R"json([{"id":"qa_7","name":"Mail","type":"js","code":"send()","category":"Office","key":"ctrl+shift+k"}])json";

std::vector<Made_row> made_rows() {
  return {
      {"a spreadsheet table in code page 1252, separated by semicolons, a line break in a cell, columns reordered",
       {"we", "{in}"},
       "type;shortcut;expansion;name;category\r\n"
       "delimiter;mfg;\"" +
           cp1252_greeting +
           "\nIhr Team\";Gru\xdf;Mail\r\n"
           "auto;sig;\"He said \"\"hi\"\"; bye\";;\r\n;;;;\r\n",
       "team.csv",
       expansions,
       "mfg|" + utf8_greeting + "\nIhr Team|Gru\xc3\x9f|Mail|2\nsig|He said \"hi\"; bye|?|?|1\n",
       Answer::none,
       true},
      {"a code page 1252 table with the characters only it has (bytes 0x80 to 0x9F), at both ends of that range",
       {"we", "{in}"},
       "shortcut,expansion,name,type\r\neu,\x80 5 \x84quoted\x93 \x85 \x9e\x9f,\x8a\x9a,delimiter\r\n",
       "team.csv",
       expansions,
       "eu|\xe2\x82\xac 5 \xe2\x80\x9equoted\xe2\x80\x9c \xe2\x80\xa6 \xc5\xbe\xc5\xb8|\xc5\xa0\xc5\xa1|?|2\n"},
      {"a UTF-8 table with a byte order mark and without a header row",
       {"we", "{in}"},
       "\xef\xbb\xbfkk,Kind regards,Closing,Mail,key\r\nbr,\"Best, regards\",,,auto\r\n",
       "team.csv",
       expansions,
       "br|Best, regards|?|?|1\nkk|Kind regards|Closing|Mail|0\n"},
      {"a spreadsheet's tab-separated Unicode text",
       {"we", "{in}"},
       utf16le_with_bom("shortcut\texpansion\ttype\r\nty\tThank you\tkey\r\n"),
       "team.txt",
       expansions,
       "ty|Thank you|?|?|0\n"},
      {"a JSON package with one entry object, as an anchor for a page",
       {"--html", "--text", "Our <addresses>", "we", "{in}"},
       R"({"shortcut":"addr","expansion":"Main Street 1","category":"Office","type":"delimiter"})",
       "package.json",
       expansions,
       "addr|Main Street 1|?|Office|2\n"},
      {"quick actions from JSON, with the key they are bound to",
       {"actions", "new", "{in}"},
       mail_action,
       "actions.json",
       quick_actions,
       "qa_7|Mail|js|send()|Office\nbindings:\n0x1034B|qa_7|Mail\n",
       Answer::go_ahead,
       true},
      {"a key binding from fields",
       {"actions", "bind", "id=qa_7", "key=f5", "name=Send mail"},
       "",
       "",
       quick_actions,
       "bindings:\n0x10074|qa_7|Send mail\n"},
      {"an action deleted, its binding kept",
       {"actions", "deleted", "qa_7"},
       "",
       "",
       quick_actions,
       "bindings:\n0x1034B|qa_7|Mail\n",
       Answer::go_ahead,
       false,
       [](const App_dir& dir) {
         E2e::write_file(dir.scratch() / "seed.json", mail_action);
         Maker_result seed = run_maker(dir.target(), {"actions", "new", "{in}"}, dir.scratch() / "seed.json");
         dir.run(seed.link, Run_options{.answer = Answer::go_ahead});
       }},
      {"baseline settings from fields, a fractional frequency",
       {"baseline", "path=C:\\Sync", "frequency:=3600.9", "stats_path=D:\\Stats"},
       "",
       "",
       settings,
       "baseline_client.frequency|100E0000\n"
       "baseline_client.statistics_path|44003A005C0053007400610074007300\n"
       "baseline_client.sync_path|43003A005C00530079006E006300\n",
       Answer::none,
       true},
      {"a team account whose secret holds +, / and =",
       {"multiuser", "company_id=acme", "api_secret=a+b/c==", "obfuscator:=3", "type=team"},
       "",
       "",
       [](const App_dir& dir) { return E2e::read_file(dir.file("multiuser.json")); },
       R"({"api_secret":"a+b/c==","company_id":"acme","friendly_name":"friendly user name","obfuscator":3,"type":"team"})"},
      {"a debug session started",
       {"debug", "session", "activate"},
       "",
       "",
       [](const App_dir& dir) { return fs::exists(dir.file("debug_token.txt")) ? "marker" : "none"; },
       "marker"},
      {"a package on the server", {"we_import", "team/sales"}, "", "", expansions, "srv|From the server|?|?|1\n"},
      {"an update folder",
       {"update", "beta"},
       "",
       "",
       [](const App_dir& dir) { return E2e::read_file(dir.scratch() / "updater.txt"); },
       // A script's $0 is its path, so it sees the words after the first ("-force").
       "-kill_target -url https://update.wrenquill.example/update/beta/update.xml\n",
       Answer::none,
       false,
       [](const App_dir& dir) {
         fs::path script = dir.file("wq_updater.exe");
         E2e::write_file(script, "#!/bin/sh\necho \"$@\" > \"" + (dir.scratch() / "updater.txt").string() + "\"\n");
         fs::permissions(script, fs::perms::owner_all);
       }},
  };
}

struct Refused_row {
  const char* what;
  std::vector<std::string> words;
  std::string input;
  std::string input_name;
  std::string hand_link;  // the same input written by hand
  std::string reason;
  bool on_windows = false;
};

std::string b64(const std::string& text) { return base64_encode(text); }

// Percent-encodes what base64 adds beyond letters and digits, as the multiuser command expects.
std::string percent_b64(const std::string& text) {
  std::string out;
  for (char c : base64_encode(text)) out += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
  return out;
}

std::vector<Refused_row> refused_rows() {
  const std::string malformed = R"([{"shortcut":"a","type":"key"},{"shortcut":"b","name":7,"type":"key"}])";
  const std::string no_code = R"([{"name":"Mail","type":"js"}])";
  const std::string incomplete = R"({"company_id":"acme","api_secret":"s","type":"team"})";
  return {
      {"a package whose second entry is malformed",
       {"we", "{in}"},
       malformed,
       "package.json",
       "wrenquill://we/new/" + b64(malformed),
       "Entry 2 of the package is damaged: a field is missing or has the wrong type.",
       true},
      {"a table whose second entry has no type",
       {"we", "{in}"},
       "shortcut,expansion,type\nab,x,key\ncd,y,\n",
       "team.csv",
       "wrenquill://we/new/" +
           b64(R"([{"shortcut":"ab","expansion":"x","type":"key"},{"shortcut":"cd","expansion":"y"}])"),
       "Entry 2 of the package is damaged: a field is missing or has the wrong type."},
      {"a file that is not JSON",
       {"we", "{in}"},
       R"([{"shortcut":"a",)",
       "package.json",
       "wrenquill://we/new/" + b64(R"([{"shortcut":"a",)"),
       "The link's content is damaged: it is not valid JSON."},
      {"an empty package",
       {"we", "{in}"},
       "[]",
       "package.json",
       "wrenquill://we/new/" + b64("[]"),
       "The link holds no expansions."},
      {"a quick action without code",
       {"actions", "new", "{in}"},
       no_code,
       "actions.json",
       "wrenquill://actions/new/" + b64(no_code),
       "Quick action 1 of the link has no type or no code."},
      {"a binding without an action",
       {"actions", "bind", "key=ctrl+k"},
       "",
       "",
       "wrenquill://actions/bind/" + b64(R"({"key":"ctrl+k"})"),
       "The link names no quick action to bind."},
      {"a deletion without an action",
       {"actions", "deleted"},
       "",
       "",
       "wrenquill://actions/deleted/",
       "The link names no quick action to delete."},
      {"baseline settings without a path",
       {"baseline", "frequency:=60"},
       "",
       "",
       "wrenquill://baseline/configure/" + b64(R"({"frequency":60})"),
       "The link's settings name no synchronisation path."},
      {"an incomplete team account",
       {"multiuser", "{in}"},
       incomplete,
       "account.json",
       "wrenquill://multiuser/" + percent_b64(incomplete),
       "The team account in the link is incomplete."},
      {"a switch without activate or deactivate",
       {"debug", "trace"},
       "",
       "",
       "wrenquill://debug/trace",
       "This link switches nothing on or off."},
      {"an unknown debug request",
       {"debug", "Trace", "activate"},
       "",
       "",
       "wrenquill://debug/Trace/activate",
       "This link's command is not known to this version of Wrenquill."},
      {"an update folder that leaves its place",
       {"update", "../x"},
       "",
       "",
       "wrenquill://update/../x",
       "The link names an update that cannot be used."},
      {"no update folder", {"update"}, "", "", "wrenquill://update/", "This link names no update."},
      {"an install value that is an option",
       {"install", "-kill_target"},
       "",
       "",
       "wrenquill://install/-kill_target",
       "The link asks to install something that is refused: a program path, an address or an option."},
      {"a package name that leaves the server's folder",
       {"we_import", "../x"},
       "",
       "",
       "wrenquill://we_import/../x",
       "The link names a package that cannot be fetched."},
  };
}

class Scenario_link_maker : public E2e::Scenario {
 protected:
  Run_options handler_options(const Test_support::Recording_http_server& server, Answer answer) const {
    return Run_options{.env = {{"WRENQUILL_WE_BASE_URL", server.url("/we/")}, {"WRENQUILL_TEST_NOTICE_MS", "100"}},
                       .answer = answer};
  }
  fs::path input_file(const App_dir& dir, const std::string& name, const std::string& content) const {
    fs::path path = dir.scratch() / (name.empty() ? "unused" : name);
    E2e::write_file(path, content);
    return path;
  }
};
WQ_E2E_TARGETS(Scenario_link_maker);

TEST_P(Scenario_link_maker, ItsLinksWriteWhatTheInputSays) {
  Test_support::Recording_http_server server;
  server.set("/we/team/sales.json", {200, R"([{"shortcut":"srv","expansion":"From the server","type":"auto"}])"});
  for (const Made_row& row : made_rows()) {
    if (is_windows() && !row.on_windows) continue;
    SCOPED_TRACE(row.what);
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    if (row.before) row.before(dir);
    fs::path input = input_file(dir, row.input_name, row.input);
    Maker_result made = run_maker(target(), row.words, input);
    ASSERT_EQ(made.exit_code, 0) << made.output;
    ASSERT_FALSE(made.link.empty()) << made.output;
    if (is_windows()) {
      EXPECT_EQ(made.link, run_maker(E2e::Target::host, row.words, input).link);
    }

    auto result = dir.run(made.link, handler_options(server, row.answer));
    EXPECT_EQ(result.exit_code, 0) << result.notice;
    if (!is_windows()) {
      EXPECT_EQ(result.notice, "Successfully applied");
    }
    EXPECT_EQ(row.written(dir), row.expected) << made.output;
  }
}

TEST_P(Scenario_link_maker, ItRefusesWhatTheHandlerRefusesForTheSameReason) {
  Test_support::Recording_http_server server;
  for (const Refused_row& row : refused_rows()) {
    if (is_windows() && !row.on_windows) continue;
    SCOPED_TRACE(row.what);
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    E2e::write_file(dir.file("trace_token.txt"), "");
    Maker_result made = run_maker(target(), row.words, input_file(dir, row.input_name, row.input));
    EXPECT_EQ(made.exit_code, 1) << made.output;
    EXPECT_TRUE(made.link.empty()) << made.output;
    EXPECT_EQ(made.refusal, row.reason) << made.output;

    auto result = dir.run(row.hand_link, handler_options(server, Answer::none));
    std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
    bool nothing_to_change = log.find("link nothing to change: " + row.reason) != std::string::npos;
    EXPECT_TRUE(nothing_to_change || log.find("link failed: " + row.reason) != std::string::npos) << log;
    EXPECT_EQ(result.exit_code, nothing_to_change ? 0 : 1);
  }
}

// The warning about components that cut links after 2,083 characters comes exactly with the first
// link longer than that, with the hint to put a word-expansion package on the server.
TEST(Link_maker_length, WarnsFromTheFirstLinkLongerThanOlderComponentsCarry) {
  App_dir dir(E2e::Target::host);
  fs::path input = dir.scratch() / "long.json";
  auto made_with = [&](size_t text_length) {
    E2e::write_file(input, R"({"shortcut":"long","type":"auto","expansion":")" + std::string(text_length, 'a') + "\"}");
    Maker_result made = run_maker(E2e::Target::host, {"we", "{in}"}, input);
    EXPECT_EQ(made.exit_code, 0) << made.output;
    return made;
  };
  // Base64 grows the link by 4 characters for every 3 of text: step over the limit one at a time.
  size_t text_length = 1400;
  Maker_result below = made_with(text_length);
  Maker_result above = below;
  while (above.link.size() <= 2083) {
    below = above;
    above = made_with(++text_length);
  }
  ASSERT_GT(below.link.size(), 2070u);
  EXPECT_EQ(below.output.find("2,083"), std::string::npos) << below.output;
  EXPECT_NE(above.output.find("cut links after 2,083 characters"), std::string::npos) << above.output;
  EXPECT_NE(above.output.find("wrenquill-link we_import NAME"), std::string::npos) << above.output;
}

}  // namespace
