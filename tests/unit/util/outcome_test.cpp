// The placeholders of a user's text: each value goes in once, and what it brings is never searched.
#include "util/outcome.h"

#include <gtest/gtest.h>

namespace Util {

namespace {

TEST(FillPlaceholders, InsertsEachValueOnceAndNeverSearchesIt) {
  const struct {
    std::u16string text;
    std::vector<User_text::Value> values;
    std::u16string expected;
  } cases[] = {
      {u"Entry {number} is damaged.", {{u"number", u"2"}}, u"Entry 2 is damaged."},
      {u"{a} and {a}", {{u"a", u"x"}}, u"x and x"},
      {u"{folder}", {{u"folder", u"{folder}{x}"}}, u"{folder}{x}"},
      {u"{unknown} stays, {open", {{u"a", u"x"}}, u"{unknown} stays, {open"},
      {u"no values", {}, u"no values"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.expected) << std::string(c.text.begin(), c.text.end());
}

}  // namespace

}  // namespace Util
