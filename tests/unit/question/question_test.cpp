// The text helpers of the question: what a link or a store brings in is shown on one line, without
// the characters that could hide or reorder text, cut where it is long without splitting a character.
#include "question/question.h"

#include <gtest/gtest.h>

#include "support/briefly_locked_store.h"

namespace Question {

namespace {

TEST(QuestionText, ExcerptsAreOneSafeLine) {
  const struct {
    std::u16string text;
    size_t max_length;
    std::u16string shown;
  } cases[] = {
      {u"DE12 3456", 48, u"DE12 3456"},
      {u"line one\r\nline\ttwo", 48, u"line one line two"},
      {u"  padded  ", 48, u"padded"},
      {u"abcdefghij", 4, u"abcd\u2026"},
      {u"abcd \t ", 4, u"abcd"},                  // only blanks beyond the length: nothing is left out
      {u"abc \U0001D11E", 5, u"abc\u2026"},       // the cut falls inside a surrogate pair
      {u"pay\u202Egnp.exe", 48, u"pay gnp.exe"},  // right-to-left override
      {u"a\u200Bb\u2066c\uFEFFd\u0085e", 48, u"a b c d e"},
      {u"", 10, u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(one_line_excerpt(c.text, c.max_length), c.shown) << std::string(c.shown.begin(), c.shown.end());
  }
}

TEST(QuestionText, FirstLinesSkipEmptyLinesAndSayWhenMoreFollows) {
  EXPECT_EQ(first_lines(u"a()\n\n  b()\nc()\nd()", 3, 80, u"  "), u"  a()\n  b()\n  c()\n  \u2026\n");
  EXPECT_EQ(first_lines(u"x\n", 3, 80, u""), u"x\n");
  EXPECT_EQ(name_list(std::vector<std::u16string>{u"iban", u"sig", u"addr"}.data(), 3, 2), u"iban, sig, \u2026");
}

// The terminal shows the buttons' labels and takes them as answers without the dialog's mnemonics.
TEST(QuestionText, LabelsWithoutMnemonics) {
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"&Replace", u"Replace"}, {u"Abbre&chen", u"Abbrechen"}, {u"Save && &go", u"Save & go"},
      {u"Plain", u"Plain"},      {u"Trailing&", u"Trailing"},
  };
  for (const auto& [label, plain] : cases) EXPECT_EQ(without_mnemonic(label), plain);
}

// Every command asks through confirm, so it alone counts the lock deadline anew once the user has
// answered: a user who thinks past the whole limit still leaves the write time to wait out a brief
// lock of the main application.
TEST(Confirm, AnAnswerLeavesTheWholeLockDeadlineForTheWrite) {
  Test_support::Briefly_locked_store store;
  Question_asker previous = set_question_asker([](const Question_t&) {
    Test_support::Briefly_locked_store::wait_past_the_limit();
    return Answer::go_ahead;
  });
  EXPECT_TRUE(confirm("test", Question_t{u"Replace?", u"text", u"&Replace", u"&Keep"}, u"1 changed"));
  set_question_asker(previous);
  EXPECT_TRUE(store.write_begins_under_brief_lock());
}

}  // namespace

}  // namespace Question
