// What an actions link would change, read from the stores without touching them: code added or
// replaced, a key taken from another action, an action deleted; and the key chords as the question
// names them.
#include "quick_actions/action_changes.h"

#include <gtest/gtest.h>

#include "support/sqlite_rows.h"
#include "support/temp_dir.h"

namespace Quick_actions {

namespace {

using nlohmann::json;

// Compares what a link asks for with what two small SQLite stores already hold. The fixture writes
// one action, "mail", and one key binding for it; the tests parse a link's JSON, pass it to
// action_creation_changes with a view of the stores, and check the kinds of change or the wording
// of the question made from them. The key chord test needs no store, and the last test points the
// view at files that do not exist.
TEST(KeyChordText, ReadsAsTheLinkWroteIt) {
  for (std::u16string_view text : {u"ctrl+shift+k", u"k", u"wq+f5", u"alt+f4", u"space", u"ctrl+alt+7", u"ctrl+"}) {
    EXPECT_EQ(key_chord_text(parse_key_chord(text)), text) << std::string(text.begin(), text.end());
  }
  // Not every text survives the round trip: altgr is read as ctrl and alt together and is written
  // back that way.
  EXPECT_EQ(key_chord_text(parse_key_chord(u"altgr+q")), u"ctrl+alt+q");
  EXPECT_EQ(key_chord_text(Key_chord{}), u"");
}

// Each test gets its own fixture object, and so its own directory and freshly written stores.
class Action_changes : public ::testing::Test {
 protected:
  void SetUp() override {
    Test_support::run_sql(codes_path(),
                          "CREATE TABLE code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, "
                          "type TEXT, code TEXT, category TEXT);"
                          "INSERT INTO code_store VALUES ('mail', 'Mail', '', 'js', 'send()', 'C');");
    // Key 66123 is the chord the cases below write as "ctrl+k"; it belongs to "mail", so another
    // action asking for it has to take it away.
    Test_support::run_sql(
        bindings_path(),
        "CREATE TABLE key_bindings ( key INTEGER PRIMARY KEY, ident TEXT NOT NULL, name TEXT NOT NULL );"
        "INSERT INTO key_bindings VALUES (66123, 'mail', 'Mail');");
  }
  std::filesystem::path codes_path() const { return dir_ / "code_storage.db"; }
  std::filesystem::path bindings_path() const { return dir_ / "quick_act.db"; }
  // The view is built straight into the caller's variable, so this works even for a type that
  // cannot be copied or moved.
  Action_store_view stores() const { return Action_store_view(codes_path().u16string(), bindings_path().u16string()); }

  Test_support::Temp_dir dir_;
};

// Keeps only the kinds, in the order the changes were reported, so the tables check the order as
// well as the content.
std::vector<Action_change_kind> kinds(const std::vector<Action_change_t>& changes) {
  std::vector<Action_change_kind> result;
  for (const auto& change : changes) result.push_back(change.kind);
  return result;
}

TEST_F(Action_changes, EachElementIsCheckedAgainstTheStores) {
  using K = Action_change_kind;
  // One element can yield two changes, as the new code with a taken key does. In the last case the
  // JSON library keeps object members sorted by name, so "a" is handled before "b" although the
  // link wrote "b" first: the replacement comes before the addition.
  const struct {
    const char* document;
    std::vector<Action_change_kind> kinds;
  } cases[] = {
      {R"([{"type":"js","code":"c"}])", {K::add_code}},
      {R"j([{"id":"mail","type":"js","code":"send()","name":"Renamed"}])j", {}},  // the same code again
      {R"j([{"id":"mail","type":"js","code":"steal()"}])j", {K::replace_code}},
      {R"j([{"id":"mail","type":"py","code":"send()"}])j", {K::replace_code}},
      {R"([{"id":"x","type":"internal","key":"ctrl+k"}])", {K::take_key}},
      {R"([{"id":"mail","type":"internal","key":"ctrl+k"}])", {}},  // its own key
      {R"([{"type":"internal","key":"f5"}])", {}},                  // a free key
      {R"([{"id":"x","type":"js","key":"ctrl+k"}])", {}},           // no code: neither stored nor bound
      {R"([{"id":"x","type":"js","code":"c","key":"ctrl+k"},{"id":5},{"code":"late","type":"js"}])",
       {K::add_code, K::take_key}},  // the writer stops at the element it cannot read
      {R"({"b":{"type":"js","code":"2"},"a":{"id":"mail","type":"js","code":"1"}})", {K::replace_code, K::add_code}},
  };
  for (const auto& c : cases) {
    Action_store_view view = stores();
    EXPECT_EQ(kinds(action_creation_changes(json::parse(c.document), view)), c.kinds) << c.document;
    // Many cases expect no change at all, so the view must also report that it did not fail.
    EXPECT_FALSE(view.failed());
  }
}

TEST_F(Action_changes, TheQuestionNamesTheActionItsKeyAndItsCode) {
  Action_store_view view = stores();
  auto changes = action_creation_changes(
      json::parse(
          R"j([{"id":"mail","type":"js","name":"Mail","code":"one()\ntwo()\nthree()\nfour()\nfive()\nsix()\nseven()"}])j"),
      view);
  Question::Question_t question = actions_question(changes);
  EXPECT_EQ(question.title, u"Change your quick actions?");
  EXPECT_EQ(question.go_ahead, u"&Replace");
  EXPECT_EQ(question.keep, u"&Keep mine");
  // The code has seven lines; the question shows them up to six() and then an ellipsis, which is
  // why seven() must be absent below. The old code, send(), is shown as well.
  for (std::u16string_view shown : {u"Replaces the code of your \u201CMail\u201D (type js, key ctrl+k).",
                                    u"      send()\n", u"      six()\n      \u2026"}) {
    EXPECT_NE(question.text.find(shown), std::u16string::npos)
        << std::string(question.text.begin(), question.text.end());
  }
  EXPECT_EQ(question.text.find(u"seven()"), std::u16string::npos);

  auto deletion = deletion_change(u"mail", view);
  // Stops the test here when there is no change, because the next line dereferences it.
  ASSERT_TRUE(deletion);
  Question::Question_t delete_question = actions_question({*deletion});
  EXPECT_EQ(delete_question.go_ahead, u"&Delete");
  EXPECT_EQ(delete_question.keep, u"&Cancel");
  EXPECT_FALSE(deletion_change(u"nothing", view));
}

TEST(Action_store_view, MissingStoresReadAsEmptyAndAreNotCreated) {
  Test_support::Temp_dir dir;
  Action_store_view view((dir / "code_storage.db").u16string(), (dir / "quick_act.db").u16string());
  // The link also asks for the key f1, but with no bindings to read nobody owns it, so the added
  // code is the only change.
  EXPECT_EQ(kinds(action_creation_changes(json::parse(R"([{"id":"a","type":"js","code":"c","key":"f1"}])"), view)),
            std::vector<Action_change_kind>{Action_change_kind::add_code});
  EXPECT_FALSE(view.failed());
  // Checked after the view has read: an SQLite open that is allowed to create files could have
  // left an empty database behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "code_storage.db"));
  EXPECT_FALSE(std::filesystem::exists(dir / "quick_act.db"));
}

}  // namespace

}  // namespace Quick_actions
