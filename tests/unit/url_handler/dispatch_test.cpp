// Trimming, scheme matching, whole-segment command matching and the handler contract.
#include <gtest/gtest.h>

#include "url_handler/dispatch.h"

namespace {

TEST(ConsumeSegment, MatchesWholeSegmentsOnly) {
  struct Case {
    std::u16string view;
    std::u16string name;
    bool matches;
    std::u16string rest;
  };
  const Case cases[] = {
      {u"debug/trace/activate", u"debug", true, u"trace/activate"},
      {u"debug", u"debug", true, u""},
      {u"debug/", u"debug", true, u""},
      {u"debug//x/", u"debug", true, u"/x/"},
      {u"debugger/x", u"debug", false, u"debugger/x"},
      {u"we_import/abc", u"we", false, u"we_import/abc"},
      {u"DEBUG/x", u"debug", false, u"DEBUG/x"},
      {u"deb", u"debug", false, u"deb"},
      {u"", u"debug", false, u""},
  };
  for (const auto& c : cases) {
    std::u16string_view view = c.view;
    EXPECT_EQ(consume_segment(view, c.name), c.matches) << std::string(c.view.begin(), c.view.end());
    EXPECT_EQ(view, c.rest);
  }
}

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
      u"", u"wrenquill:/", u"wrenquill:", u"wrenquil://debug/session", u"wrenquill://DEBUG/session",
      u"wrenquill://debugger/x", u"wrenquill://nothing", u"http://debug/session", u"wrenquill://debug/Trace/activate",
  };
  for (const auto& line : rejected) EXPECT_FALSE(process_command(line)) << std::string(line.begin(), line.end());
}

TEST(ProcessCommand, ComparesTheSchemeWithoutAsciiCase) {
  // debug/session changes nothing and reports true: a harmless command to see that dispatch ran.
  for (std::u16string line : {u"wrenquill://debug/session", u"WRENQUILL://debug/session", u"Wrenquill://debug/session/"}) {
    EXPECT_TRUE(process_command(line)) << std::string(line.begin(), line.end());
  }
  // Only ASCII letters fold: a dotless capital I (U+0130) is no "i".
  EXPECT_FALSE(process_command(u"WRENQU\u0130LL://debug/session"));
}

}  // namespace
