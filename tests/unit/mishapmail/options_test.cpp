// Reading the mailer's --name=value arguments and building the mail from them.
#include "mishapmail/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Mishapmail {
namespace {

// Checks the path from command-line arguments to a finished mail. A table of argument lists goes
// through parse_options, and each case compares all four known options, so a value that lands
// under the wrong name shows up too. Separate tests cover names outside those four, the building
// of the mail with a counting path function, and the usage text.
struct Options_case {
  const char* title;
  std::vector<std::u16string> arguments;
  std::u16string email, file, subject, message;
};

// googletest finds this overload through the argument's namespace and prints the title; without it
// a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const Options_case& c, std::ostream* out) { *out << c.title; }

class Option_parsing : public testing::TestWithParam<Options_case> {};

TEST_P(Option_parsing, gives_each_option_its_value) {
  const Options_case& c = GetParam();
  Options options = parse_options(c.arguments);
  EXPECT_EQ(option(options, email_option), c.email);
  EXPECT_EQ(option(options, file_option), c.file);
  EXPECT_EQ(option(options, subject_option), c.subject);
  EXPECT_EQ(option(options, message_option), c.message);
}

// The lambda at the end turns each title into the test's name suffix, so titles must be unique and
// consist of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Table, Option_parsing,
    testing::Values(Options_case{"all_four",
                                 {u"--email=a@b.c", u"--file=d.dmp", u"--subject=S", u"--message=M"},
                                 u"a@b.c",
                                 u"d.dmp",
                                 u"S",
                                 u"M"},
                    Options_case{"later_replaces_earlier", {u"--email=a", u"--email=b"}, u"b", u"", u"", u""},
                    Options_case{"value_keeps_further_equals", {u"--message=x=y"}, u"", u"", u"", u"x=y"},
                    Options_case{"empty_value", {u"--subject=S", u"--subject="}, u"", u"", u"", u""},
                    Options_case{"single_dash_ignored", {u"-subject=x"}, u"", u"", u"", u""},
                    Options_case{"no_equals_ignored", {u"--subject"}, u"", u"", u"", u""},
                    Options_case{"plain_word_ignored", {u"subject=x", u"x"}, u"", u"", u"", u""},
                    Options_case{"names_are_case_sensitive", {u"--Email=a", u"--EMAIL=b"}, u"", u"", u"", u""},
                    Options_case{"blanks_and_wide_letters_kept",
                                 {u"--subject=Absturz \u00fcber \U0001F600"},
                                 u"",
                                 u"",
                                 u"Absturz \u00fcber \U0001F600",
                                 u""},
                    Options_case{"no_arguments", {}, u"", u"", u"", u""}),
    [](const testing::TestParamInfo<Options_case>& info) { return std::string(info.param.title); });

TEST(Option_parsing, keeps_unknown_names_and_empty_name) {
  // The name is what stands between the two dashes and the first equals sign, so "--=2" stores "2"
  // under the empty name.
  Options options = parse_options(std::vector<std::u16string>{u"--other=1", u"--=2"});
  EXPECT_EQ(option(options, u"other"), u"1");
  EXPECT_EQ(option(options, u""), u"2");
}

TEST(Crash_mail, makes_the_file_absolute_only_when_given) {
  int calls = 0;
  // Counts its calls through the captured reference, so the test can tell an untouched path from
  // one that was converted.
  auto make_absolute = [&](std::u16string_view path) {
    ++calls;
    return u"/base/" + std::u16string(path);
  };
  Crash_mail with_file = make_crash_mail(parse_options(std::vector<std::u16string>{u"--file=d.dmp"}), make_absolute);
  EXPECT_EQ(with_file.attachment_path, u"/base/d.dmp");
  EXPECT_EQ(calls, 1);

  Crash_mail without_file =
      make_crash_mail(parse_options(std::vector<std::u16string>{u"--file=", u"--email=a"}), make_absolute);
  EXPECT_EQ(without_file.attachment_path, u"");
  EXPECT_EQ(without_file.email, u"a");
  // Still 1 from the first mail: "--file=" gives an empty value, which must not reach
  // make_absolute, or the mail would get "/base/" as its attachment.
  EXPECT_EQ(calls, 1);
}

TEST(Usage_text, is_two_lines_and_an_empty_line) {
  std::string text = usage_text;
  EXPECT_TRUE(text.starts_with("Usage:\n\tmishapmail --email="));
  EXPECT_TRUE(
      text.ends_with(" --file=\"[path to dump file]\" --subject=\"subject line\" --message=\"[some message]\"\n\n"));
}

}  // namespace
}  // namespace Mishapmail
