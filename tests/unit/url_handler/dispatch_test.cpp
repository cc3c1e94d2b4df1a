// Trimming, scheme matching, command matching and the handler contract.
#include "url_handler/dispatch.h"

#include <gtest/gtest.h>

namespace Url_handler {

namespace {

// A received line is handled in stages, and these tests check them separately: trimming the ends,
// recognising the scheme, then finding the command. Failures are told apart by their reason text,
// and success is shown by the outcome of a handler that changes nothing.
TEST(TrimCommandLine, DropsTheTrimSetFromBothEndsOnly) {
  // Spaces, tabs, line ends and quotes are dropped in whatever mix they come, while the quotes
  // inside "a "b" c" stay. A line made of nothing else becomes empty.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"\"wrenquill://debug/trace/activate\"\r\n", u"wrenquill://debug/trace/activate"},
      {u"  \t\"a \"b\" c\"\n", u"a \"b\" c"},
      {u"", u""},
      {u"  \"\" \"  ", u""},
      {u"x", u"x"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(trim_command_line(input), expected);
}

std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(ProcessCommand, RejectsLinesWithoutTheSchemeOrAKnownCommandWithTheirReason) {
  const std::u16string not_a_link = u"This is not a Wrenquill link.";
  const std::u16string unknown = u"This link's command is not known to this version of Wrenquill.";
  const std::pair<std::u16string, std::u16string> rejected[] = {
      {u"", not_a_link},
      {u"wrenquill:/", not_a_link},
      {u"wrenquill:", not_a_link},
      {u"wrenquil://debug/session", not_a_link},
      {u"http://debug/session", not_a_link},
      {u"wrenquill://DEBUG/session", unknown},
      {u"wrenquill://debugger/x", unknown},
      {u"wrenquill://nothing", unknown},
      {u"wrenquill://debug/Trace/activate", unknown},
  };
  for (const auto& [line, reason] : rejected) {
    Util::Outcome outcome = process_command(line);
    EXPECT_TRUE(outcome.is_failed()) << narrow(line);
    EXPECT_EQ(outcome.english(), reason) << narrow(line);
  }
}

TEST(ProcessCommand, ComparesTheSchemeWithoutAsciiCase) {
  // debug/session changes nothing: a harmless command to see that dispatch reached the handler.
  for (std::u16string line :
       {u"wrenquill://debug/session", u"WRENQUILL://debug/session", u"Wrenquill://debug/session/"}) {
    EXPECT_EQ(process_command(line).kind(), Util::Outcome::Kind::nothing_to_change) << narrow(line);
  }
  // Only ASCII letters fold: a dotless capital I (U+0130) is no "i".
  EXPECT_TRUE(process_command(u"WRENQU\u0130LL://debug/session").is_failed());
}

}  // namespace

}  // namespace Url_handler
