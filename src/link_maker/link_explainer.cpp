// Explaining links. The handler's dispatcher finds the command, the sub-words of the command table
// pick the link, and the command's own reader reads the payload; each command then adds
// what it would change. The English text is rendered from the JSON object alone, so that both forms
// always say the same.
#include "link_maker/link_explainer.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "debug/debug_reader.h"
#include "link_maker/link_encoding.h"
#include "quick_actions/action_reader.h"
#include "settings/baseline_reader.h"
#include "settings/team_account_reader.h"
#include "updater/update_reader.h"
#include "url_handler/commands.h"
#include "url_handler/dispatch.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/path_segments.h"
#include "word_expansions/package_name_reader.h"
#include "word_expansions/package_reader.h"

namespace Link_maker {

namespace {

using Ordered_json = nlohmann::ordered_json;

// Describes what a link would do, without doing it, first as a JSON object and then as English
// text. explain_link matches the command, explain_rows picks the row and its explainer, and the
// explainer states the effect, lets the command's reader judge the payload and adds details only
// when it is accepted. The object is the one thing passed along: take_outcome writes verdict and
// exit status into it, and explanation_text later reads the same keys. A key renamed or left out
// in an explainer must therefore be changed in the text functions as well.
constexpr size_t code_lines_shown = 3;
// Counted in UTF-16 units, not bytes, as shortened measures the line before converting it.
constexpr size_t line_length_shown = 100;

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Splits at CR, LF or CR LF. "a\r\nb\n" gives "a" and "b": a break at the end adds no empty line,
// while "a\n\nb" has an empty one in the middle. Empty text has no lines. The views point into the
// caller's text, which must outlive them.
std::vector<std::u16string_view> lines_of(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  while (!text.empty()) {
    size_t end = text.find_first_of(u"\r\n");
    lines.push_back(text.substr(0, end));
    if (end == std::u16string_view::npos) break;
    // CR LF is removed as one break; taken singly, it would leave an empty line after each line of
    // a Windows text.
    text.remove_prefix(end + (text.substr(end, 2) == u"\r\n" ? 2 : 1));
  }
  return lines;
}

// A line of exactly 100 units stays whole; one of 101 keeps its first 100 and gets an ellipsis.
std::string shortened(std::u16string_view line) {
  if (line.size() <= line_length_shown) return utf8(line);
  return utf8(line.substr(0, line_length_shown)) + "\u2026";
}

// --- verdicts -----------------------------------------------------------------------------------

void take_outcome(const Util::Outcome& outcome, Ordered_json& x) {
  // These verdict strings are compared literally in verdict_text and explanation_text, so a change
  // of wording must be made there too. An applied or kept outcome returns early and leaves no
  // "reason" in the object.
  switch (outcome.kind()) {
    case Util::Outcome::Kind::applied:
    case Util::Outcome::Kind::kept:
      x["verdict"] = "applied";
      x["exit_status"] = 0;
      return;
    case Util::Outcome::Kind::nothing_to_change:
      x["verdict"] = "nothing to change";
      x["exit_status"] = 0;
      break;
    case Util::Outcome::Kind::failed:
      x["verdict"] = "refused";
      x["exit_status"] = 1;
      break;
  }
  // Reached only by the two outcomes that change nothing, whose text verdict_text prints.
  x["reason"] = utf8(outcome.english());
}

// A reader's step: one that goes on is a link the handler applies.
template <typename Read>
void take_step(const Read& read, Ordered_json& x) {
  take_outcome(read.stopped() ? read.outcome() : Util::Outcome::applied(), x);
}

// True when the reader accepts the payload; otherwise the explanation ends with its reason.
template <typename Read>
bool accepted(const Read& read, Ordered_json& x) {
  // The verdict is written whether or not the reader went on, so an explainer that returns on
  // false leaves a complete object without details.
  take_step(read, x);
  return !read.stopped();
}

// Called before the payload is read, so a refused link still says what its command is for. The
// list of changes may be empty but is always an array, which the text loops over.
void does(Ordered_json& x, const char* effect, std::initializer_list<const char*> changes) {
  x["does"] = effect;
  x["changes"] = Ordered_json::array();
  for (const char* file : changes) x["changes"].push_back(file);
}

// --- we and we_import ---------------------------------------------------------------------------

Ordered_json entries_json(const std::vector<Word_expansions::Package_entry_t>& entries) {
  Ordered_json list = Ordered_json::array();
  for (const Word_expansions::Package_entry_t& entry : entries) {
    // The views stay valid, as the entry belongs to the caller's vector.
    std::vector<std::u16string_view> lines = lines_of(entry.content.text);
    // An empty shortcut becomes null, not an empty string; entries_text prints null as "a
    // generated shortcut".
    list.push_back({{"shortcut", entry.shortcut.empty() ? Ordered_json() : Ordered_json(utf8(entry.shortcut))},
                    {"type", Word_expansions::package_type_word(entry.type)},
                    {"name", utf8(entry.name)},
                    {"category", utf8(entry.category)},
                    {"first_line", lines.empty() ? std::string() : shortened(lines[0])},
                    {"lines", lines.size()}});
  }
  return list;
}

constexpr const char* asks_about_expansions =
    "before replacing expansions whose text or type differ from the package's";
constexpr const char* expansions_may_end[] = {
    "with nothing to change (exit status 0) when every entry is there already",
    "kept (exit status 2) when the user keeps the expansions asked about; the new ones are still imported"};

void explain_we(std::u16string_view payload, Ordered_json& x) {
  // The effect comes first, then the reader's verdict, then the details. The other explainers
  // follow the same order.
  does(x, "imports word expansions, the whole package or nothing", {"plugins\\word_expansions.db"});
  Util::Step_or<std::vector<Word_expansions::Package_entry_t>> read = Word_expansions::read_link_package(payload);
  if (!accepted(read, x)) return;
  x["entries"] = entries_json(*read);
  x["asks"] = asks_about_expansions;
  x["may_also_end"] = expansions_may_end;
}

void explain_we_import(std::u16string_view name, Ordered_json& x) {
  does(x, "downloads a package from the word-expansion server and imports it, the whole package or nothing",
       {"plugins\\word_expansions.db"});
  // The name is checked before any address is built from it.
  if (!accepted(Word_expansions::check_package_name(name), x)) return;
  std::string base = utf8(Word_expansions::word_expansion_base_url());
  // Read only to tell where the base address comes from; the address itself is the one returned by
  // word_expansion_base_url. An unset and an empty variable both count as built in.
  const char* configured = std::getenv("WRENQUILL_WE_BASE_URL");
  x["package"] = utf8(name);
  x["base_url"] = base;
  x["base_url_from"] = configured && *configured ? "WRENQUILL_WE_BASE_URL" : "built in";
  // No slash is put between base and name, so the base has to bring its own. The order matters:
  // the text calls the first address the one tried first and the second the fallback.
  x["fetches"] = {base + utf8(name) + ".json", base + utf8(name) + ".xml"};
  x["fetch_note"] = "the .xml address only when the .json one is empty; the package's content is not downloaded here";
  x["asks"] = asks_about_expansions;
  x["may_also_end"] = expansions_may_end;
  // Added to the two endings that explain_we also has, making three.
  x["may_also_end"].push_back("failed (exit status 1) when the package cannot be downloaded or is damaged");
}

// --- actions ------------------------------------------------------------------------------------

// "ctrl+shift+k" as "Ctrl+Shift+K", "wq+k" as "the Wrenquill prefix key, then K".
std::string chord_words(Quick_actions::Key_chord chord) {
  std::string text = utf8(Quick_actions::key_chord_text(chord));
  std::string prefix;
  // rfind with position 0 matches only at the start, so this is a prefix test; the three
  // characters of "wq+" are then cut off.
  if (text.rfind("wq+", 0) == 0) {
    prefix = "the Wrenquill prefix key, then ";
    text.erase(0, 3);
  }
  std::string words;
  // Each modifier is tried once, in this order, and removed from the front when found.
  // "ctrl+shift+k" yields "Ctrl+", then "Shift+", and leaves "k". A modifier standing ahead of its
  // turn would stay in the rest of the text.
  for (const char* modifier : {"ctrl+", "shift+", "alt+"}) {
    if (text.rfind(modifier, 0) != 0) continue;
    std::string name(modifier);
    words += static_cast<char>(name[0] - 'a' + 'A') + name.substr(1);
    text.erase(0, name.size());
  }
  if (text == "space") text = "Space";
  // Raises only a first letter from a to z, so "k" becomes "K" and "f5" becomes "F5", while digits
  // and signs stay as they are.
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  // Nothing is left when the chord names modifiers alone; saying so keeps the text from ending in
  // a bare plus sign.
  words += text.empty() ? "no key but modifiers" : text;
  return prefix + words;
}

Ordered_json key_json(const std::u16string& key_text, Quick_actions::Key_chord chord) {
  // Null stands for no key, which actions_text tests before it reads the members of the object.
  if (key_text.empty() || !chord.is_valid()) return Ordered_json();
  return {{"as_written", utf8(key_text)}, {"in_words", chord_words(chord)}, {"code", hex(chord.value)}};
}

Ordered_json action_json(const Quick_actions::Action_t& action) {
  std::vector<std::u16string_view> lines = lines_of(action.code);
  Ordered_json code_lines = Ordered_json::array();
  // At most three lines go into the object, while code_line_count below gives the full number, so
  // the text can say that more exist.
  for (size_t i = 0; i < lines.size() && i < code_lines_shown; ++i) code_lines.push_back(shortened(lines[i]));
  // An "internal" action gets an empty code list and a count of 0 even when the link carries code
  // for it. Every other type counts as running code, including types this function has no special
  // knowledge of.
  bool runs_code = action.type != u"internal";
  return {{"id", action.ident.empty() ? Ordered_json() : Ordered_json(utf8(action.ident))},
          {"name", utf8(action.name)},
          {"type", utf8(action.type)},
          {"category", utf8(action.category)},
          {"key", key_json(action.key_text, action.key)},
          {"runs_code", runs_code},
          {"code_lines", runs_code ? code_lines : Ordered_json::array()},
          {"code_line_count", runs_code ? lines.size() : 0}};
}

void explain_actions_new(std::u16string_view data, Ordered_json& x) {
  does(x, "adds quick actions and binds their keys, all of them or nothing",
       {"plugins\\code_storage.db", "plugins\\quick_act.db"});
  Util::Step_or<Quick_actions::Action_link_t> read = Quick_actions::read_action_link(data);
  // The actions can be read through the arrow below only after this check, since a stopped reader
  // has none to give.
  if (!accepted(read, x)) return;
  x["actions"] = Ordered_json::array();
  for (const Quick_actions::Action_t& action : read->actions) x["actions"].push_back(action_json(action));
  x["asks"] =
      "before adding an action with code, replacing an action's code, or binding a key that starts "
      "another action";
  x["may_also_end"] = {"kept (exit status 2) when the user answers keep: nothing is written"};
}

void explain_actions_bind(std::u16string_view data, Ordered_json& x) {
  does(x, "binds a key to a quick action", {"plugins\\quick_act.db"});
  Util::Step_or<Quick_actions::Key_binding_t> read = Quick_actions::read_key_binding(data);
  if (!accepted(read, x)) return;
  const Quick_actions::Key_binding_t& binding = *read;
  // The chord is described straight from its value; unlike an action's key, there is no null form
  // here.
  x["binding"] = {{"id", utf8(binding.ident)},
                  {"name", utf8(binding.name)},
                  {"key_in_words", chord_words(binding.key)},
                  {"key_code", hex(binding.key.value)}};
  x["asks"] = "when the key starts another quick action";
  x["may_also_end"] = {"with nothing to change (exit status 0) when the key already starts that action",
                       "kept (exit status 2) when the user answers keep"};
}

void explain_actions_deleted(std::u16string_view ident, Ordered_json& x) {
  does(x, "deletes a quick action; its key bindings stay", {"plugins\\code_storage.db"});
  // Only the identifier is judged. Whether such an action exists is not looked up, hence the
  // ending with nothing to change below.
  if (!accepted(Quick_actions::check_deleted_action(ident), x)) return;
  x["action_deleted"] = utf8(ident);
  x["asks"] = "before deleting";
  x["may_also_end"] = {"with nothing to change (exit status 0) when the action is not there",
                       "kept (exit status 2) when the user answers keep"};
}

// --- settings -----------------------------------------------------------------------------------

void explain_baseline(std::u16string_view payload, Ordered_json& x) {
  does(x, "sets the statistics client's synchronisation", {"kv_store.db"});
  Util::Step_or<Settings::Baseline_settings> read = Settings::read_baseline_settings(payload);
  if (!accepted(read, x)) return;
  const Settings::Baseline_settings& settings = *read;
  // An empty statistics path becomes null, which details_text prints as "unchanged".
  x["settings"] = {{"sync_path", utf8(settings.sync_path)},
                   {"frequency_seconds", settings.frequency},
                   {"statistics_path",
                    settings.statistics_path.empty() ? Ordered_json() : Ordered_json(utf8(settings.statistics_path))}};
  // Null means that no question is asked; verdict_text then leaves out the "Asks" sentence.
  x["asks"] = nullptr;
  x["may_also_end"] = {"with nothing to change (exit status 0) when these settings are already in place"};
}

// The account's members that say whose it is; the secret is masked and the values of members the
// handler does not know are left out, as they may be secrets too.
Ordered_json team_account_json(const Settings::Team_account& team_account) {
  // Goes through JSON text to reach the ordered type, so a number stays a number and a string a
  // string.
  auto shown = [&](const char* name) { return Ordered_json::parse(team_account.member(name).dump()); };
  Ordered_json account = {{"company_id", shown("company_id")},
                          {"api_secret", hidden_secret},
                          {"obfuscator", shown("obfuscator")},
                          {"type", shown("type")}};
  Ordered_json others = Ordered_json::array();
  for (const auto& member : team_account.settings().items()) {
    // Only the name is kept. The four members above, api_secret among them, are already in the
    // object and are skipped.
    if (!account.contains(member.key())) others.push_back(member.key());
  }
  account["other_members_not_shown"] = others;
  return account;
}

void explain_multiuser(std::u16string_view payload, Ordered_json& x) {
  does(x, "connects this installation to a team account; the user picks a friendly name", {"multiuser.json"});
  Util::Step_or<Settings::Team_account> read = Settings::read_team_account(payload);
  if (!accepted(read, x)) return;
  x["team_account"] = team_account_json(*read);
  // The friendly name is asked for in each accepted case, the second question only when company or
  // secret differ.
  x["asks"] = "for a friendly name, and before replacing an account whose company or secret differ";
  x["may_also_end"] = {"kept (exit status 2) when the user keeps the account there already"};
}

// One row of the table below: what a debug request does, in the words of the explanation. A null
// pointer for the changes or the ending becomes an empty array, not a null value.
struct Debug_effect {
  Debug::Debug_request request;
  const char* command;
  const char* effect;
  const char* changes;  // may be null
  const char* may_end;  // may be null
};

// Searched by request, not by position, so the order of rows is free. switch_nothing has no row,
// and explain_debug names its command itself.
constexpr Debug_effect debug_effects[] = {
    {Debug::Debug_request::trace_on, "debug/trace/activate", "switches the handler's log on", "trace_token.txt",
     nullptr},
    {Debug::Debug_request::trace_off, "debug/trace/deactivate", "switches the handler's log off", "trace_token.txt",
     nullptr},
    {Debug::Debug_request::session_on, "debug/session/activate", "starts a debug session", "debug_token.txt", nullptr},
    {Debug::Debug_request::session_off, "debug/session/deactivate", "ends the debug session", "debug_token.txt",
     nullptr},
    {Debug::Debug_request::dump, "debug/dumpfile",
     "writes a crash dump of the running Wrenquill into the crashdumps folder and opens that folder", "crashdumps",
     "failed (exit status 1) when Wrenquill is not running: \"Wrenquill is not running: there is nothing to write a "
     "crash dump of.\""},
    {Debug::Debug_request::terminate, "debug/terminate", "ends the running Wrenquill", nullptr,
     "failed (exit status 1) when Wrenquill is not running: \"Wrenquill is not running: there is nothing to end.\""},
};

void explain_debug(std::u16string_view payload, Ordered_json& x) {
  Debug::Debug_request request = Debug::read_debug_request(payload);
  if (request == Debug::Debug_request::switch_nothing) {
    // The request alone does not tell which switch was meant, so the payload's first segment
    // decides. The view is a copy; consuming from it affects nobody else.
    x["command"] = Util::consume_segment(payload, u"trace") ? "debug/trace" : "debug/session";
  }
  // A request without a row leaves "does", "asks" and "may_also_end" unset. verdict_text reads the
  // last two for an applied link, so any request that check_debug_request lets through needs a
  // row.
  for (const Debug_effect& effect : debug_effects) {
    if (effect.request != request) continue;
    x["command"] = effect.command;
    x["does"] = effect.effect;
    x["changes"] = effect.changes ? Ordered_json::array({effect.changes}) : Ordered_json::array();
    x["asks"] = nullptr;
    x["may_also_end"] = effect.may_end ? Ordered_json::array({effect.may_end}) : Ordered_json::array();
  }
  // Runs for every request, with or without a row, since explanation_text needs a verdict and an
  // exit status.
  take_step(Debug::check_debug_request(request), x);
}

// --- update and install -------------------------------------------------------------------------

constexpr const char* updater_may_end =
    "failed (exit status 1) when wq_updater.exe is missing from the program's folder or cannot be started";

void explain_update(std::u16string_view folder, Ordered_json& x) {
  does(x, "asks Wrenquill to close, then starts wq_updater.exe and waits for it", {});
  if (!accepted(Update_commands::check_update_folder(folder), x)) return;
  // Built once and used twice, so the address shown and the one on the command line cannot differ.
  // Base and folder are joined without a slash between them.
  std::string address = utf8(Update_commands::update_base_url()) + utf8(folder) + "/update.xml";
  x["update_folder"] = utf8(folder);
  x["updater_fetches"] = address;
  x["updater_command_line"] = "-force -kill_target -url " + address;
  x["asks"] = nullptr;
  x["may_also_end"] = {updater_may_end};
}

void explain_install(std::u16string_view value, Ordered_json& x) {
  does(x, "asks Wrenquill to close, then starts wq_updater.exe and waits for it", {});
  if (!accepted(Update_commands::check_install_value(value), x)) return;
  x["install_value"] = utf8(value);
  // The program folder stays a placeholder in angle brackets; only the file name and the checked
  // value are filled in.
  x["updater_command_line"] =
      "-restart \"<program folder>\\" + utf8(Util::App_files::main_application) + "\" -install " + utf8(value);
  x["asks"] = nullptr;
  x["may_also_end"] = {updater_may_end};
}

using Explainer = void (*)(std::u16string_view payload, Ordered_json& x);

// Maps a link kind to its explainer. There is no default case: install breaks out to the return at
// the end, and so would a kind without a case of its own, so add a case here for each new kind.
Explainer explainer_of(Url_handler::Link_kind kind) {
  switch (kind) {
    case Url_handler::Link_kind::we_new:
      return explain_we;
    case Url_handler::Link_kind::we_import:
      return explain_we_import;
    case Url_handler::Link_kind::actions_new:
      return explain_actions_new;
    case Url_handler::Link_kind::actions_bind:
      return explain_actions_bind;
    case Url_handler::Link_kind::actions_deleted:
      return explain_actions_deleted;
    case Url_handler::Link_kind::baseline_configure:
      return explain_baseline;
    case Url_handler::Link_kind::multiuser:
      return explain_multiuser;
    case Url_handler::Link_kind::debug:
      return explain_debug;
    case Url_handler::Link_kind::update:
      return explain_update;
    case Url_handler::Link_kind::install:
      break;
  }
  return explain_install;
}

// The command's rows tried in the handler's order: the first whose sub-word starts the remainder, or
// the one without a sub-word, explains the link; none is an unknown command.
void explain_rows(std::u16string_view name, std::u16string_view remainder, Ordered_json& x) {
  for (const Url_handler::Link_command& row : Url_handler::command_rows(name)) {
    // A fresh copy for each row, so every sub-word is tested against the whole remainder.
    std::u16string_view payload = remainder;
    if (!row.sub.empty() && !Util::consume_segment(payload, row.sub)) continue;
    // Replaces the bare command name set by explain_link. explain_debug may replace it again with
    // a longer one.
    if (!row.sub.empty()) x["command"] = utf8(row.name) + "/" + utf8(row.sub);
    // Ends the search at the first fitting row, so a row without a sub-word hides those after it.
    return explainer_of(row.kind)(payload, x);
  }
  take_outcome(Util::unknown_command(), x);
}

// --- text ---------------------------------------------------------------------------------------

// C0 and C1 controls (but line feed and tab), line and paragraph separators and the marks and
// overrides that change the direction of text, as "\u{…}".
bool disguises_text(char32_t c) {
  return (c < 0x20 && c != u'\n' && c != u'\t') || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E ||
         c == 0x200F || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string shown_safely(const std::string& text) {
  std::u16string wide = Util::utf8_to_utf16(text);
  std::u16string out;
  for (char16_t unit : wide) {
    if (!disguises_text(unit)) {
      out.push_back(unit);
      continue;
    }
    char escape[16];
    std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(unit));
    out += Util::utf8_to_utf16(escape);
  }
  return utf8(out);
}

// A string comes without quotes; dump would add them and escape its contents. Other values use
// their JSON form, so 300 prints as "300".
std::string text_of(const Ordered_json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }
std::string quoted(const Ordered_json& value) {
  return value.is_string() ? in_quotes(value.get<std::string>()) : value.dump();
}

// The nouns may carry punctuation and line breaks: with "entry:\n" and "entries:\n", 1 gives "1
// entry:\n" and 0 gives "0 entries:\n".
std::string count_of(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void entries_text(const Ordered_json& entries, std::string& out) {
  out += "  A package of " + count_of(entries.size(), "entry:\n", "entries:\n");
  size_t number = 0;
  for (const Ordered_json& entry : entries) {
    std::string shortcut =
        entry["shortcut"].is_null() ? "a generated shortcut" : "shortcut " + quoted(entry["shortcut"]);
    size_t lines = entry["lines"].get<size_t>();
    out += "    " + std::to_string(++number) + ". " + shortcut + ", " + text_of(entry["type"]) + ", name " +
           quoted(entry["name"]) + ", category " + quoted(entry["category"]) + ", text " + quoted(entry["first_line"]) +
           (lines > 1 ? " (+" + count_of(lines - 1, "more line)", "more lines)") : "") + "\n";
  }
}

void actions_text(const Ordered_json& actions, std::string& out) {
  out += "  " + count_of(actions.size(), "quick action:\n", "quick actions:\n");
  size_t number = 0;
  for (const Ordered_json& action : actions) {
    const Ordered_json& key = action["key"];
    out += "    " + std::to_string(++number) + ". " + quoted(action["name"]) + ", type " + quoted(action["type"]) +
           ", category " + quoted(action["category"]) +
           (action["id"].is_null() ? ", identifier created when stored" : ", identifier " + quoted(action["id"])) +
           (key.is_null() ? ", no key"
                          : ", key " + text_of(key["in_words"]) + " (" + text_of(key["as_written"]) + ", " +
                                text_of(key["code"]) + ")") +
           "\n";
    // Built-in actions have no code to show, so the warning and the code lines are skipped.
    if (!action["runs_code"].get<bool>()) {
      out += "       built into Wrenquill: only its key is bound\n";
      continue;
    }
    size_t lines = action["code_line_count"].get<size_t>();
    // With 12 lines this reads "12 lines, the first 3 shown"; with three or fewer the second part
    // is left out.
    out += "       CODE THAT WILL RUN (" + text_of(action["type"]) + ", " + count_of(lines, "line", "lines") +
           (lines > code_lines_shown ? ", the first " + std::to_string(code_lines_shown) + " shown" : "") + "):\n";
    for (const Ordered_json& line : action["code_lines"]) out += "       | " + text_of(line) + "\n";
  }
}

// Prints whichever details the object holds. The explainers add these keys after acceptance, so a
// refused link prints none, and commands need no branch of their own.
void details_text(const Ordered_json& x, std::string& out) {
  if (x.contains("entries")) entries_text(x["entries"], out);
  if (x.contains("actions")) actions_text(x["actions"], out);
  if (x.contains("binding")) {
    const Ordered_json& binding = x["binding"];
    out += "  Binds the key " + text_of(binding["key_in_words"]) + " (" + text_of(binding["key_code"]) +
           ") to the quick action " + quoted(binding["id"]) + ", named " + quoted(binding["name"]) + "\n";
  }
  if (x.contains("action_deleted")) out += "  Deletes the quick action " + quoted(x["action_deleted"]) + "\n";
  if (x.contains("settings")) {
    const Ordered_json& settings = x["settings"];
    out += "  Synchronisation path " + quoted(settings["sync_path"]) + ", every " +
           text_of(settings["frequency_seconds"]) + " s, statistics path " +
           (settings["statistics_path"].is_null() ? "unchanged" : quoted(settings["statistics_path"])) + "\n";
  }
  if (x.contains("team_account")) {
    const Ordered_json& account = x["team_account"];
    // dump is used because these members may be of any JSON type; strings appear in quotes and
    // null as null.
    out += "  Team account: company_id " + account["company_id"].dump() + ", api_secret " + hidden_secret +
           ", obfuscator " + account["obfuscator"].dump() + ", type " + account["type"].dump() + "\n";
    std::string others;
    for (const Ordered_json& name : account["other_members_not_shown"])
      others += (others.empty() ? "" : ", ") + text_of(name);
    if (!others.empty()) out += "  Also carries (values not shown): " + others + "\n";
  }
  if (x.contains("fetches")) {
    // explain_we_import sets the base address and its origin together with the addresses, so
    // testing for "fetches" covers all of them.
    out += "  Fetches " + text_of(x["fetches"][0]) + ", then " + text_of(x["fetches"][1]) +
           " when that is empty (base URL " + text_of(x["base_url"]) + ", " + text_of(x["base_url_from"]) +
           "); what the package holds is on the server and not downloaded here\n";
  }
  if (x.contains("updater_command_line")) {
    out += "  Updater command line: " + text_of(x["updater_command_line"]) + "\n";
  }
}

void verdict_text(const Ordered_json& x, std::string& out) {
  int status = x["exit_status"].get<int>();
  const std::string verdict = x["verdict"].get<std::string>();
  if (verdict == "refused") {
    out += "  Refused: " + text_of(x["reason"]) +
           "\n  The handler shows \"Link not applied\" and returns exit status " + std::to_string(status) +
           "; nothing is changed.\n";
    // Returns before "asks" and "may_also_end" are read, which a refused explanation does not
    // have.
    return;
  }
  if (verdict == "nothing to change") {
    out += "  Nothing to change: " + text_of(x["reason"]) + "\n  The handler returns exit status " +
           std::to_string(status) + "; nothing is changed.\n";
    return;
  }
  // Only an applied verdict gets here, so the explainer has set both this key and "may_also_end".
  if (!x["asks"].is_null()) out += "  Asks " + text_of(x["asks"]) + ".\n";
  out += "  Accepted: the handler applies it and returns exit status " + std::to_string(status) + ".\n";
  for (const Ordered_json& other : x["may_also_end"]) out += "  It can also end " + text_of(other) + ".\n";
}

}  // namespace

// Trims the link, matches the command and hands the rest to explain_rows. An unmatched link
// returns with a null command and a refusal or other outcome from the dispatcher, so the result
// has a verdict either way.
Ordered_json explain_link(std::u16string_view link) {
  std::u16string_view line = Url_handler::trim_command_line(link);
  Ordered_json x = Ordered_json::object();
  // Set first to hold its place: the ordered object keeps keys as inserted, and a later assignment
  // changes only the value.
  x["command"] = nullptr;
  x["length"] = line.size();
  Url_handler::Command_match_t match = Url_handler::match_command(line);
  if (!match.entry) {
    take_outcome(Url_handler::unmatched_command(line), x);
    return x;
  }
  x["command"] = utf8(match.entry->name);
  explain_rows(match.entry->name, match.remainder, x);
  return x;
}

std::string explanation_text(const Ordered_json& x) {
  std::string head = x["command"].is_null() ? std::string() : "wrenquill://" + text_of(x["command"]);
  // The payload is never repeated: it may carry a secret.
  if (!head.empty() && x["length"].get<size_t>() > head.size()) head += "/\u2026";
  std::string out = (head.empty() ? "" : head + " ") + "(" + text_of(x["length"]) + " characters)\n";
  if (x.contains("does")) {
    out += "  It " + text_of(x["does"]) + ".\n";
    std::string changes;
    for (const Ordered_json& file : x["changes"]) changes += (changes.empty() ? "" : ", ") + text_of(file);
    // A refused link changes nothing, so the files its command would touch are not listed.
    if (!changes.empty() && x["verdict"] != "refused") out += "  Changes, beside the program: " + changes + "\n";
  }
  details_text(x, out);
  verdict_text(x, out);
  // Done once over the finished text, so each value taken from the link passes through it; the
  // line feeds that form the layout are kept.
  return shown_safely(out);
}

}  // namespace Link_maker
