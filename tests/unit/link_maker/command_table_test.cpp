// The command table as its readers see it: the dispatcher finds every row's links, the explainer
// tells them apart by sub-word, and the link maker's words, usage and anchors follow the rows.
#include "url_handler/commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_maker/link_explainer.h"
#include "link_maker/link_maker.h"
#include "link_maker/program.h"
#include "url_handler/dispatch.h"
#include "util/encodings.h"

namespace Link_maker {
namespace {

// Keeps the two output streams apart, so a test can check one without text of the other mixed in.
// Calls append, so output written in pieces reads as one string.
class Captured : public Console {
 public:
  void out(std::string_view text) override { stdout_ += text; }
  void err(std::string_view text) override { stderr_ += text; }
  std::string stdout_, stderr_;
};

TEST(CommandTable, EveryRowsLinksReachItsHandlerAndItsExplainer) {
  for (const Url_handler::Link_command& row : Url_handler::link_commands()) {
    std::string link = link_prefix(row) + "payload";
    std::u16string line = Util::utf8_to_utf16(link);
    Url_handler::Command_match_t match = Url_handler::match_command(line);
    ASSERT_NE(match.entry, nullptr) << link;
    EXPECT_EQ(match.entry->name, row.name) << link;
    // Rows can share a name and differ in sub-word, as actions/new and actions/deleted do, so an
    // equal name alone does not show that the right row matched.
    EXPECT_EQ(match.entry->handler, row.handler) << link;
    std::string command = Util::utf16_to_utf8(row.name) + (row.sub.empty() ? "" : "/" + Util::utf16_to_utf8(row.sub));
    if (row.kind != Url_handler::Link_kind::debug) {
      EXPECT_EQ(explain_link(line)["command"], command) << link;
    }
    EXPECT_EQ(Url_handler::command_rows(row.name).front().name, row.name);
    // Addresses are compared here and in the next check: the rows returned for a name must be a
    // range of the table itself that includes this row. The loop must take each row by reference,
    // since a copy would lie outside that range.
    EXPECT_LE(Url_handler::command_rows(row.name).data(), &row);
    EXPECT_GT(Url_handler::command_rows(row.name).data() + Url_handler::command_rows(row.name).size(), &row);
  }
}

TEST(CommandTable, UsageListsEveryRowInOrder) {
  Captured console;
  std::vector<std::u16string> help = {u"--help"};
  ASSERT_EQ(run_link_maker(help, console), exit_made);
  size_t at = 0;
  for (const Url_handler::Link_command& row : Url_handler::link_commands()) {
    // The newline and two spaces tie the match to the start of an indented usage line, so the same
    // words further along a line do not count.
    size_t found = console.stdout_.find("\n  " + std::string(row.arguments), at);
    ASSERT_NE(found, std::string::npos) << row.arguments;
    // Searching on from past the match makes the next row's line come later in the text, which is
    // what checks the order.
    at = found + 1;
  }
}

struct Words_case {
  std::vector<std::u16string> words;
  int status;
  const char* out;  // standard output, or a part of standard error when nothing is made
};

TEST(CommandTable, LinkMakerWordsFollowTheRows) {
  // A sub-word must match whole, so bind2 is refused just as a missing one is, and new without its
  // command is unknown. For baseline the words leave out configure, yet the link carries it.
  const Words_case cases[] = {
      {{u"frob"}, exit_cannot_make, "unknown command \"frob\""},
      {{u"actions"}, exit_cannot_make, "actions takes new, bind or deleted"},
      {{u"actions", u"bind2"}, exit_cannot_make, "actions takes new, bind or deleted"},
      {{u"new", u"x"}, exit_cannot_make, "unknown command \"new\""},
      {{u"actions", u"deleted", u"qa1"}, exit_made, "wrenquill://actions/deleted/qa1\n"},
      {{u"baseline", u"path=p"}, exit_made, "wrenquill://baseline/configure/eyJwYXRoIjoicCJ9\n"},
      {{u"debug", u"trace", u"activate"}, exit_made, "wrenquill://debug/trace/activate\n"},
      {{u"--html", u"we_import", u"team"}, exit_made,
       "<a href=\"wrenquill://we_import/team\">Add these expansions to Wrenquill</a>\n"},
      {{u"--html", u"actions", u"deleted", u"qa1"}, exit_made,
       "<a href=\"wrenquill://actions/deleted/qa1\">Add to Wrenquill&#39;s quick actions</a>\n"},
      {{u"--html", u"install", u"v2"}, exit_made, "<a href=\"wrenquill://install/v2\">Update Wrenquill</a>\n"},
      {{u"--html", u"debug", u"dumpfile"}, exit_made, "<a href=\"wrenquill://debug/dumpfile\">Set up Wrenquill</a>\n"},
  };
  for (const Words_case& c : cases) {
    Captured console;
    std::string words;
    for (const std::u16string& word : c.words) words += Util::utf16_to_utf8(word) + " ";
    EXPECT_EQ(run_link_maker(c.words, console), c.status) << words << console.stderr_;
    if (c.status == exit_made) {
      // A link that is made is compared whole, down to its newline; a refusal only has to contain
      // the expected part.
      EXPECT_EQ(console.stdout_, c.out) << words;
    } else {
      EXPECT_NE(console.stderr_.find(c.out), std::string::npos) << words << console.stderr_;
    }
  }
}

}  // namespace
}  // namespace Link_maker
