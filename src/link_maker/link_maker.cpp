// The link maker's commands. Each builds the payload as the handler expects it, then reads that
// very payload with the handler's reader: the link is printed only when the reader accepts it, and
// otherwise the reader's reason is the refusal. The command table picks the maker of the words; a
// maker gives the payload, and make_link puts the row's command and sub-word in front of it.
#include "link_maker/link_maker.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string_view>

#include "debug/debug_reader.h"
#include "link_maker/link_encoding.h"
#include "link_maker/spreadsheet_csv.h"
#include "quick_actions/action_reader.h"
#include "settings/baseline_reader.h"
#include "settings/team_account_reader.h"
#include "updater/update_reader.h"
#include "url_handler/commands.h"
#include "util/encodings.h"
#include "word_expansions/package_name_reader.h"
#include "word_expansions/package_reader.h"

namespace Link_maker {

namespace {

using Json = nlohmann::json;
using Words = std::span<const std::u16string>;

// This caps the notes only; the package in the link keeps every entry. With 23 entries,
// describe_entries writes 20 entry notes and then "... and 3 more entries".
constexpr size_t entries_listed = 20;

// Widens byte by byte without decoding, so it is right for ASCII alone. Its callers pass base64 or
// percent-encoded text; UTF-8 text with other characters has to go through Util::utf8_to_utf16
// instead.
std::u16string wide(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }
std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The start of a long text, for notes.
std::string excerpt(std::u16string_view text) {
  // The limit counts UTF-16 units, not characters or UTF-8 bytes.
  constexpr size_t shown = 40;
  std::u16string line(text.substr(0, shown));
  // Line breaks become blanks so that a note stays on one line; a CR LF pair leaves two blanks.
  std::replace(line.begin(), line.end(), u'\n', u' ');
  std::replace(line.begin(), line.end(), u'\r', u' ');
  // The test looks at the whole text, not at the cut line: 40 units are shown in full without
  // dots, 41 units show the first 40 and "...".
  return in_quotes(utf8(line) + (text.size() > shown ? "..." : ""));
}

// Takes the reason of a reader's step that stops the link; true when it refused. (A reader stops
// only with a failure or with nothing to change, both of which the maker refuses.)
template <typename Read>
bool refused(const Read& read, Made_link& made) {
  // A maker that gets true must return made at once: its link is still empty then, and
  // dereferencing the stopped read would find no value.
  if (!read.stopped()) return false;
  made.refusal = utf8(read.outcome().english());
  return true;
}

// The bytes a JSON file puts into a link: compact JSON when it parses, else the file as it is, so
// that the handler's reader names what is wrong with it.
std::string json_payload(const std::string& file_bytes, const std::u16string& path, Made_link& made) {
  try {
    // Parsing and dumping again drops the file's blanks and line breaks, which keeps the link
    // short. The library also sorts the members by name and keeps only the last of two equal
    // names.
    return Json::parse(file_bytes, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false).dump();
  } catch (const Json::parse_error& error) {
    // Only the place of the fault is recorded here. The refusal itself comes later, when the
    // caller hands the unchanged bytes to the handler's reader.
    made.detail = utf8(path) + ": " + error.what();
    return file_bytes;
  }
}

// "name=text" gives a JSON string, "name:=value" any JSON value (frequency:=3600, flag:=true).
Json fields_object(Words fields) {
  // Starting from an explicit object makes an empty field list dump as {} and not as null.
  Json object = Json::object();
  for (const std::u16string& field : fields) {
    std::string text = utf8(field);
    size_t equals = text.find('=');
    // The equals > 0 test must come before the look at the preceding character, which does not
    // exist for a field such as "=x".
    bool raw = equals != std::string::npos && equals > 0 && text[equals - 1] == ':';
    // For "frequency:=3600" the "=" is at 10 and the ":" at 9, so the name ends at 9. Without any
    // "=" this value is npos, and the check below throws before it is used.
    size_t name_end = raw ? equals - 1 : equals;
    if (equals == std::string::npos || name_end == 0) {
      throw Cannot_make("\"" + text + "\" is no field: write name=text or name:=JSON");
    }
    std::string name = text.substr(0, name_end);
    // Only the first "=" separates, so "a=b=c" gives the member a the text "b=c". An empty value
    // is accepted and becomes an empty string.
    std::string value = text.substr(equals + 1);
    if (!raw) {
      // A name given twice keeps its last value, here as well as for the ":=" form.
      object[name] = value;
      continue;
    }
    try {
      // The text must be complete JSON: "flag:=true" gives a boolean, while "flag:=yes" throws
      // because yes is no JSON literal. A string needs its quotes here, or the plain "=" form.
      object[name] = Json::parse(value);
    } catch (const Json::parse_error&) {
      throw Cannot_make(name + ":= needs a JSON value (a number, true, false, null, \"text\"), not " + value);
    }
  }
  return object;
}

// A JSON object from one file, or from fields.
std::string object_payload(Words arguments, const File_reader& read_file, Made_link& made) {
  // An "=" decides between the two forms, so a single path containing one is read as a field. No
  // arguments at all give {}, and it is then up to the handler's reader to say what is missing.
  if (arguments.size() == 1 && arguments[0].find(u'=') == std::u16string::npos) {
    return json_payload(read_file(arguments[0]), arguments[0], made);
  }
  return fields_object(arguments).dump();
}

// Printable ASCII without blanks and without the characters that a browser escapes or cuts a link
// at: what reaches the handler exactly as written from a page, a mail or the Run box.
void require_link_safe(std::u16string_view text, const std::string& what) {
  for (char16_t unit : text) {
    // The first two comparisons drop control characters, the blank, DEL and all that is not ASCII,
    // including both halves of a surrogate pair. Refusing "%" as well means that no escape
    // sequence can get in and be decoded on the way.
    if (unit <= u' ' || unit >= 0x7F || std::u16string_view(u"\"#%<>\\^`{|}").find(unit) != std::u16string_view::npos) {
      throw Cannot_make(what +
                        " holds a character that a link cannot carry unchanged; use ASCII letters, digits and "
                        "- _ . ~");
    }
  }
}

// Too many words are an error of usage and throw, but a missing one comes back as an empty string,
// so that the handler's own check for the command decides about it.
std::u16string only_argument(Words arguments, const char* command, const char* what) {
  if (arguments.size() > 1) throw Cannot_make(std::string(command) + " takes one " + what);
  return arguments.empty() ? std::u16string() : arguments[0];
}

// Any other extension, and a path without one, makes package_document treat the file as JSON.
// Lowering the case first lets TEAM.CSV count as a table.
bool is_table(const std::u16string& path) {
  std::u16string extension = Util::lower_ascii(std::filesystem::path(path).extension().u16string());
  return extension == u".csv" || extension == u".tsv" || extension == u".txt";
}

// --- we -----------------------------------------------------------------------------------------

constexpr const char* table_columns[] = {"shortcut", "expansion", "name", "category", "type"};

std::string trimmed_lower(std::string text) {
  // For a text of blanks only, the search yields npos and this erase empties the text; the next
  // search also yields npos, npos + 1 wraps to 0, and erasing from 0 in an empty string is
  // harmless.
  text.erase(0, text.find_first_not_of(" \t"));
  text.erase(text.find_last_not_of(" \t") + 1);
  return Util::lower_ascii(std::move(text));
}

// The column of each cell of a header row (-1 for a column the package has no member for), or
// nothing when the row is no header.
std::vector<int> header_columns(const Csv_row& row) {
  std::vector<int> columns;
  bool named = false;
  for (const std::string& cell : row.cells) {
    std::string name = trimmed_lower(cell);
    auto known = std::find(std::begin(table_columns), std::end(table_columns), name);
    // The number is an index into table_columns, at the same position as the cell: a header
    // "Notes", "Shortcut" gives {-1, 0}.
    columns.push_back(known == std::end(table_columns) ? -1 : static_cast<int>(known - std::begin(table_columns)));
    // Only shortcut or expansion marks a header. A first row holding just "name" or "type" counts
    // as data, since such words can well be the content of an entry.
    named = named || name == "shortcut" || name == "expansion";
  }
  return named ? columns : std::vector<int>{};
}

// A package from a table with the columns shortcut, expansion, name, category and type, named in a
// header row or in that order. An empty cell leaves its member out: the package's default applies
// ("?" for name and category, a generated shortcut), and a missing type makes the entry malformed.
std::string table_package(const std::string& bytes, const std::u16string& path, std::vector<size_t>& entry_lines,
                          Made_link& made) {
  std::vector<Csv_row> rows;
  try {
    rows = read_spreadsheet_csv(bytes);
  } catch (const Csv_error& error) {
    throw Cannot_make(utf8(path) + ": " + error.what());
  }
  std::vector<int> columns = rows.empty() ? std::vector<int>{} : header_columns(rows[0]);
  // Doubles as the flag for a header row: 1 means that rows[0] holds headings and must not become
  // an entry. It has to be set before the default columns are filled in on the next line.
  size_t first = columns.empty() ? 0 : 1;
  if (columns.empty()) columns = {0, 1, 2, 3, 4};
  for (size_t i = 0; first == 1 && i < columns.size(); ++i) {
    // An unnamed column is skipped without a warning. The index fits both vectors, because
    // header_columns returns one number for each cell of rows[0].
    if (columns[i] < 0 && !rows[0].cells[i].empty()) {
      made.warnings.push_back("the column " + in_quotes(rows[0].cells[i]) +
                              " is not read (the columns are shortcut, "
                              "expansion, name, category, type)");
    }
  }
  Json package = Json::array();
  bool extra_cells = false;
  for (size_t r = first; r < rows.size(); ++r) {
    Json entry = Json::object();
    for (size_t i = 0; i < rows[r].cells.size(); ++i) {
      // A row may be longer than the header, or than the five default columns; its surplus cells
      // get -1 and so reach no member.
      int column = i < columns.size() ? columns[i] : -1;
      const std::string& cell = rows[r].cells[i];
      // When two columns carry the same heading, the later cell that is not empty wins.
      if (column >= 0 && !cell.empty()) entry[table_columns[column]] = cell;
      // Empty surplus cells, as trailing separators leave them, raise no warning. The flag gathers
      // over all rows, so the warning appears at most once.
      extra_cells = extra_cells || (i >= columns.size() && !cell.empty());
    }
    package.push_back(std::move(entry));
    // This must stay in step with the push onto package: entry_source uses the position of an
    // entry to look up its line. The line is taken from the row because a header shifts the count.
    entry_lines.push_back(rows[r].line);
  }
  if (extra_cells) made.warnings.push_back("cells beyond the table's columns are not read");
  return package.dump();
}

// "Key" or "DELIMITER" is an auto expansion to the handler, which likely is not what was meant.
void warn_about_types(const std::string& document, Made_link& made) {
  // Nothing catches a parse error here, so call this only after the handler's reader has accepted
  // the document; a JSON file that does not parse gets this far unchanged.
  Json package = Json::parse(document);
  // A lone object is wrapped so that the loop can treat it as a package of one.
  if (!package.is_array()) package = Json::array({package});
  for (size_t i = 0; i < package.size(); ++i) {
    // Indexing a missing "type" adds a null member, but only to this local copy; the next line
    // then skips the entry. The document that went into the link is not touched.
    const Json& type = package[i]["type"];
    if (!type.is_string()) continue;
    std::string name = trimmed_lower(type.get<std::string>());
    // Warns when the written type differs from its trimmed lower-case form: "Key" and " key" are
    // reported, "key" is not.
    if ((name == "key" || name == "delimiter") && type.get<std::string>() != name) {
      made.warnings.push_back("entry " + std::to_string(i + 1) + ": the type " + in_quotes(type.get<std::string>()) +
                              " makes an auto expansion; write " + in_quotes(name) + " in lower case for a " + name +
                              " expansion");
    }
  }
}

void describe_entries(const std::vector<Word_expansions::Package_entry_t>& entries, Made_link& made) {
  made.notes.push_back("a package of " + std::to_string(entries.size()) +
                       (entries.size() == 1 ? " entry" : " entries"));
  for (size_t i = 0; i < entries.size() && i < entries_listed; ++i) {
    const Word_expansions::Package_entry_t& entry = entries[i];
    // An empty shortcut is spelled out, since plain quotes would hide that one will be generated.
    std::string shortcut = entry.shortcut.empty() ? "(a generated shortcut)" : in_quotes(utf8(entry.shortcut));
    made.notes.push_back("entry " + std::to_string(i + 1) + ": " + shortcut + ", " +
                         Word_expansions::package_type_word(entry.type) + ", " + excerpt(entry.content.text) +
                         ", name " + in_quotes(utf8(entry.name)) + ", category " + in_quotes(utf8(entry.category)));
  }
  if (entries.size() > entries_listed) {
    made.notes.push_back("... and " + std::to_string(entries.size() - entries_listed) + " more entries");
  }
}

Made_link make_we(Words arguments, const File_reader& read_file) {
  if (arguments.size() != 1) throw Cannot_make("we takes one file: a JSON package or a table (.csv, .tsv, .txt)");
  Made_link made;
  const std::u16string& path = arguments[0];
  std::vector<size_t> entry_lines;
  std::string document = package_document(path, read_file, entry_lines, made);
  std::string payload = Util::base64_encode(document);
  // The reader gets the very payload that goes into the link, so its verdict covers the encoding
  // as well as the JSON.
  Util::Step_or<std::vector<Word_expansions::Package_entry_t>> read = Word_expansions::read_link_package(wide(payload));
  if (refused(read, made)) {
    // For a table this names the line of the damaged entry. For a JSON file entry_lines is empty
    // and so is the source, which leaves the parse error that json_payload put into detail in
    // place.
    std::string source = entry_source(read.refusal(), entry_lines, path);
    if (!source.empty()) made.detail = source;
    return made;
  }
  made.link = payload;
  describe_entries(*read, made);
  warn_about_types(document, made);
  return made;
}

Made_link make_we_import(Words arguments, const File_reader&) {
  std::u16string name = only_argument(arguments, "we_import", "package name");
  Made_link made;
  // The name travels as plain text, without base64, so this check sees just what the link will
  // hold. The notes below only describe the download.
  if (refused(Word_expansions::check_package_name(name), made)) return made;
  made.link = utf8(name);
  std::string base = utf8(Word_expansions::word_expansion_base_url());
  made.notes.push_back("downloads " + base + utf8(name) + ".json (or, when that is empty, " + base + utf8(name) +
                       ".xml) and imports it");
  return made;
}

// --- actions ------------------------------------------------------------------------------------

// Tokens of a chord as the parser splits them: a "+" in first place is the key itself.
std::vector<std::u16string_view> chord_tokens(std::u16string_view text) {
  std::vector<std::u16string_view> tokens;
  while (!text.empty()) {
    // Searching from 1 keeps a leading "+" inside its token: "ctrl++" first gives "ctrl", then the
    // remaining "+" is found as a token of its own. "ctrl+" gives just "ctrl", as nothing is left
    // after it.
    size_t plus = text.find(u'+', 1);
    tokens.push_back(text.substr(0, plus));
    text.remove_prefix(plus == std::u16string_view::npos ? text.size() : plus + 1);
  }
  return tokens;
}

// The key code a chord becomes, and what in it the parser passes over or mixes.
std::string describe_chord(std::u16string_view text, const std::string& owner, Made_link& made) {
  Quick_actions::Key_chord chord = Quick_actions::parse_key_chord(text);
  size_t keys = 0;
  for (std::u16string_view token : chord_tokens(text)) {
    // Each token is parsed alone because the code of the whole chord cannot show which part added
    // nothing. "wq" is a valid name, so a zero code from it is no sign of a misspelling.
    std::uint32_t code = Quick_actions::parse_key_chord(token).code();
    if (code == 0 && token != u"wq") {
      made.warnings.push_back(owner + ": " + in_quotes(utf8(token)) + " in the key " + in_quotes(utf8(text)) +
                              " is no key name and adds nothing (names are lower case: ctrl, shift, alt, altgr, "
                              "f1 to f12, space, wq)");
    }
    // The low byte of a code holds the key and modifiers lie above it, so this counts the tokens
    // that name a real key. A usable chord has exactly one.
    keys += (code & 0xFF) != 0;
  }
  if (keys > 1) {
    made.warnings.push_back(owner + ": the key " + in_quotes(utf8(text)) + " names more than one key; their codes mix");
  }
  // This also appears when the text is empty or when all its tokens are unknown, in the latter
  // case after a warning for each of them.
  if (keys == 0) made.warnings.push_back(owner + ": the key " + in_quotes(utf8(text)) + " names only modifiers");
  return in_quotes(utf8(text)) + " -> " + utf8(Quick_actions::key_chord_text(chord)) + " (" + hex(chord.value) + ")";
}

Made_link make_actions_new(Words arguments, const File_reader& read_file) {
  if (arguments.size() != 1) throw Cannot_make("actions new takes one JSON file of quick actions");
  Made_link made;
  std::string payload = Util::base64_encode(json_payload(read_file(arguments[0]), arguments[0], made));
  Util::Step_or<Quick_actions::Action_link_t> read = Quick_actions::read_action_link(wide(payload));
  if (refused(read, made)) return made;
  // Refers into read, which therefore has to live until the loop is done.
  const std::vector<Quick_actions::Action_t>& actions = read->actions;
  made.link = payload;
  for (size_t i = 0; i < actions.size(); ++i) {
    const Quick_actions::Action_t& action = actions[i];
    std::string owner = "quick action " + std::to_string(i + 1);
    std::string what = owner + " " + in_quotes(utf8(action.name)) + " (" + utf8(action.type) + ")";
    what += action.ident.empty() ? ", identifier created when stored" : ", identifier " + utf8(action.ident);
    what += action.type == u"internal" ? ", built in: only its key is bound" : "";
    // describe_chord is called only when there is a key text, as an empty one would draw the
    // warning about modifiers. It adds its warnings to made while the note is still being put
    // together.
    what += action.key_text.empty() ? ", no key" : ", key " + describe_chord(action.key_text, owner, made);
    made.notes.push_back(what);
  }
  return made;
}

Made_link make_actions_bind(Words arguments, const File_reader& read_file) {
  Made_link made;
  std::string document = object_payload(arguments, read_file, made);
  std::string payload = Util::base64_encode(document);
  Util::Step_or<Quick_actions::Key_binding_t> read = Quick_actions::read_key_binding(wide(payload));
  if (refused(read, made)) return made;
  const Quick_actions::Key_binding_t& binding = *read;
  made.link = payload;
  // The text of the key is fetched from the document because the warnings need the words as
  // written. Parsing again relies on the reader having accepted the document just before; an
  // absent key yields an empty text.
  std::u16string key_text = Util::utf8_to_utf16(Json::parse(document).value("key", std::string()));
  made.notes.push_back("binds the key " + describe_chord(key_text, "the binding", made) + " to the quick action " +
                       utf8(binding.ident) + " (" + in_quotes(utf8(binding.name)) + ")");
  return made;
}

Made_link make_actions_deleted(Words arguments, const File_reader&) {
  std::u16string ident = only_argument(arguments, "actions deleted", "identifier");
  Made_link made;
  // The handler's check comes first so that its reason is the one reported; require_link_safe then
  // throws for an identifier that passed but could change on its way through a page or mail.
  if (refused(Quick_actions::check_deleted_action(ident), made)) return made;
  require_link_safe(ident, "the identifier");
  made.link = utf8(ident);
  made.notes.push_back("deletes the quick action " + utf8(ident) + " (after asking); its key bindings stay");
  return made;
}

// --- settings -----------------------------------------------------------------------------------

Made_link make_baseline(Words arguments, const File_reader& read_file) {
  Made_link made;
  std::string payload = Util::base64_encode(object_payload(arguments, read_file, made));
  Util::Step_or<Settings::Baseline_settings> read = Settings::read_baseline_settings(wide(payload));
  if (refused(read, made)) return made;
  const Settings::Baseline_settings& settings = *read;
  made.link = payload;
  made.notes.push_back("synchronisation path " + in_quotes(utf8(settings.sync_path)));
  made.notes.push_back("synchronisation every " + std::to_string(settings.frequency) + " s");
  made.notes.push_back(settings.statistics_path.empty()
                           ? std::string("no statistics path: the one set before stays")
                           : "statistics path " + in_quotes(utf8(settings.statistics_path)));
  return made;
}

Made_link make_multiuser(Words arguments, const File_reader& read_file) {
  Made_link made;
  // Base64 can contain "+", "/" and "=", hence the percent encoding on top. The reader is given
  // this encoded form, so that undoing it is part of the check.
  std::string payload = percent_encode(Util::base64_encode(object_payload(arguments, read_file, made)));
  Util::Step_or<Settings::Team_account> read = Settings::read_team_account(wide(payload));
  if (refused(read, made)) return made;
  const Json& settings = read->settings();
  made.link = payload;
  std::string members;
  // Joins the names of the members and none of their values, which keeps the api_secret out of the
  // notes. Of the values, only company_id is printed below.
  for (const auto& member : settings.items()) members += (members.empty() ? "" : ", ") + member.key();
  made.notes.push_back("the team account of company " + read->member("company_id").dump() + " with " + members +
                       "; the user picks a friendly name, which is stored with it");
  if (settings.contains("friendly_name")) {
    made.warnings.push_back("the friendly_name of the link is replaced by the name the user picks");
  }
  made.warnings.push_back(
      "the link carries the account's api_secret readably (base64 is no encryption): send it "
      "only to the team");
  return made;
}

const char* debug_effect(Debug::Debug_request request) {
  // There is no default label, so that a compiler can warn about a request added without a text.
  // The last two cases share the empty string.
  switch (request) {
    case Debug::Debug_request::trace_on:
      return "switches the log on (trace_token.txt beside WrenquillUrl)";
    case Debug::Debug_request::trace_off:
      return "switches the log off";
    case Debug::Debug_request::session_on:
      return "starts a debug session (debug_token.txt)";
    case Debug::Debug_request::session_off:
      return "ends the debug session";
    case Debug::Debug_request::dump:
      return "writes a crash dump of the running Wrenquill into the crashdumps folder and opens it";
    case Debug::Debug_request::terminate:
      return "ends the running Wrenquill";
    case Debug::Debug_request::switch_nothing:
    case Debug::Debug_request::unknown:
      break;
  }
  return "";
}

Made_link make_debug(Words arguments, const File_reader&) {
  std::u16string payload;
  // Joins the words with slashes into the path form of the request: trace and activate become
  // "trace/activate". No words give an empty payload, which the check below judges.
  for (const std::u16string& word : arguments) payload += (payload.empty() ? u"" : u"/") + word;
  Made_link made;
  // The request is classified once, and both the check and the note work from that value, so they
  // cannot disagree about what the link does.
  Debug::Debug_request request = Debug::read_debug_request(payload);
  if (refused(Debug::check_debug_request(request), made)) return made;
  require_link_safe(payload, "the debug request");
  made.link = utf8(payload);
  made.notes.push_back(debug_effect(request));
  return made;
}

Made_link make_update(Words arguments, const File_reader&) {
  std::u16string folder = only_argument(arguments, "update", "update folder");
  Made_link made;
  // An empty folder, from a command without an argument, is judged here too. Nothing is closed or
  // fetched by the maker; the note tells what the handler will do.
  if (refused(Update_commands::check_update_folder(folder), made)) return made;
  made.link = utf8(folder);
  made.notes.push_back("closes Wrenquill and starts wq_updater.exe, which fetches " +
                       utf8(Update_commands::update_base_url()) + utf8(folder) + "/update.xml");
  return made;
}

Made_link make_install(Words arguments, const File_reader&) {
  std::u16string value = only_argument(arguments, "install", "value");
  Made_link made;
  // As with deleted actions, the handler's reason has precedence, and the test for characters that
  // a link cannot carry follows.
  if (refused(Update_commands::check_install_value(value), made)) return made;
  require_link_safe(value, "the install value");
  made.link = utf8(value);
  made.notes.push_back("closes Wrenquill and starts wq_updater.exe with -install " + utf8(value));
  return made;
}

using Maker = Made_link (*)(Words arguments, const File_reader& read_file);

// One function type serves all commands, which is why makers that read no file still take a
// File_reader. A kind without a case of its own falls through to make_install, so a new Link_kind
// needs its case here.
Maker maker_of(Url_handler::Link_kind kind) {
  switch (kind) {
    case Url_handler::Link_kind::we_new:
      return make_we;
    case Url_handler::Link_kind::we_import:
      return make_we_import;
    case Url_handler::Link_kind::actions_new:
      return make_actions_new;
    case Url_handler::Link_kind::actions_bind:
      return make_actions_bind;
    case Url_handler::Link_kind::actions_deleted:
      return make_actions_deleted;
    case Url_handler::Link_kind::baseline_configure:
      return make_baseline;
    case Url_handler::Link_kind::multiuser:
      return make_multiuser;
    case Url_handler::Link_kind::debug:
      return make_debug;
    case Url_handler::Link_kind::update:
      return make_update;
    case Url_handler::Link_kind::install:
      break;
  }
  return make_install;
}

// "new, bind or deleted": the sub-words a command's user can write.
std::string sub_word_list(std::span<const Url_handler::Link_command> rows) {
  std::string list;
  for (size_t i = 0; i < rows.size(); ++i) {
    // The first position is tested before the last, so a list of one row has no " or " in front.
    // Three rows give "new, bind or deleted".
    list += (i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ") + utf8(rows[i].sub);
  }
  return list;
}

// The row of the link the words ask for, and the words after those that name it.
const Url_handler::Link_command& row_of(Words words, Words& arguments) {
  // words must not be empty; make_link checks that before it calls.
  std::span<const Url_handler::Link_command> rows = Url_handler::command_rows(words[0]);
  if (rows.empty()) throw Cannot_make("unknown command " + in_quotes(utf8(words[0])));
  arguments = words.subspan(1);
  // The first row speaks for all rows of its command. When no sub-word is to be written, that row
  // is the answer and all remaining words are arguments.
  if (!rows[0].sub_written) return rows[0];
  for (const Url_handler::Link_command& row : rows) {
    // The comparison is exact, including case. A missing or unknown sub-word leaves the loop
    // without a match and ends in the list of those allowed.
    if (!arguments.empty() && arguments[0] == row.sub) {
      arguments = arguments.subspan(1);
      return row;
    }
  }
  throw Cannot_make(utf8(rows[0].name) + " takes " + sub_word_list(rows));
}

}  // namespace

std::string link_prefix(const Url_handler::Link_command& row) {
  return "wrenquill://" + utf8(row.name) + "/" + (row.sub.empty() ? "" : utf8(row.sub) + "/");
}

std::string package_document(const std::u16string& path, const File_reader& read_file, std::vector<size_t>& entry_lines,
                             Made_link& made) {
  // Lines are appended to entry_lines without clearing it, so pass an empty vector; a JSON file
  // leaves it empty, which entry_source takes as "no table".
  return is_table(path) ? table_package(read_file(path), path, entry_lines, made)
                        : json_payload(read_file(path), path, made);
}

std::string entry_source(const Util::Payload_refusal* refusal, const std::vector<size_t>& entry_lines,
                         const std::u16string& path) {
  if (!refusal || refusal->kind != Util::Payload_refusal_kind::entry_damaged || entry_lines.empty()) return {};
  size_t line = entry_lines.at(refusal->number - 1);
  return "entry " + std::to_string(refusal->number) + " is line " + std::to_string(line) + " of " + utf8(path);
}

std::string read_whole_file(const std::u16string& path) {
  // Binary mode keeps Windows from translating line ends, so the callers get the bytes as stored.
  // An empty file gives an empty string and is no error here.
  std::ifstream file(std::filesystem::path(path), std::ios::binary);
  if (!file) throw Cannot_make("cannot read " + utf8(path));
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Made_link make_link(Words words, const File_reader& read_file) {
  if (words.empty()) throw Cannot_make("no command given");
  Words arguments;
  // arguments becomes a view into words, so the caller's words must stay alive until the maker
  // returns.
  const Url_handler::Link_command& row = row_of(words, arguments);
  Made_link made = maker_of(row.kind)(arguments, read_file);
  // Makers return the bare payload. A refused one gets no prefix, which keeps the link empty as
  // Made_link promises.
  if (!made.refused()) made.link = link_prefix(row) + made.link;
  return made;
}

}  // namespace Link_maker
