// The link maker's options and output.
#include "link_maker/program.h"

#include <exception>

#include "link_maker/link_encoding.h"
#include "link_maker/link_maker.h"
#include "util/encodings.h"

namespace Link_maker {

namespace {

constexpr const char* usage_text =
    "Usage: wrenquill-link [--html [--text TEXT]] COMMAND ARGUMENTS...\n"
    "\n"
    "Makes a wrenquill:// link and checks it with the link handler's own readers.\n"
    "\n"
    "  we FILE                       a package: a JSON file of entries, or a table (.csv, .tsv, .txt)\n"
    "                                with the columns shortcut, expansion, name, category, type\n"
    "  we_import NAME                the package NAME on the word-expansion server\n"
    "  actions new FILE              quick actions from a JSON file\n"
    "  actions bind FIELDS|FILE      id=... key=... [name=...]\n"
    "  actions deleted ID            deletes the quick action ID\n"
    "  baseline FIELDS|FILE          path=... [frequency:=SECONDS] [stats_path=...]\n"
    "  multiuser FIELDS|FILE         company_id=... api_secret=... obfuscator=... type=... (the team account)\n"
    "  debug trace|session activate|deactivate, debug dumpfile, debug terminate\n"
    "  update FOLDER                 the update in FOLDER on the update server\n"
    "  install VALUE                 hands VALUE to the updater's -install\n"
    "\n"
    "FIELDS are name=text (a JSON string) or name:=JSON (frequency:=3600, flag:=true).\n"
    "--html prints an anchor element to paste into a page; --text sets its text.\n"
    "\n"
    "The link goes to standard output; what it carries, its length and warnings to standard error.\n"
    "Exit status: 0 made, 1 refused for the reason the handler would give, 2 no link could be made.\n";

// The anchor's text when none is given.
std::string default_anchor_text(const std::u16string& command) {
  if (command == u"we" || command == u"we_import") return "Add these expansions to Wrenquill";
  if (command == u"actions") return "Add to Wrenquill's quick actions";
  if (command == u"update" || command == u"install") return "Update Wrenquill";
  return "Set up Wrenquill";
}

void tell_length(const std::string& command, size_t length, Console& console) {
  console.err("length: " + std::to_string(length) + " characters\n");
  if (length > beyond_the_command_line) {
    console.err("warning: the link is longer than a Windows command line can carry; it cannot reach WrenquillUrl\n");
  }
  if (length > cut_by_some_components) {
    console.err("warning: Internet Explorer and some older Windows components cut links after 2,083 characters\n");
    if (command == "we") {
      console.err("  put a large package on the word-expansion server and link to it: wrenquill-link we_import NAME\n");
    }
  }
}

}  // namespace

int run_link_maker(std::span<const std::u16string> arguments, Console& console) {
  bool html = false;
  std::string anchor_text;
  size_t at = 0;
  for (; at < arguments.size() && arguments[at].rfind(u"--", 0) == 0; ++at) {
    if (arguments[at] == u"--html") {
      html = true;
    } else if (arguments[at] == u"--text" && at + 1 < arguments.size()) {
      anchor_text = utf16_to_utf8(arguments[++at]);
    } else if (arguments[at] == u"--help") {
      console.out(usage_text);
      return exit_made;
    } else {
      console.err("wrenquill-link: unknown option " + utf16_to_utf8(arguments[at]) + "\n\n" + usage_text);
      return exit_cannot_make;
    }
  }
  std::span<const std::u16string> words = arguments.subspan(at);
  if (words.empty()) {
    console.err(usage_text);
    return exit_cannot_make;
  }
  Made_link made;
  try {
    made = make_link(words);
  } catch (const std::exception& error) {
    console.err(std::string("wrenquill-link: ") + error.what() + "\n");
    return exit_cannot_make;
  }
  if (made.refused()) {
    console.err("Refused: " + made.refusal + "\n");
    if (!made.detail.empty()) console.err("  " + made.detail + "\n");
    return exit_refused;
  }
  for (const std::string& note : made.notes) console.err(note + "\n");
  tell_length(utf16_to_utf8(words[0]), made.link.size(), console);
  for (const std::string& warning : made.warnings) console.err("warning: " + warning + "\n");
  if (!html) {
    console.out(made.link + "\n");
    return exit_made;
  }
  if (anchor_text.empty()) anchor_text = default_anchor_text(words[0]);
  console.out("<a href=\"" + html_escape(made.link) + "\">" + html_escape(anchor_text) + "</a>\n");
  return exit_made;
}

}  // namespace Link_maker
