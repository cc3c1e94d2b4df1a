// Which package entries replace what the user has, what the question says about them, and what is
// imported after each answer.
#include "word_expansions/replacement_check.h"

#include <gtest/gtest.h>

#include "expansion_storage/expansion_storage_db.h"
#include "support/temp_dir.h"

namespace Word_expansions {

namespace {

using nlohmann::json;

// The asker is a plain function without state of its own, so its answer and what it was asked
// travel through these globals. SetUp resets only the count; a test that expects a question has to
// set the answer itself.
Question::Answer answer_given = Question::Answer::keep;
int questions_asked = 0;
Question::Question_t last_question;

Question::Answer scripted(const Question::Question_t& question) {
  ++questions_asked;
  last_question = question;
  return answer_given;
}

class Replacement_check : public ::testing::Test {
 protected:
  void SetUp() override {
    // The asker outlives a single test, so the previous one is remembered here and put back in
    // TearDown.
    previous_ = Question::set_question_asker(scripted);
    questions_asked = 0;
    // The three records are matched to the package below: "iban" differs in text, "sig" agrees in
    // text and type, and "k" has the same text but another type.
    write(u"iban", u"DE12 3456 7890", Expansion_storage::Expansion_type::auto_expansion);
    write(u"sig", u"Best regards", Expansion_storage::Expansion_type::auto_expansion);
    write(u"k", u"same text", Expansion_storage::Expansion_type::on_key);
  }
  void TearDown() override { Question::set_question_asker(previous_); }

  void write(std::u16string_view shortcut, std::u16string_view text, Expansion_storage::Expansion_type type) {
    Expansion_storage::Expansion_content_t content;
    content.text = text;
    // ASSERT_NE needs a function returning void and leaves only this helper, so SetUp would go on
    // after a failed write. The fixed name "n" and category "c" are what the test of unchanged
    // packages relies on.
    ASSERT_NE(store_.write_expansion(0, u"n", shortcut, content, type, u"c").id, 0u);
  }
  std::u16string text_of(std::u16string_view shortcut) {
    std::u16string found_shortcut, name;
    Expansion_storage::Expansion_content_t content;
    Expansion_storage::Expansion_type type{};
    store_.look_up_expansion(store_.find_entry(shortcut.data(), shortcut.size()), found_shortcut, content, type, name);
    return content.text;
  }

  Test_support::Temp_dir dir_;
  // Declared after dir_, because the database file lies in that directory; this way the store is
  // also destroyed before the directory object.
  Expansion_storage::Expansion_storage_db store_{(dir_ / "we.db").u16string(), u""};
  Question::Question_asker previous_ = nullptr;
};

// The type "auto" is neither "key" nor "delimiter" and is therefore read as auto_expansion. No
// entry has a name or category, so both become "?" and differ from the stored "n" and "c".
const json package = json::parse(R"([
  {"shortcut":"iban","expansion":"GB99 EVIL","type":"auto"},
  {"shortcut":"sig","expansion":"Best regards","type":"auto"},
  {"shortcut":"k","expansion":"same text","type":"auto"},
  {"shortcut":"fresh","expansion":"new","type":"key"}
])");

TEST_F(Replacement_check, EntriesAreNewIdenticalOrReplacing) {
  std::vector<Package_entry_t> entries;
  for (const json& element : package) entries.push_back(read_package_entry(element));
  Package_changes_t changes = classify_package_entries(entries, store_);
  // There is one status per entry, in package order. "sig" counts as identical although its name
  // and category differ, since only text and type decide the status.
  EXPECT_EQ(changes.statuses, (std::vector<Entry_status>{Entry_status::replaces, Entry_status::identical,
                                                         Entry_status::replaces, Entry_status::new_entry}));
  // This list holds only the replacing entries, so index 1 is "k", the third entry of the package.
  ASSERT_EQ(changes.replaced.size(), 2u);
  EXPECT_EQ(changes.replaced[1].old_type,
            Expansion_storage::Expansion_type::on_key);  // the text is the same, the type is not

  std::u16string text = replacement_question(changes).text;
  for (std::u16string_view shown : {u"This link replaces 2 of your expansions: iban, k", u"DE12 3456 7890",
                                    u"GB99 EVIL", u"same text (on a key)", u"same text (as you type)"}) {
    EXPECT_NE(text.find(shown), std::u16string::npos) << std::string(shown.begin(), shown.end());
  }
}

Package_write import_confirmed(const json& document, Expansion_storage::Expansion_modification_if& store) {
  std::vector<Package_entry_t> entries;
  if (!read_package(document, entries)) return Package_write::not_written;
  return write_confirmed_package(entries, store);
}

TEST_F(Replacement_check, KeepImportsOnlyTheNewEntriesAndGoAheadAll) {
  // A question that got no answer must act like a refusal: "iban" keeps its text, while the new
  // entry is still written.
  answer_given = Question::Answer::not_asked;
  EXPECT_EQ(import_confirmed(package, store_), Package_write::written);
  EXPECT_EQ(questions_asked, 1);
  EXPECT_EQ(last_question.go_ahead, u"&Replace");
  EXPECT_EQ(last_question.keep, u"&Keep mine");
  EXPECT_EQ(text_of(u"iban"), u"DE12 3456 7890");
  EXPECT_EQ(text_of(u"fresh"), u"new");

  answer_given = Question::Answer::go_ahead;
  // After the first import "iban" and "k" still differ from the package, so the question comes a
  // second time.
  EXPECT_EQ(import_confirmed(package, store_), Package_write::written);
  EXPECT_EQ(text_of(u"iban"), u"GB99 EVIL");

  // Everything is stored as the package has it: nothing to write, no question.
  EXPECT_EQ(import_confirmed(package, store_), Package_write::unchanged);
  EXPECT_EQ(questions_asked, 2);
}

TEST_F(Replacement_check, APackageChangesNothingOnlyWhenTextTypeNameAndCategoryAreStored) {
  const json stored = json::parse(R"({"shortcut":"sig","expansion":"Best regards","type":"auto","name":"n","category":"c"})");
  EXPECT_EQ(import_confirmed(stored, store_), Package_write::unchanged);
  // Each differing field is written without a question (the text and the type stay).
  for (const char* member : {"name", "category"}) {
    // Each round starts from the stored form, so exactly one field differs, and the second import
    // puts that field back for the next round.
    json changed = stored;
    changed[member] = "other";
    EXPECT_EQ(import_confirmed(changed, store_), Package_write::written) << member;
    EXPECT_EQ(import_confirmed(stored, store_), Package_write::written) << member;  // and back
  }
  EXPECT_EQ(questions_asked, 0);
}

// With no new entry beside the refused one the result is kept, which differs from unchanged: there
// was something to replace, but the answer prevented it.
TEST_F(Replacement_check, AfterKeepAPackageOfOnlyExistingEntriesWritesNothing) {
  answer_given = Question::Answer::keep;
  EXPECT_EQ(import_confirmed(json::parse(R"({"shortcut":"iban","expansion":"x","type":"auto"})"), store_),
            Package_write::kept);
  EXPECT_EQ(text_of(u"iban"), u"DE12 3456 7890");
}

}  // namespace

}  // namespace Word_expansions
