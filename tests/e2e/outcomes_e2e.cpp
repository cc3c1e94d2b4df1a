// What each link tells the user, on the host build and the win64 build under Wine: one table of
// links, each with what it comes to (applied, nothing to change, kept, failed), its exit status,
// its notice (the host's standard error; under Wine the notice's log line, as the balloon cannot be
// seen) and whether the stand-in main application was notified. The same table runs for an English
// and a German user; the German texts are looked up in the shipped language file.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <memory>

#include "e2e/harness.h"
#include "support/base64.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using E2e::Answer;
using E2e::App_dir;
using E2e::Main_app_stub;
using E2e::Run_options;
using Test_support::base64_encode;
using Test_support::Recording_http_server;

enum class Came_to { applied, nothing_to_change, kept, failed };

const std::string one_entry = R"([{"shortcut":"sig","expansion":"Best regards","type":"auto"}])";

// A tmpfs mounted over a folder for the length of a row (root only): a disk that is full, or a
// folder that is read-only.
class Mounted_folder {
 public:
  Mounted_folder(const fs::path& folder, const std::string& size, bool read_only) : folder_(folder) {
    mounted_ = std::system(("mount -t tmpfs -o size=" + size + " tmpfs '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
    if (mounted_ && read_only) {
      mounted_ = std::system(("mount -o remount,ro '" + folder.string() + "'").c_str()) == 0;
    }
  }
  Mounted_folder(const Mounted_folder&) = delete;
  Mounted_folder& operator=(const Mounted_folder&) = delete;
  ~Mounted_folder() {
    if (mounted_) std::system(("umount '" + folder_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

struct Row_context {
  const App_dir& dir;
  const Recording_http_server& server;
  // A folder of the application directory as the program names it.
  std::string folder(const std::string& relative, bool windows) const {
    fs::path path = relative.empty() ? dir.path() : dir.file(relative);
    return windows ? E2e::windows_path(path) : path.string();
  }
};

struct Outcome_row {
  const char* what;
  std::function<std::string(const Row_context&)> link;
  Came_to outcome;
  std::string english;  // the reason or what was already so ("" for applied and kept; "host|Windows")
  std::function<std::vector<std::pair<std::string, std::string>>(const Row_context&, bool windows)> values;
  std::vector<std::pair<std::string, std::string>> env;
  std::function<void(const Row_context&)> before;       // runs ahead of the link (a first import, say)
  std::string mount;                                    // "full" or "read-only": a tmpfs over plugins
  Answer answer = Answer::none;
};

std::string we_link(const std::string& package) { return "wrenquill://we/new/" + base64_encode(package); }

std::vector<Outcome_row> outcome_rows() {
  auto plugins = [](const Row_context& c, bool windows) {
    return std::vector<std::pair<std::string, std::string>>{{"folder", c.folder("plugins", windows)}};
  };
  auto app_folder = [](const Row_context& c, bool windows) {
    return std::vector<std::pair<std::string, std::string>>{{"folder", c.folder("", windows)}};
  };
  auto import_first = [](const Row_context& c) { c.dir.run(we_link(one_entry)); };
  const std::string not_downloaded = "The package could not be downloaded: ";
  std::string big_package = "[";
  for (int i = 0; i < 100; ++i) {
    big_package += (i ? "," : "") + std::string(R"({"shortcut":"s)") + std::to_string(i) + R"(","expansion":")" +
                   std::string(150, 'x') + R"(","type":"key"})";
  }
  big_package += "]";
  return {
      {"a successful import", [](const Row_context&) { return we_link(one_entry); }, Came_to::applied},
      {"the same import again", [](const Row_context&) { return we_link(one_entry); }, Came_to::nothing_to_change,
       "The expansions of this link are already there.", nullptr, {}, import_first},
      {"damaged base64", [](const Row_context&) { return std::string("wrenquill://we/new/W3si*"); }, Came_to::failed,
       "The link's content is damaged: it is not valid base64."},
      {"damaged JSON", [](const Row_context&) { return we_link(R"([{"shortcut":"a",)"); }, Came_to::failed,
       "The link's content is damaged: it is not valid JSON."},
      {"a malformed second entry",
       [](const Row_context&) { return we_link(R"([{"shortcut":"a","type":"key"},{"shortcut":"b","name":7,"type":"key"}])"); },
       Came_to::failed, "Entry {number} of the package is damaged: a field is missing or has the wrong type.",
       [](const Row_context&, bool) { return std::vector<std::pair<std::string, std::string>>{{"number", "2"}}; }},
      {"an unknown command", [](const Row_context&) { return std::string("wrenquill://wee/new/e30="); },
       Came_to::failed, "This link's command is not known to this version of Wrenquill."},
      {"an unreachable server", [](const Row_context&) { return std::string("wrenquill://we_import/pkg"); },
       Came_to::failed, not_downloaded + "the server could not be reached.", nullptr,
       {{"WRENQUILL_WE_BASE_URL", "http://127.0.0.1:1/we/"}}},
      {"a package the server does not have", [](const Row_context&) { return std::string("wrenquill://we_import/none"); },
       Came_to::failed, not_downloaded + "the server answered with HTTP status {status}.",
       [](const Row_context&, bool) { return std::vector<std::pair<std::string, std::string>>{{"status", "404"}}; }},
      {"a package over the size limit", [](const Row_context&) { return std::string("wrenquill://we_import/pkg"); },
       Came_to::failed, not_downloaded + "it is too large.", nullptr, {{"WRENQUILL_TEST_DOWNLOAD_LIMITS", "bytes=40"}}},
      {"a full disk", [big_package](const Row_context&) { return we_link(big_package); }, Came_to::failed,
       "The disk is full: nothing could be written to {folder}.", plugins, {}, nullptr, "full"},
      // Wine reports a read-only file system as a refused access, as Windows does for a folder
      // the user may not write.
      {"a read-only folder", [](const Row_context&) { return we_link(one_entry); }, Came_to::failed,
       "{folder} is read-only: nothing could be written there.|No permission to write to {folder}.", plugins, {},
       nullptr, "read-only"},
      {"update without an updater", [](const Row_context&) { return std::string("wrenquill://update/beta"); },
       Came_to::failed, "The updater wq_updater.exe is missing from {folder}.", app_folder},
      {"a refused install value", [](const Row_context&) { return std::string("wrenquill://install/-kill_target"); },
       Came_to::failed, "The link asks to install something that is refused: a program path, an address or an option."},
      {"the user keeps what they have",
       [](const Row_context&) {
         return we_link(R"([{"shortcut":"sig","expansion":"Kind regards from the link","type":"auto"}])");
       },
       Came_to::kept, "", nullptr, {}, import_first, "", Answer::keep},
  };
}

// Texts from the shipped language file: the German of an English text ("" when there is none).
class Language_file {
 public:
  explicit Language_file(const fs::path& path) { sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr); }
  Language_file(const Language_file&) = delete;
  Language_file& operator=(const Language_file&) = delete;
  ~Language_file() { sqlite3_close(db_); }

  std::string german(const std::string& english) const {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, "SELECT lang_de.text FROM base_lang JOIN lang_de USING (word_id) WHERE base_lang.text = ?1",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, english.c_str(), -1, SQLITE_TRANSIENT);
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string fill(std::string text, const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [name, value] : values) {
    size_t at = text.find("{" + name + "}");
    if (at != std::string::npos) text.replace(at, name.size() + 2, value);
  }
  return text;
}

// UTF-8 to the log's Latin-1.
std::string latin1(const std::string& utf8) {
  std::string result;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte == 0xC2 || byte == 0xC3) {
      result += static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      result += utf8[i];
    }
  }
  return result;
}

class Scenario_outcomes : public E2e::Scenario {
 protected:
  // The notice line the user gets, in English or German.
  std::string expected_line(const Outcome_row& row, const std::vector<std::pair<std::string, std::string>>& values,
                            bool german) const {
    Language_file language(E2e::bin_dir(target()) / "WrenquillUrl.lng");
    auto text = [&](const std::string& english) { return german ? language.german(english) : english; };
    // "host|Windows" where the two differ.
    size_t bar = row.english.find('|');
    std::string english = bar == std::string::npos ? row.english
                          : is_windows()            ? row.english.substr(bar + 1)
                                                    : row.english.substr(0, bar);
    switch (row.outcome) {
      case Came_to::applied:
        return text("Successfully applied");
      case Came_to::kept:
        return "";
      case Came_to::nothing_to_change:
        return fill(text("Nothing to change: {what}"), {{"what", fill(text(english), values)}});
      case Came_to::failed:
        break;
    }
    return fill(text("Not applied: {reason}"), {{"reason", fill(text(english), values)}});
  }

  void run_table(bool german) {
    Recording_http_server server;
    server.set("/we/pkg.json", {200, one_entry});
    bool can_mount = geteuid() == 0;
    for (const Outcome_row& row : outcome_rows()) {
      SCOPED_TRACE(row.what);
      App_dir dir(target());
      fs::create_directories(dir.file("plugins"));
      E2e::write_file(dir.file("trace_token.txt"), "");
      Row_context context{dir, server};
      std::unique_ptr<Mounted_folder> mount;
      if (!row.mount.empty()) {
        mount = std::make_unique<Mounted_folder>(dir.file("plugins"), row.mount == "full" ? "24k" : "1m",
                                                 row.mount == "read-only");
        if (!can_mount || !mount->mounted()) {
          std::printf("[ skipped: %s needs a tmpfs mount, which only root may make ]\n", row.what);
          continue;
        }
      }
      // The row's own variables come first: the first of a name counts.
      Run_options options{.env = row.env, .answer = row.answer};
      for (const auto& variable : std::vector<std::pair<std::string, std::string>>{
               {"WRENQUILL_WE_BASE_URL", server.url("/we/")},
               {"WRENQUILL_TEST_NOTICE_MS", "100"},
               {"LANG", german ? "de_DE.UTF-8" : "C.UTF-8"},
               {"LC_ALL", german ? "de_DE.UTF-8" : "C.UTF-8"}}) {
        options.env.push_back(variable);
      }
      if (row.before) row.before(context);
      std::unique_ptr<Main_app_stub> stub;
      if (is_windows()) stub = std::make_unique<Main_app_stub>(dir);

      auto result = dir.run(row.link(context), options);
      auto values = row.values ? row.values(context, is_windows()) : std::vector<std::pair<std::string, std::string>>{};
      std::string line = expected_line(row, values, german);
      int exit_code[] = {0, 0, 2, 1};
      EXPECT_EQ(result.exit_code, exit_code[static_cast<int>(row.outcome)]);
      std::string log = E2e::read_file(dir.file("WrenquillUrl.log"));
      if (is_windows()) {
        EXPECT_EQ(stub->messages(),
                  row.outcome == Came_to::applied ? std::vector<std::string>{"notify 0 -1"} : std::vector<std::string>{});
        const char* function = row.outcome == Came_to::applied ? "show_completion_notice" : "show_notice";
        if (line.empty()) {
          EXPECT_EQ(log.find("[show_notice]"), std::string::npos) << log;
        } else {
          EXPECT_NE(log.find("DBG\t[" + std::string(function) + "] text = " + latin1(line) + "\r\n"), std::string::npos)
              << line << "\n" << log;
        }
      } else {
        EXPECT_EQ(result.notice, line);
      }
      // Only a translated language has every text (the base language logs each text once).
      if (german) {
        EXPECT_EQ(log.find("No translation for"), std::string::npos) << log;
      }
      std::printf("[ %s %s | %-36s ] exit %d, %s\n", is_windows() ? "win64" : "host ", german ? "de" : "en", row.what,
                  result.exit_code, line.empty() ? "no notice" : line.c_str());
    }
  }
};
WQ_E2E_TARGETS(Scenario_outcomes);

TEST_P(Scenario_outcomes, EveryLinkAnswersTheUser) { run_table(false); }

TEST_P(Scenario_outcomes, AGermanUserGetsEveryNoticeInGerman) { run_table(true); }

// While the shell holds notifications back (quiet hours, a full-screen program), a balloon would be
// held back and deleted unseen: a failure then waits in a window of its own, with the notice's
// title and reason, which does not take the focus and stays until the user closes it. Wine never
// holds notifications back; the test hook pretends it does.
TEST_P(Scenario_outcomes, InQuietHoursAFailureWaitsInAWindowUntilTheUserClosesIt) {
  if (!is_windows()) GTEST_SKIP() << "the notification area exists only in the Windows build";
  using namespace std::chrono_literals;
  Language_file language(E2e::bin_dir(target()) / "WrenquillUrl.lng");
  for (bool german : {false, true}) {
    SCOPED_TRACE(german ? "German" : "English");
    auto text = [&](const std::string& english) { return german ? language.german(english) : english; };
    App_dir dir(target());
    fs::create_directories(dir.file("plugins"));
    Run_options options{.env = {{"WRENQUILL_TEST_NOTIFICATION_STATE", "held_back"},
                                {"LANG", german ? "de_DE.UTF-8" : "C.UTF-8"},
                                {"LC_ALL", german ? "de_DE.UTF-8" : "C.UTF-8"}}};
    auto run = std::async(std::launch::async, [&] { return dir.run("wrenquill://wee/new/e30=", options); });
    const std::string title = text("Link not applied");
    ASSERT_NO_FATAL_FAILURE(E2e::wait_for_window(title));
    std::string seen;
    EXPECT_EQ(E2e::run_windows_helper("wq_dialog_probe.exe", {"-", "foreground", "1000"}, seen), 0);
    EXPECT_EQ(seen.find("#32770"), std::string::npos) << "the window took the focus: " << seen;
    std::string report;
    EXPECT_EQ(E2e::run_windows_helper("wq_dialog_probe.exe", {title, "fit"}, report), 0) << report;
    EXPECT_NE(report.find("label \"" + text("This link's command is not known to this version of Wrenquill.") + "\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("button \"" + text("&OK") + "\""), std::string::npos) << report;
    EXPECT_EQ(run.wait_for(2s), std::future_status::timeout) << "the window went away on its own";
    EXPECT_EQ(E2e::run_windows_helper("wq_dialog_probe.exe", {title, "close"}, report), 0);
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(run.get().exit_code, 1);
  }
}

}  // namespace
