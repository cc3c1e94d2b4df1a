// Trimming, scheme matching, command matching and the handler contract.
#include "url_handler/dispatch.h"

#include <gtest/gtest.h>

namespace {

TEST(TrimCommandLine, DropsTheTrimSetFromBothEndsOnly) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\"wrenquill://debug/trace/activate\"\r\n", u"wrenquill://debug/trace/activate"},
      {u"  \t\"a \"b\" c\"\n", u"a \"b\" c"},
      {u"", u""},
      {u"  \"\" \"  ", u""},
      {u"x", u"x"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trim_command_line(input), expected);
}

TEST(ProcessCommand, RejectsLinesWithoutTheSchemeOrAKnownCommand) {
  const std::u16string rejected[] = {
      u"",
      u"wrenquill:/",
      u"wrenquill:",
      u"wrenquil://debug/session",
      u"wrenquill://DEBUG/session",
      u"wrenquill://debugger/x",
      u"wrenquill://nothing",
      u"http://debug/session",
      u"wrenquill://debug/Trace/activate",
  };
  for (const auto& line : rejected) EXPECT_FALSE(process_command(line)) << std::string(line.begin(), line.end());
}

TEST(ProcessCommand, ComparesTheSchemeWithoutAsciiCase) {
  // debug/session changes nothing and reports true: a harmless command to see that dispatch ran.
  for (std::u16string line :
       {u"wrenquill://debug/session", u"WRENQUILL://debug/session", u"Wrenquill://debug/session/"}) {
    EXPECT_TRUE(process_command(line)) << std::string(line.begin(), line.end());
  }
  // Only ASCII letters fold: a dotless capital I (U+0130) is no "i".
  EXPECT_FALSE(process_command(u"WRENQU\u0130LL://debug/session"));
}

}  // namespace
