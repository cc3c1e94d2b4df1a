// The code store against real files: schema set-up and upgrade, every operation's results, and
// backup and restore.
#include "quick_actions/code_storage.h"

#include <gtest/gtest.h>

#include <array>

#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "trace/trace.h"

namespace Quick_actions {

namespace {

using Test_support::query_rows;
using Test_support::Rows;
using Test_support::u16;
using Result = Code_storage_result;

// Drives Code_storage on real files in a temporary directory and checks each result twice: through
// the store's own answers and through separate SQL queries on the same file. The direct queries
// show what the interface hides, such as a NULL that get_code gives back as empty text. Some tests
// write rows or whole old-style files by SQL first, to bring about states that the store's own
// calls do not produce. Opening a store sets up or upgrades the schema, so a file meant to be
// upgraded must be written before the store opens it.
constexpr char fresh_schema[] =
    "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, type TEXT, code TEXT, "
    "category TEXT)";

// type, code, name, description, category as get_code gives them.
struct Fields {
  std::array<std::u16string, 5> values;
  Result result;
};

Fields get(Code_storage_if& store, std::u16string_view ident) {
  // The outputs start with "old", so a lookup that leaves one of them untouched is told apart from
  // one that empties it.
  Fields f{{u"old", u"old", u"old", u"old", u"old"}, Result::ok};
  f.result = store.get_code(ident, f.values[0], f.values[1], f.values[2], f.values[3], f.values[4]);
  return f;
}

// Keeps copies of the texts, and whether each one was a null pointer.
class Recorder final : public Code_list_receiver {
 public:
  void on_code(const char16_t* ident, const char16_t* name, const char16_t* description,
               const char16_t* category) override {
    std::vector<std::u16string> row;
    // A string must not be built from a null pointer, so null becomes a marker that also keeps it
    // distinct from an empty text.
    for (const char16_t* text : {ident, name, description, category}) row.push_back(text ? text : u"<null>");
    rows.push_back(row);
  }
  std::vector<std::vector<std::u16string>> rows;
};

class CodeStorage : public ::testing::Test {
 protected:
  Rows table(const std::string& sql) { return query_rows(file, sql); }

  Test_support::Temp_dir dir;
  std::filesystem::path file = dir / "code_storage.db";
};

TEST_F(CodeStorage, FreshFileGetsTheTablesAndOneVersionRow) {
  // Each pass destroys its store before the next one opens the file, so the second open meets a
  // finished schema and must not add another version row.
  for (int open = 0; open < 2; ++open) Code_storage store(u16(file));  // the second open upgrades nothing
  // SQLite keeps the text of the CREATE statement, so this compares the schema character by
  // character, spacing included.
  EXPECT_EQ(table("SELECT sql FROM sqlite_master WHERE name='code_store';"), (Rows{{fresh_schema}}));
  EXPECT_EQ(table("SELECT key, value FROM meta;"), (Rows{{"version", "1"}}));
}

TEST_F(CodeStorage, FileWithoutCategoryIsUpgradedOnce) {
  Test_support::run_sql(file,
                        "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, type TEXT, "
                        "code TEXT); INSERT INTO code_store VALUES ('a', 'Name', 'Desc', 'js', 'x()');");
  {
    // The inner scope ends this store before the file is opened again below, so the reopening
    // finds a file that is already upgraded.
    Code_storage store(u16(file));
    Fields a = get(store, u"a");
    EXPECT_EQ(a.result, Result::ok);
    EXPECT_EQ(a.values, (std::array<std::u16string, 5>{u"js", u"x()", u"Name", u"Desc", u""}));
  }
  Code_storage reopened(u16(file));
  // The upgrade adds the column without filling it: the old row holds NULL here, while get_code
  // gave an empty text for it above.
  EXPECT_EQ(table("SELECT ident, category FROM code_store;"), (Rows{{"a", "<null>"}}));
  EXPECT_EQ(table("SELECT key, value FROM meta;"), (Rows{{"version", "1"}}));
}

TEST_F(CodeStorage, StoreWritesTheColumnsInTableOrderAndReplacesWholeRows) {
  Code_storage store(u16(file));
  EXPECT_EQ(store.store_code(u"a", u"js", u"x()", u"Name", u"Desc", u"Cat"), Result::ok);
  // store_code takes type and code first, but the table has name and description before them;
  // distinct values in every column would reveal a swap.
  EXPECT_EQ(table("SELECT * FROM code_store;"), (Rows{{"a", "Name", "Desc", "js", "x()", "Cat"}}));
  EXPECT_EQ(store.store_code(u"a", u"py", u"y()", u"", u"", u""), Result::ok);
  // The empty arguments overwrite "Name", "Desc" and "Cat" and are stored as empty texts, not as
  // NULL.
  EXPECT_EQ(table("SELECT * FROM code_store;"), (Rows{{"a", "", "", "py", "y()", ""}}));
  Fields a = get(store, u"a");
  EXPECT_EQ(a.values, (std::array<std::u16string, 5>{u"py", u"y()", u"", u"", u""}));
}

TEST_F(CodeStorage, RejectsEmptyRequiredArgumentsWithoutTouchingTheFile) {
  Code_storage store(u16(file));
  Recorder recorder;
  // The calls run while this table is being built, in the order written. Each leaves just one
  // required argument empty, so nothing else can explain the rejection.
  const std::pair<const char*, Result> cases[] = {
      {"store without ident", store.store_code(u"", u"js", u"x", u"n", u"d", u"c")},
      {"store without type", store.store_code(u"a", u"", u"x", u"n", u"d", u"c")},
      {"store without code", store.store_code(u"a", u"js", u"", u"n", u"d", u"c")},
      {"get without ident", get(store, u"").result},
      {"list without type", store.get_codes_by_type(u"", recorder)},
      {"delete without ident", store.delete_code(u"")},
      {"backup without directory", store.create_backup(u"")},
      {"restore without directory", store.restore_backup(u"")},
  };
  for (const auto& [what, result] : cases) EXPECT_EQ(result, Result::invalid_argument) << what;
  EXPECT_TRUE(table("SELECT * FROM code_store;").empty());
}

TEST_F(CodeStorage, LookupEmptiesItsOutputsAndReadsNullAsEmpty) {
  Code_storage store(u16(file));
  // Inserted by SQL because store_code writes empty texts, never NULL, for the optional columns it
  // is given empty.
  Test_support::run_sql(file, "INSERT INTO code_store VALUES ('n', NULL, NULL, 'js', 'x', NULL);");
  Fields missing = get(store, u"nothing");
  EXPECT_EQ(missing.result, Result::not_found);
  // All five outputs are empty although no row was found, so a caller cannot mistake earlier
  // contents for a result.
  EXPECT_EQ(missing.values, (std::array<std::u16string, 5>{}));
  Fields nulls = get(store, u"n");
  EXPECT_EQ(nulls.result, Result::ok);
  EXPECT_EQ(nulls.values, (std::array<std::u16string, 5>{u"js", u"x", u"", u"", u""}));
}

TEST_F(CodeStorage, ListsTheRowsOfOneTypeWithNullTextsAsNullPointers) {
  Code_storage store(u16(file));
  store.store_code(u"a", u"js", u"x", u"A", u"", u"Cat");
  store.store_code(u"b", u"py", u"y", u"B", u"d", u"c");
  Test_support::run_sql(file, "INSERT INTO code_store VALUES ('n', NULL, 'D', 'js', 'x', NULL);");
  Recorder recorder;
  EXPECT_EQ(store.get_codes_by_type(u"js", recorder), Result::ok);
  // Row "a" has an empty description and row "n" a NULL name and category: the receiver gets an
  // empty text for the first and null pointers for the others, and must be ready for both.
  EXPECT_EQ(recorder.rows,
            (std::vector<std::vector<std::u16string>>{{u"a", u"A", u"", u"Cat"}, {u"n", u"<null>", u"D", u"<null>"}}));
  Recorder none;
  // A type that no row has is not an error: the result is ok and the receiver is never called.
  EXPECT_EQ(store.get_codes_by_type(u"lua", none), Result::ok);
  EXPECT_TRUE(none.rows.empty());
}

TEST_F(CodeStorage, UserIdsFollowTheHighestRowid) {
  Code_storage store(u16(file));
  std::u16string ident;
  ASSERT_TRUE(store.create_user_id(ident));
  // The table is still empty, so the number is 0.
  EXPECT_EQ(ident, u"qa_0_user_id");
  store.store_code(ident, u"js", u"x", u"", u"", u"");
  ASSERT_TRUE(store.create_user_id(ident));
  // The row stored above has rowid 1, and the number is one more than the highest rowid, which
  // skips 1.
  EXPECT_EQ(ident, u"qa_2_user_id");
  // A link may have named actions in this form; a created identifier moves past them.
  store.store_code(u"qa_3_user_id", u"js", u"x", u"", u"", u"");
  store.store_code(u"qa_4_user_id", u"js", u"x", u"", u"", u"");
  ASSERT_TRUE(store.create_user_id(ident));
  // Three rows are stored now, so the highest rowid is 3 and the first candidate is qa_4_user_id.
  // That name is taken, so the next free number, 5, is used.
  EXPECT_EQ(ident, u"qa_5_user_id");
}

TEST_F(CodeStorage, DeleteRemovesTheRowAndAcceptsUnknownIdents) {
  Code_storage store(u16(file));
  store.store_code(u"a", u"js", u"x", u"", u"", u"");
  store.store_code(u"b", u"js", u"x", u"", u"", u"");
  EXPECT_EQ(store.delete_code(u"a"), Result::ok);
  // Deleting the same identifier again finds nothing and still answers ok, so callers need not
  // check first.
  EXPECT_EQ(store.delete_code(u"a"), Result::ok);
  EXPECT_EQ(table("SELECT ident FROM code_store;"), (Rows{{"b"}}));
}

TEST_F(CodeStorage, FileThatCannotBeOpenedAnswersNoDatabase) {
  // SQLite creates a missing file but not a missing folder, so the open fails. The constructor
  // does not report this; every later operation does.
  Code_storage store(u16(dir / "missing" / "code_storage.db"));
  Recorder recorder;
  std::u16string ident = u"unchanged";
  EXPECT_EQ(store.store_code(u"a", u"js", u"x", u"", u"", u""), Result::no_database);
  EXPECT_EQ(get(store, u"a").result, Result::no_database);
  EXPECT_EQ(store.get_codes_by_type(u"js", recorder), Result::no_database);
  EXPECT_EQ(store.delete_code(u"a"), Result::no_database);
  EXPECT_EQ(store.init_schema(), Result::no_database);
  EXPECT_FALSE(store.create_user_id(ident));
  // Unlike get_code, a failed create_user_id leaves its output as it was, so the return value has
  // to be checked.
  EXPECT_EQ(ident, u"unchanged");
}

TEST_F(CodeStorage, RestoreBringsBackTheBackupAndUpgradesIt) {
  auto backups = dir / "backups";
  std::filesystem::create_directory(backups);
  Code_storage store(u16(file));
  store.store_code(u"kept", u"js", u"x", u"", u"", u"");
  EXPECT_EQ(store.create_backup(u16(backups)), Result::ok);
  EXPECT_EQ(store.create_backup(u16(backups)), Result::ok);  // overwrites the earlier backup
  store.store_code(u"later", u"js", u"x", u"", u"", u"");
  // The same store object stays in use across the restore; the lookups below already read the
  // restored file, where "later" was never stored.
  EXPECT_EQ(store.restore_backup(u16(backups)), Result::ok);
  EXPECT_EQ(get(store, u"later").result, Result::not_found);
  EXPECT_EQ(get(store, u"kept").result, Result::ok);

  // A backup from before the category column is upgraded when it is restored.
  std::filesystem::remove(backups / "code_storage.db");
  // The backup has the same file name as the store. The earlier one was removed first, since
  // creating the table again in it would fail.
  Test_support::run_sql(backups / "code_storage.db",
                        "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, "
                        "description TEXT, type TEXT, code TEXT);");
  EXPECT_EQ(store.restore_backup(u16(backups)), Result::ok);
  // Storing a category succeeds only if the restore also ran the upgrade, because the backup just
  // written lacks that column.
  EXPECT_EQ(store.store_code(u"new", u"js", u"x", u"", u"", u"Cat"), Result::ok);
  // The restored backup held no rows, so "kept" is gone and only the new row remains.
  EXPECT_EQ(table("SELECT ident, category FROM code_store;"), (Rows{{"new", "Cat"}}));
}

TEST_F(CodeStorage, RestoreWithoutBackupLogsAndKeepsTheOldFile) {
  // Switched on before the failing restore, so that its error line reaches the log file read
  // below.
  Trace::enable_log();
  Code_storage store(u16(file));
  store.store_code(u"kept", u"js", u"x", u"", u"", u"");
  EXPECT_EQ(store.restore_backup(u16(dir / "no_backups")), Result::prepare_failed);
  // A failed restore must leave the store usable: the old row can still be read and a new one
  // written.
  EXPECT_EQ(get(store, u"kept").result, Result::ok);
  EXPECT_EQ(store.store_code(u"more", u"js", u"x", u"", u"", u""), Result::ok);
  EXPECT_NE(Test_support::read_file(std::filesystem::path(Trace::log_file_path()))
                .find("ERR\t[Code_storage::restore_backup]  "),
            std::string::npos);
  // A backup into a folder that does not exist gives the same result as a restore from one.
  EXPECT_EQ(store.create_backup(u16(dir / "no_backups")), Result::prepare_failed);
}

}  // namespace

}  // namespace Quick_actions
