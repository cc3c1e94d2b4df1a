// The faults a link meets in the application folder, one row each, run as the program runs a link
// (the command the dispatcher finds for it) on an application folder of the test's own: a disk that
// fills while the link writes, a read-only folder or store, a refused permission and a failing
// sync (made by the fault layer), a store another program holds, stores that are not databases,
// are cut short or have a damaged page, team settings that are not JSON or cannot be written, and
// a language file that is not a database. For each, the link fails with its reason (or, with our
// own language file damaged, applies in English), no file in the folder changes by a byte, appears
// or goes, and the same link applies once the fault is gone: a damaged file is never mended by
// making a new one over it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/changed_files.h"
#include "question/question.h"
#include "settings/multiuser_command.h"
#include "sql/statement.h"
#include "support/base64.h"
#include "support/fault_vfs.h"
#include "support/held_file.h"
#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "text_provider/text_provider.h"
#include "url_handler/dispatch.h"
#include "util/app_files.h"
#include "util/encodings.h"

namespace {

namespace fs = std::filesystem;
using Test_support::Disk_fault;
using Test_support::Vfs_fault;
using Test_support::Vfs_file;
using Test_support::Vfs_operation;

// The faults that are not the disk's: the file's content, or another program.
enum class Condition { none, held, not_a_database, cut_short, damaged_page, damaged_rows, folder_in_the_way };

struct Fault_row {
  const char* what;
  std::string file;                   // the file the fault concerns, below the application folder
  std::string table;                  // damaged_page, damaged_rows: the table whose root page is damaged
  std::vector<std::string> seed;      // the links the user applied before the fault
  std::function<std::string()> link;  // made when the row runs: some are megabytes
  std::optional<Vfs_fault> disk;      // a fault of the disk, made by the fault layer
  Condition condition = Condition::none;
  // The reason, with {file} and {folder} of the row's file; empty: the link applies all the same.
  std::u16string reason;
  bool language_file = false;    // the row's file is the language file the program reads
  bool short_of_memory = false;  // SQLite's page cache may hold little (see run_with_fault)
};

std::string base64(const std::string& text) { return Test_support::base64_encode(text); }
std::string we_link(const std::string& package) { return "wrenquill://we/new/" + base64(package); }
std::string actions_link(const std::string& json) { return "wrenquill://actions/new/" + base64(json); }
std::string baseline_link(const std::string& json) { return "wrenquill://baseline/configure/" + base64(json); }
std::string multiuser_link(const std::string& json) { return "wrenquill://multiuser/" + base64(json); }

// Entries with long expansions: enough pages that the link adds some to the store.
std::string big_package() {
  std::string json = "[";
  for (int i = 0; i < 200; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"s)") + std::to_string(i) + R"(","expansion":")" +
            std::string(170, 'x') + R"(","type":"key"})";
  }
  return json + "]";
}

// More than SQLite's page cache holds before the commit while memory is short (see
// short_of_memory): pages reach the file early.
std::string large_package() {
  std::string json = "[";
  for (int i = 0; i < 200; ++i) {
    json += (i ? "," : "") + std::string(R"({"shortcut":"t)") + std::to_string(i) + R"(","expansion":")" +
            std::string(2000, static_cast<char>('a' + i % 26)) + R"(","type":"key"})";
  }
  return json + "]";
}

// Quick actions that are only bound to keys (no code, so nothing is asked), with long names.
std::string big_actions() {
  const std::string keys = "ABCDEHIJKLMNOPQRSUVWXYZ";
  std::string json = "[";
  int count = 0;
  for (const char* modifier : {"ctrl+", "alt+", "ctrl+alt+", "shift+alt+"}) {
    for (char key : keys) {
      json += (count++ ? "," : "") + std::string(R"({"type":"internal","name":")") + std::string(160, 'n') +
              R"(","key":")" + modifier + std::string(1, key) + R"("})";
    }
  }
  return json + "]";
}

constexpr char16_t full_disk[] = u"The disk is full: nothing could be written to {folder}.";
constexpr char16_t read_only[] = u"{folder} is read-only: nothing could be written there.";
constexpr char16_t in_use[] = u"Your data is in use by another program. Please try again in a moment.";
constexpr char16_t damaged[] = u"The file {file} is damaged; it was left as it is.";

// A link that is already made.
std::function<std::string()> fixed(const std::string& link) {
  return [link] { return link; };
}

// The first matching operation fails, and with lasting every one after it.
Vfs_fault disk(Vfs_operation operation, Vfs_file file, Disk_fault fault, int written_part = -1, bool lasting = true) {
  return Vfs_fault{operation, file, fault, 1, lasting, written_part};
}

std::vector<Fault_row> make_fault_rows() {
  const std::string expansions = "plugins/word_expansions.db";
  const std::string codes = "plugins/code_storage.db";
  const std::string bindings = "plugins/quick_act.db";
  const std::string settings = "kv_store.db";
  const std::string first_import = we_link(R"([{"shortcut":"sig","expansion":"Best regards","type":"auto"}])");
  const std::string import = we_link(R"([{"shortcut":"brb","expansion":"Be right back","type":"auto"}])");
  // An internal action stores no code: the main application's own action is put in the code store.
  const std::string first_action = actions_link(R"([{"type":"internal","name":"First","key":"f7"}])");
  const std::string action = actions_link(R"([{"type":"internal","name":"Second","key":"f6"}])");
  const std::string first_settings = baseline_link(R"({"path":"p","frequency":5})");
  const std::string configure = baseline_link(R"({"path":"p","frequency":7})");
  const std::string account = multiuser_link(R"({"company_id":3,"api_secret":"s","obfuscator":"o","type":"t"})");
  const auto write = Vfs_operation::write;
  const auto open = Vfs_operation::open;
  const auto big = [] { return we_link(big_package()); };
  // clang-format off
  return {
      // The journal gets no room: nothing of the store is touched.
      {"expansions: the disk fills", expansions, "", {first_import}, big,
       disk(write, Vfs_file::any, Disk_fault::full), Condition::none, full_disk},
      // The commit's first new page is cut short after the store's own pages were overwritten: only
      // the journal puts them back.
      {"expansions: the disk fills at the commit", expansions, "", {first_import}, big,
       disk(write, Vfs_file::database, Disk_fault::full, 1000), Condition::none, full_disk},
      {"expansions: the disk fills before the commit (a large package)", expansions, "", {big()},
       [] { return we_link(large_package()); },
       disk(write, Vfs_file::database, Disk_fault::full, 1000), Condition::none, full_disk, false, true},
      {"expansions: read-only program folder", expansions, "", {first_import}, fixed(import),
       disk(open, Vfs_file::any, Disk_fault::read_only), Condition::none, read_only},
      {"expansions: read-only store", expansions, "", {first_import}, fixed(import),
       disk(open, Vfs_file::database, Disk_fault::read_only), Condition::none, read_only},
      {"expansions: no permission for a new file", expansions, "", {first_import}, fixed(import),
       disk(open, Vfs_file::journal, Disk_fault::no_permission), Condition::none,
       u"No permission to write to {folder}."},
      // The store's sync at the commit fails after its pages were written: the journal puts them back.
      {"expansions: the commit's sync fails", expansions, "", {first_import}, big,
       disk(Vfs_operation::sync, Vfs_file::database, Disk_fault::io_error, -1, false), Condition::none,
       u"Reading or writing the files in {folder} failed."},
      {"expansions: store held by another program", expansions, "", {first_import}, fixed(import), {},
       Condition::held, in_use},
      {"expansions: not a database", expansions, "", {first_import}, fixed(import), {},
       Condition::not_a_database, damaged},
      {"expansions: cut short", expansions, "", {first_import}, fixed(import), {}, Condition::cut_short, damaged},
      {"expansions: damaged rows", expansions, "expansions", {first_import}, fixed(import), {},
       Condition::damaged_rows, damaged},
      {"actions: the disk fills", bindings, "", {first_action}, [] { return actions_link(big_actions()); },
       disk(write, Vfs_file::any, Disk_fault::full), Condition::none, full_disk},
      {"codes: not a database", codes, "", {first_action}, fixed(action), {}, Condition::not_a_database, damaged},
      {"codes: cut short", codes, "", {first_action}, fixed(action), {}, Condition::cut_short, damaged},
      {"codes: a damaged page", codes, "code_store", {first_action}, fixed(action), {}, Condition::damaged_page,
       damaged},
      {"bindings: not a database", bindings, "", {first_action}, fixed(action), {}, Condition::not_a_database,
       damaged},
      {"bindings: cut short", bindings, "", {first_action}, fixed(action), {}, Condition::cut_short, damaged},
      {"bindings: a damaged page", bindings, "key_bindings", {first_action}, fixed(action), {},
       Condition::damaged_page, damaged},
      {"settings: read-only program folder", settings, "", {first_settings}, fixed(configure),
       disk(open, Vfs_file::any, Disk_fault::read_only), Condition::none, read_only},
      {"settings: store held by another program", settings, "", {first_settings}, fixed(configure), {},
       Condition::held, in_use},
      {"settings: not a database", settings, "", {first_settings}, fixed(configure), {}, Condition::not_a_database,
       damaged},
      {"settings: cut short", settings, "", {first_settings}, fixed(configure), {}, Condition::cut_short, damaged},
      {"settings: a damaged page", settings, "key_value_store", {first_settings}, fixed(configure), {},
       Condition::damaged_page, damaged},
      // The settings are written beside the file first; a folder that refuses that file refuses them.
      {"team account: the folder refuses the new file", "multiuser.json", "", {account}, fixed(account), {},
       Condition::folder_in_the_way, u"The team settings could not be written to {folder}."},
      {"team account: not JSON", "multiuser.json", "", {account}, fixed(account), {}, Condition::not_a_database,
       damaged},
      {"language file: not a database", "WrenquillUrl.lng", "", {}, fixed(import), {}, Condition::not_a_database,
       u"", true},
  };
  // clang-format on
}

// Made once: the names of the rows and every row read the same table.
const std::vector<Fault_row>& fault_rows() {
  static const std::vector<Fault_row> rows = make_fault_rows();
  return rows;
}

// The dialog that asks for the team name, answered at once.
bool name_given(std::u16string& name) {
  name = u"me";
  return true;
}

Question::Answer go_ahead(const Question::Question_t&) { return Question::Answer::go_ahead; }

// Runs the link as the program does, with the command the dispatcher finds for it, under a short
// lock deadline (a held store gives up as it does after the program's ten seconds). The team name
// is given here instead of by the dialog.
Util::Outcome run_link(const std::string& link) {
  SQLite::Lock_deadline deadline(std::chrono::milliseconds(200));
  std::u16string line(link.begin(), link.end());
  Url_handler::Command_match_t match = Url_handler::match_command(line);
  if (!match.entry) return Util::Outcome::failed(u"no command");
  if (match.entry->name == u"multiuser") {
    return Settings::write_multiuser_settings(Util::application_file(Util::App_files::multiuser_json), match.remainder,
                                              name_given);
  }
  return match.entry->handler(match.remainder);
}

// Every file below the folder with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), folder).generic_string()] = Test_support::read_file(entry.path());
    }
  }
  return files;
}

using Test_support::changed_files;

std::u16string fill(std::u16string text, std::u16string_view name, const std::u16string& value) {
  std::u16string placeholder = u"{" + std::u16string(name) + u"}";
  size_t at = text.find(placeholder);
  if (at != std::u16string::npos) text.replace(at, placeholder.size(), value);
  return text;
}

// The root page of a table and the page size of the database file.
std::pair<int, int> root_page_and_size(const fs::path& file, const std::string& table) {
  auto root = Test_support::query_rows(file, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'");
  auto size = Test_support::query_rows(file, "PRAGMA page_size");
  if (root.empty() || size.empty()) return {0, 0};
  return {std::stoi(root[0][0]), std::stoi(size[0][0])};
}

// Bytes of no meaning over the table's root page: all of it, or only its rows (the cell content
// area, from the offset in the page header to the page's end), where a link that adds a row does
// not look unless the cells of every page it loads are measured.
void damage_root_page(const fs::path& file, const std::string& table, bool rows_only) {
  auto [root, page_size] = root_page_and_size(file, table);
  ASSERT_GT(root, 1) << table;
  std::string content = Test_support::read_file(file);
  size_t start = static_cast<size_t>(root - 1) * static_cast<size_t>(page_size);
  size_t end = start + static_cast<size_t>(page_size);
  ASSERT_LE(end, content.size());
  if (rows_only) {
    size_t cells =
        start + (static_cast<unsigned char>(content[start + 5]) << 8 | static_cast<unsigned char>(content[start + 6]));
    ASSERT_LT(cells, end) << "the root page of " << table << " holds no row";
    start = cells;
  }
  for (size_t at = start; at < end; ++at) content[at] = static_cast<char>(0xA5 ^ (at * 7));
  Test_support::write_file(file, content);
}

// On the host a memory file system where there is one, so that the stores' syncs cost nothing; on
// Windows the temporary folder, a path with a drive as the program's folder has.
fs::path scratch_parent() {
#ifndef _WIN32
  std::error_code error;
  if (fs::is_directory("/dev/shm", error)) return "/dev/shm";
#endif
  return fs::temp_directory_path();
}

class Fault_table : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    previous_directory_ = Util::set_application_directory(dir_.path().u16string());
    previous_asker_ = Question::set_question_asker(go_ahead);
    fs::create_directories(dir_ / "plugins");
  }
  void TearDown() override {
    Question::set_question_asker(previous_asker_);
    Util::set_application_directory(previous_directory_);
    Text_provider::text_provider.load_language(Test_support::u16(dir_ / "none.lng"), u"en_en");
  }

  fs::path file(const Fault_row& row) const { return (dir_.path() / row.file).make_preferred(); }

  std::u16string expected_reason(const Fault_row& row) const {
    return fill(fill(row.reason, u"file", file(row).u16string()), u"folder", file(row).parent_path().u16string());
  }

  void seed(const Fault_row& row) {
    for (const std::string& link : row.seed) ASSERT_TRUE(run_link(link).is_applied()) << row.what;
    if (row.seed.empty() || row.seed[0].find("actions/") == std::string::npos) return;
    Test_support::run_sql(dir_ / "plugins/code_storage.db",
                          "INSERT INTO code_store VALUES ('mine', 'Mine', '', 'js', 'code', 'C')");
  }

  // The fault of the file's content (or of its folder), made before the user's files are recorded.
  void damage(const Fault_row& row) {
    original_ = Test_support::read_file(file(row));
    switch (row.condition) {
      case Condition::not_a_database:
        return Test_support::write_file(file(row), "These are my notes, not what the program wrote.\n");
      case Condition::cut_short:
        return Test_support::write_file(file(row), original_.substr(0, original_.size() / 2 + 100));
      case Condition::damaged_page:
      case Condition::damaged_rows:
        return damage_root_page(file(row), row.table, row.condition == Condition::damaged_rows);
      case Condition::folder_in_the_way:
        fs::create_directory(temporary_sibling(row));
        return;
      case Condition::none:
      case Condition::held:
        return;
    }
  }

  void take_away(const Fault_row& row) {
    if (row.condition == Condition::folder_in_the_way) {
      fs::remove(temporary_sibling(row));
    } else if (row.condition != Condition::none && row.condition != Condition::held) {
      Test_support::write_file(file(row), original_);
    }
  }

  // The name the team settings are first written under: multiuser.json.<process id>.tmp.
  fs::path temporary_sibling(const Fault_row& row) const {
    fs::path sibling = file(row);
    sibling += "." + std::to_string(Platform::process_id()) + ".tmp";
    return sibling;
  }

  // The link with the row's fault in place: the disk's, another program's hold, or the language.
  Util::Outcome run_with_fault(const Fault_row& row) {
    if (row.language_file) Text_provider::text_provider.load_language(file(row).u16string(), u"de_de");
    std::optional<Test_support::Fault_vfs> layer;
    if (row.disk) layer.emplace(*row.disk);
    // Past this much memory SQLite writes changed pages out before the commit, as it does when a
    // transaction outgrows its page cache: a package of some hundred kilobytes does what one of
    // megabytes does with the cache's full size.
    if (row.short_of_memory) sqlite3_soft_heap_limit64(256 * 1024);
    std::optional<Test_support::Held_file> held;
    if (row.condition == Condition::held) {
      held.emplace(file(row));
      EXPECT_TRUE(held->holds());
    }
    Util::Outcome outcome = run_link(link_);
    sqlite3_soft_heap_limit64(0);
    if (layer) {
      EXPECT_GT(layer->faults_made(), 0) << "the disk's fault was never met";
    }
    return outcome;
  }

  Test_support::Temp_dir dir_{scratch_parent()};
  std::string link_;
  std::string original_;

 private:
  std::u16string previous_directory_;
  Question::Question_asker previous_asker_ = nullptr;
};

TEST_P(Fault_table, FailsTheLinkAndLeavesTheUsersFiles) {
  const Fault_row& row = fault_rows().at(GetParam());
  SCOPED_TRACE(row.what);
  link_ = row.link();
  ASSERT_NO_FATAL_FAILURE(seed(row));
  ASSERT_NO_FATAL_FAILURE(damage(row));
  const auto before = files_of(dir_.path());

  Util::Outcome outcome = run_with_fault(row);
  if (row.reason.empty()) {
    // Our own language file: the link applies in English, and the file stays as it is.
    EXPECT_TRUE(outcome.is_applied()) << outcome.kind_name() << ": " << Util::utf16_to_utf8(outcome.english());
    EXPECT_EQ(Util::utf16_to_utf8(Text_provider::text_provider.get_string(u"Successfully applied")),
              "Successfully applied");
    EXPECT_EQ(files_of(dir_.path()).at(row.file), before.at(row.file));
    return;
  }
  EXPECT_TRUE(outcome.is_failed()) << outcome.kind_name();
  EXPECT_EQ(Util::utf16_to_utf8(outcome.english()), Util::utf16_to_utf8(expected_reason(row)));
  EXPECT_EQ(changed_files(before, files_of(dir_.path())), "");

  take_away(row);
  Util::Outcome again = run_link(link_);
  EXPECT_TRUE(again.is_applied()) << "once the fault is gone: " << again.kind_name() << ": "
                                  << Util::utf16_to_utf8(again.english());
}

// "expansions_the_disk_fills": the row's words.
std::string row_name(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  for (char c : std::string(fault_rows().at(info.param).what)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  while (name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Fault_table, ::testing::Range<size_t>(0, fault_rows().size()), row_name);

}  // namespace
