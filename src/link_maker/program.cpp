// The link maker's options and output.
#include "link_maker/program.h"

#include <exception>
#include <sstream>

#include "link_maker/link_encoding.h"
#include "link_maker/link_explainer.h"
#include "link_maker/link_maker.h"
#include "link_maker/package_publisher.h"
#include "url_handler/commands.h"
#include "util/encodings.h"

namespace Link_maker {

namespace {

// Makes, explains or publishes links as the command line asks: run_link_maker consumes the leading
// options, then the next word selects run_explain, run_publish or, for anything else, make_link.
// Results go to standard output and remarks to standard error, so the links can be piped on. Each
// path catches its own exceptions and returns one of the exit statuses. The usage text is
// assembled once from the head, the command table and the tail, and all paths share it.
constexpr const char* usage_head =
    "Usage: wrenquill-link [--html [--text TEXT]] COMMAND ARGUMENTS...\n"
    "       wrenquill-link explain [--json] LINK|FILE...\n"
    "       wrenquill-link publish FILE... --to FOLDER [--base-url URL] [--name NAME]\n"
    "\n"
    "Makes a wrenquill:// link and checks it with the link handler's own readers.\n"
    "\n";

constexpr const char* usage_tail =
    "\n"
    "FIELDS are name=text (a JSON string) or name:=JSON (frequency:=3600, flag:=true).\n"
    "--html prints an anchor element to paste into a page; --text sets its text.\n"
    "\n"
    "explain tells what the handler would do with each link (or each line of FILE): what it changes,\n"
    "its entries, quick actions with their code, settings; the reason it is refused and the exit\n"
    "status. It writes, downloads and runs nothing and never shows a team account's secret.\n"
    "--json prints the same as one JSON document.\n"
    "\n"
    "publish writes FOLDER/NAME.json for each package (a JSON file or a table; NAME is the file's\n"
    "name or --name) and FOLDER/index.html, a page with each package's we_import link. --base-url is\n"
    "the address FOLDER is served at, which WrenquillUrl must be configured with.\n"
    "\n"
    "The link goes to standard output; what it carries, its length and warnings to standard error.\n"
    "Exit status: 0 made, 1 refused for the reason the handler would give, 2 no link could be made.\n";

// The width of the arguments column, not counting the two spaces of indent before it.
constexpr size_t usage_argument_width = 30;

// The usage: each link of the command table with its words and what they make.
std::string usage() {
  std::string text = usage_head;
  for (const Url_handler::Link_command& row : Url_handler::link_commands()) {
    std::string line = "  " + std::string(row.arguments);
    // The subtraction is unsigned, so a row with help must have arguments of at most 30
    // characters. Arguments of 12 characters are followed by 18 spaces, which lines up the help
    // texts.
    if (!row.help.empty()) line += std::string(usage_argument_width - row.arguments.size(), ' ') + std::string(row.help);
    text += line + "\n";
  }
  return text + usage_tail;
}

// Built before main starts, so link_commands() must be usable during static initialization.
const std::string usage_text = usage();

// The links of the arguments: a text with "://" is a link, anything else a file of links, one a
// line (blank lines skipped). Each explanation notes the file and line it comes from.
nlohmann::ordered_json explanations(std::span<const std::u16string> arguments) {
  nlohmann::ordered_json links = nlohmann::ordered_json::array();
  for (const std::u16string& argument : arguments) {
    if (argument.find(u"://") != std::u16string::npos) {
      links.push_back(explain_link(argument));
      continue;
    }
    std::string text = read_whole_file(argument);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // the byte order mark an editor may write
    std::istringstream lines(text);
    size_t number = 0;
    for (std::string line; std::getline(lines, line);) {
      ++number;
      // "\r" is among the blanks because getline removes only the "\n" of a CR LF line end.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      // The source is put in first because ordered_json keeps insertion order; update() then
      // appends the members of the explanation behind it.
      nlohmann::ordered_json explanation = {
          {"source", Util::utf16_to_utf8(argument) + ", line " + std::to_string(number)}};
      explanation.update(explain_link(Util::utf8_to_utf16(line)));
      links.push_back(std::move(explanation));
    }
  }
  return links;
}

int run_explain(std::span<const std::u16string> arguments, Console& console) {
  // Recognized only as the first argument; further along, --json would be taken for the name of a
  // file.
  bool json = !arguments.empty() && arguments[0] == u"--json";
  if (json) arguments = arguments.subspan(1);
  if (arguments.empty()) {
    console.err(usage_text);
    return exit_cannot_make;
  }
  nlohmann::ordered_json links;
  try {
    // Everything is explained before anything is printed, so an unreadable file leaves standard
    // output empty, even when links before it were fine.
    links = explanations(arguments);
  } catch (const std::exception& error) {
    console.err(std::string("wrenquill-link: ") + error.what() + "\n");
    return exit_cannot_make;
  }
  bool all_applied = true;
  // Every explanation must carry a "verdict": the lookup on a const object does not supply a
  // missing member. One link that is not applied makes the whole run exit_refused, though all of
  // them are still printed.
  for (const auto& link : links) all_applied = all_applied && link["verdict"] == "applied";
  if (json) {
    nlohmann::ordered_json document = {{"links", links}};
    // The replace handler writes U+FFFD for malformed UTF-8 in a string, where the default handler
    // would throw, and this call is outside the try block.
    console.out(document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
  }
  for (size_t i = 0; !json && i < links.size(); ++i) {
    std::string source = links[i].contains("source") ? " (" + links[i]["source"].get<std::string>() + ")" : "";
    console.out((i ? "\n" : "") + ("Link " + std::to_string(i + 1)) + source + ": " + explanation_text(links[i]));
  }
  return all_applied ? exit_made : exit_refused;
}

int run_publish(std::span<const std::u16string> arguments, Console& console) {
  std::vector<Package_input> inputs;
  std::u16string folder, name;
  std::string base_url;
  for (size_t at = 0; at < arguments.size(); ++at) {
    const std::u16string& word = arguments[at];
    // An option that comes last has no value and falls through to the "--" branch, so a trailing
    // --to is reported as unknown.
    bool has_value = at + 1 < arguments.size();
    if (word == u"--to" && has_value) {
      folder = arguments[++at];
    } else if (word == u"--base-url" && has_value) {
      base_url = Util::utf16_to_utf8(arguments[++at]);
    } else if (word == u"--name" && has_value) {
      name = arguments[++at];
    } else if (word.rfind(u"--", 0) == 0) {
      console.err("wrenquill-link: publish does not know " + Util::utf16_to_utf8(word) + "\n\n" + usage_text);
      return exit_cannot_make;
    } else {
      inputs.push_back({word, {}});
    }
  }
  // One name cannot serve several packages, hence --name only with a single input. This check also
  // guarantees that inputs[0] exists below.
  if (inputs.empty() || folder.empty() || (!name.empty() && inputs.size() != 1)) {
    console.err("wrenquill-link: publish takes one or more files and --to FOLDER; --name only with one file\n");
    return exit_cannot_make;
  }
  // With several inputs the name is empty here, which leaves each package named after its file.
  inputs[0].name = name;
  try {
    Publication publication = publish_packages(inputs, base_url);
    // Asked before write_publication, which is what makes "Nothing was written" true: publishing
    // has only read and checked so far.
    if (publication.refused()) {
      console.err("Refused: " + publication.refusal + "\n  " + publication.detail + "\nNothing was written.\n");
      return exit_refused;
    }
    write_publication(publication, folder);
    for (const Published_package& package : publication.packages) {
      console.err(package.file + ": " + std::to_string(package.entries) + (package.entries == 1 ? " entry" : " entries") +
                  ", fetched from " + publication.base_url + package.file + "\n");
      // Only the links go to standard output, one a line and in the order of the inputs.
      console.out(package.link + "\n");
    }
    console.err("index.html: the page of these links, for a server that serves the folder at " +
                publication.base_url + "\n");
    for (const std::string& warning : publication.warnings) console.err("warning: " + warning + "\n");
  } catch (const std::exception& error) {
    console.err(std::string("wrenquill-link: ") + error.what() + "\n");
    return exit_cannot_make;
  }
  return exit_made;
}

// The anchor's text when none is given.
std::string default_anchor_text(const std::u16string& command) {
  const Url_handler::Link_command* row = Url_handler::find_command(command);
  return row ? std::string(row->anchor_text) : "Set up Wrenquill";
}

void tell_length(const std::string& command, size_t length, Console& console) {
  console.err("length: " + std::to_string(length) + " characters\n");
  // The two limits are tested independently, so a link beyond both gets both warnings. They are
  // only warnings: the link is still printed and the exit status does not change.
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
  // Stops at the first word without "--", so the options of explain and publish, which follow that
  // word, are left for them to read.
  for (; at < arguments.size() && arguments[at].rfind(u"--", 0) == 0; ++at) {
    if (arguments[at] == u"--html") {
      html = true;
    } else if (arguments[at] == u"--text" && at + 1 < arguments.size()) {
      anchor_text = Util::utf16_to_utf8(arguments[++at]);
    } else if (arguments[at] == u"--help") {
      console.out(usage_text);
      return exit_made;
    } else {
      console.err("wrenquill-link: unknown option " + Util::utf16_to_utf8(arguments[at]) + "\n\n" + usage_text);
      return exit_cannot_make;
    }
  }
  // When every argument was an option, at equals the size and the subspan is empty, which leads to
  // the usage.
  std::span<const std::u16string> words = arguments.subspan(at);
  if (words.empty()) {
    console.err(usage_text);
    return exit_cannot_make;
  }
  if (words[0] == u"explain") return run_explain(words.subspan(1), console);
  if (words[0] == u"publish") return run_publish(words.subspan(1), console);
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
  // The length is that of the link itself, measured before html_escape, which can lengthen it in
  // the anchor.
  tell_length(Util::utf16_to_utf8(words[0]), made.link.size(), console);
  for (const std::string& warning : made.warnings) console.err("warning: " + warning + "\n");
  if (!html) {
    console.out(made.link + "\n");
    return exit_made;
  }
  // An empty --text counts as none given, so the anchor is not left without visible text.
  if (anchor_text.empty()) anchor_text = default_anchor_text(words[0]);
  // The link stands inside a quoted attribute and the text inside an element, so both are escaped;
  // a bare link, printed above, is not.
  console.out("<a href=\"" + html_escape(made.link) + "\">" + html_escape(anchor_text) + "</a>\n");
  return exit_made;
}

}  // namespace Link_maker
