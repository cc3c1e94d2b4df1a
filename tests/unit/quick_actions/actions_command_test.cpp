// The actions command with the stores beside the test program (where the command finds them): a
// key that starts another action moves to the link's action only after the user's go-ahead ("keep"
// and a question nobody could answer leave every binding as it was), and the actions of one link
// are stored all together or not at all.
#include "quick_actions/actions_command.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "question/question.h"
#include "support/base64.h"
#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "util/app_files.h"

namespace Quick_actions {

namespace {

namespace fs = std::filesystem;
using Test_support::Rows;

Question::Answer scripted_answer = Question::Answer::keep;
int questions_asked = 0;

Question::Answer scripted(const Question::Question_t&) {
  ++questions_asked;
  return scripted_answer;
}

class Actions_command : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = Question::set_question_asker(scripted); }
  void TearDown() override {
    Question::set_question_asker(previous_);
    remove_stores();
  }

  // The user's two actions, "ctrl+k" starting "Mail".
  void seed() {
    remove_stores();
    fs::create_directories(plugins_);
    Test_support::run_sql(plugins_ / "code_storage.db",
                          "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, "
                          "type TEXT, code TEXT, category TEXT); CREATE TABLE meta (key TEXT, value INTEGER);"
                          "INSERT INTO meta VALUES ('version', 1);"
                          "INSERT INTO code_store VALUES ('mail', 'Mail', '', 'js', 'send()', 'C'),"
                          "                              ('other', 'Other', '', 'js', 'o()', 'C');");
    Test_support::run_sql(
        plugins_ / "quick_act.db",
        "CREATE TABLE key_bindings ( key INTEGER PRIMARY KEY, ident TEXT NOT NULL, name TEXT NOT NULL );"
        "INSERT INTO key_bindings VALUES (66123, 'mail', 'Mail');");
    questions_asked = 0;
  }

  Rows codes() const {
    return Test_support::query_rows(plugins_ / "code_storage.db", "SELECT ident, code FROM code_store ORDER BY ident");
  }
  Rows bindings() const {
    return Test_support::query_rows(plugins_ / "quick_act.db",
                                    "SELECT key, ident, name FROM key_bindings ORDER BY key");
  }

  const fs::path plugins_ = fs::path(Util::application_file(Util::App_files::plugins_folder()));

 private:
  // Only the two stores are the test's, and the "plugins" folder when the test made it.
  void remove_stores() {
    fs::remove(plugins_ / "code_storage.db");
    fs::remove(plugins_ / "quick_act.db");
    std::error_code not_empty;
    if (!had_plugins_) fs::remove(plugins_, not_empty);
  }

  const bool had_plugins_ = fs::exists(plugins_);
  Question::Question_asker previous_ = nullptr;
};

TEST_F(Actions_command, AKeyOfAnotherActionMovesOnlyAfterTheGoAhead) {
  const Rows before = {{"66123", "mail", "Mail"}};
  const struct {
    Question::Answer answer;
    Util::Outcome::Kind outcome;
    Rows bindings;
  } cases[] = {
      {Question::Answer::keep, Util::Outcome::Kind::kept, before},       // "Keep mine", Enter, Escape, the close box
      {Question::Answer::not_asked, Util::Outcome::Kind::kept, before},  // no terminal, no dialog
      {Question::Answer::go_ahead, Util::Outcome::Kind::applied, {{"66123", "other", "Other"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    seed();
    scripted_answer = c.answer;
    Util::Outcome outcome =
        handle_quick_act(u"bind/" + Test_support::base64_encode_u16(R"({"id":"other","key":"ctrl+k","name":"Other"})"));
    EXPECT_EQ(outcome.kind(), c.outcome) << outcome.kind_name();
    EXPECT_EQ(questions_asked, 1);
    EXPECT_EQ(bindings(), c.bindings);
  }
}

// The store refuses the second action after the first went in with its key: the one transaction
// takes both back.
TEST_F(Actions_command, ANewLinkStoresAllItsActionsOrNone) {
  seed();
  Test_support::run_sql(plugins_ / "code_storage.db",
                        "CREATE TRIGGER refuse_second BEFORE INSERT ON code_store WHEN NEW.ident = 'second' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  const Rows codes_before = codes();
  scripted_answer = Question::Answer::go_ahead;
  Util::Outcome outcome = handle_quick_act(
      u"new/" + Test_support::base64_encode_u16(R"([{"id":"first","type":"js","code":"1","key":"f2"},)"
                                                R"( {"id":"second","type":"js","code":"2","key":"f3"}])"));
  EXPECT_TRUE(outcome.is_failed()) << outcome.kind_name();
  EXPECT_EQ(codes(), codes_before);
  EXPECT_EQ(bindings(), (Rows{{"66123", "mail", "Mail"}}));
}

// The key-binding file is attached to the code store's connection, and its damage shows only when
// a binding needs a new page (its list of free pages points past its end): the reason names that
// file, not the code store whose connection met the fault.
TEST_F(Actions_command, TheDamagedFileAWriteMeetsIsTheOneNamed) {
  seed();
  std::string bindings_file = Test_support::read_file(plugins_ / "quick_act.db");
  const unsigned char free_list[8] = {0, 0, 0x10, 0, 0, 0, 0, 1};  // first free page 4096, one free page
  bindings_file.replace(32, sizeof free_list, reinterpret_cast<const char*>(free_list), sizeof free_list);
  Test_support::write_file(plugins_ / "quick_act.db", bindings_file);
  scripted_answer = Question::Answer::go_ahead;
  // A name longer than a page: its binding needs an overflow page.
  const std::string link = R"([{"type":"internal","name":")" + std::string(6000, 'n') + R"(","key":"f2"}])";
  Util::Outcome outcome = handle_quick_act(u"new/" + Test_support::base64_encode_u16(link));
  EXPECT_TRUE(outcome.is_failed()) << outcome.kind_name();
  fs::path named = plugins_ / "quick_act.db";
  EXPECT_EQ(outcome.english(), u"The file " + named.make_preferred().u16string() + u" is damaged; it was left as it is.");
  EXPECT_EQ(Test_support::read_file(plugins_ / "quick_act.db"), bindings_file);
}

}  // namespace

}  // namespace Quick_actions
