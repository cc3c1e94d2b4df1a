// Publishing packages: every input is read into a package and checked with the reader the handler
// uses for a downloaded package; the file written is made from the entries that reader gave, and is
// read back once more, so that what lies in the folder is exactly what was checked.
#include "link_maker/package_publisher.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "link_maker/link_encoding.h"
#include "util/encodings.h"
#include "word_expansions/package_reader.h"
#include "word_expansions/we_commands.h"

namespace Link_maker {

namespace {

using Json = nlohmann::json;

// Turns a list of inputs into a Publication held in memory, then writes it to a folder as a
// separate step. publish_packages settles the base URL, derives and checks a name for each input
// and has read_input fill a Published_package; once all have passed, the index page is rendered
// from the collected packages. A refusal is recorded in the Publication and ends the loop, a
// duplicate name or an unusable address throws Cannot_make, and warnings gather without stopping
// anything. write_publication checks nothing itself, so a caller must look at refused() first.
Util::Byte_vector bytes_of(const std::string& text) { return Util::Byte_vector(text.begin(), text.end()); }

bool same_entries(const std::vector<Word_expansions::Package_entry_t>& a,
                  const std::vector<Word_expansions::Package_entry_t>& b) {
  // Names every field that has to survive the round trip; a field added to the entries must be
  // added here too, or its loss would go unnoticed.
  auto same = [](const Word_expansions::Package_entry_t& x, const Word_expansions::Package_entry_t& y) {
    return x.name == y.name && x.shortcut == y.shortcut && x.category == y.category && x.type == y.type &&
           x.content.text == y.content.text && x.content.rtf == y.content.rtf && x.content.html == y.content.html;
  };
  // The form with both end iterators gives false when the counts differ, so a dropped entry is
  // caught as well as a changed one.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), same);
}

std::vector<std::string> categories_of(const std::vector<Word_expansions::Package_entry_t>& entries) {
  std::vector<std::string> categories;
  for (const Word_expansions::Package_entry_t& entry : entries) {
    std::string category = utf8(entry.category);
    // A linear search instead of a set keeps the order of first appearance: entries in B, A, B
    // give B, A.
    if (std::find(categories.begin(), categories.end(), category) == categories.end()) categories.push_back(category);
  }
  return categories;
}

std::u16string name_of(const Package_input& input) {
  // stem() drops the folders and only the last extension, so in/team.v2.csv is published as
  // team.v2.
  return input.name.empty() ? std::filesystem::path(input.path).stem().u16string() : input.name;
}

// The folder's address as the handler uses it: the package name follows it directly.
std::string checked_base_url(const std::string& given, std::vector<std::string>& warnings) {
  std::string used = utf8(Word_expansions::word_expansion_base_url());
  // The configured address is returned as it is; the checks and warnings below concern a given one
  // only, and back() relies on it not being empty.
  if (given.empty()) return used;
  bool web = given.rfind("https://", 0) == 0 || given.rfind("http://", 0) == 0;
  if (!web || given.back() != '/') {
    throw Cannot_make(
        "--base-url needs an http:// or https:// address ending in \"/\": WrenquillUrl puts "
        "\"<name>.json\" right after it");
  }
  if (given.rfind("http://", 0) == 0) {
    warnings.push_back("the base URL is not HTTPS: anyone on the way can change the packages Wrenquill fetches");
  }
  if (given != used) {
    warnings.push_back("WrenquillUrl on this machine fetches packages from " + used +
                       "; the links of this page work where it is configured with the base URL " + given +
                       " (WRENQUILL_WE_BASE_URL, or WQ_WE_BASE_URL when building)");
  }
  return given;
}

// Reads one input and checks it as the handler checks a downloaded package. False, with the
// refusal filled in, when the handler would refuse it.
bool read_input(const Package_input& input, const std::string& name, const File_reader& read_file,
                Published_package& package, Publication& publication) {
  Made_link made;
  std::vector<size_t> entry_lines;
  std::string document = package_document(input.path, read_file, entry_lines, made);
  for (const std::string& warning : made.warnings) publication.warnings.push_back(utf8(input.path) + ": " + warning);
  Util::Step_or<std::vector<Word_expansions::Package_entry_t>> read =
      Word_expansions::read_served_package(bytes_of(document));
  if (read.stopped()) {
    publication.refusal = utf8(read.outcome().english());
    std::string source = entry_source(read.refusal(), entry_lines, input.path);
    // The most precise place wins: the source of the refused entry, else the detail left by
    // package_document, else just the input's path.
    publication.detail = !source.empty() ? source : !made.detail.empty() ? made.detail : utf8(input.path);
    return false;
  }
  // From here on the package is built from these entries and no longer from the input's text, so
  // anything the reader did not take from the input cannot reach the published file.
  const std::vector<Word_expansions::Package_entry_t>& entries = *read;
  package.name = name;
  package.file = name + ".json";
  package.document = served_document(entries);
  package.entries = entries.size();
  package.categories = categories_of(entries);
  package.link = link_prefix(*Url_handler::find_command(u"we_import")) + name;
  Util::Step_or<std::vector<Word_expansions::Package_entry_t>> served =
      Word_expansions::read_served_package(bytes_of(package.document));
  // A difference throws instead of filling in a refusal: the input itself was accepted, but its
  // written form would not carry the same entries. The caller then ends with exit_cannot_make, not
  // exit_refused.
  if (served.stopped() || !same_entries(entries, *served)) {
    throw Cannot_make(package.file + " would not give the entries of " + utf8(input.path));
  }
  return true;
}

std::string joined(const std::vector<std::string>& parts, const std::string& glue) {
  std::string text;
  // The glue depends on the text so far, not on the position, so empty parts at the start add no
  // glue.
  for (const std::string& part : parts) text += (text.empty() ? "" : glue) + part;
  return text;
}

std::string page_row(const Published_package& package) {
  std::vector<std::string> categories;
  // The bdi element isolates each name's writing direction, so that a right-to-left category does
  // not reorder its neighbours and the commas. The names are escaped here, before joining; the
  // joined text is markup and must not be escaped again.
  for (const std::string& category : package.categories)
    categories.push_back("<bdi>" + html_escape(category) + "</bdi>");
  return "<tr><td><a href=\"" + html_escape(package.file) + "\">" + html_escape(package.name) + "</a></td><td>" +
         std::to_string(package.entries) + "</td><td>" + joined(categories, ", ") + "</td><td><a href=\"" +
         html_escape(package.link) + "\">" + html_escape(package.link) + "</a></td></tr>\n";
}

std::string page(const Publication& publication) {
  std::string rows;
  for (const Published_package& package : publication.packages) rows += page_row(package);
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Wrenquill expansion packages</title>\n"
         "<style>table{border-collapse:collapse}th,td{border:1px solid #999;padding:4px 8px;text-align:left}"
         "</style>\n</head>\n<body>\n<h1>Wrenquill expansion packages</h1>\n"
         "<p>Click a package's link to add its expansions to Wrenquill. Wrenquill asks before it replaces "
         "expansions of yours that differ.</p>\n"
         "<p>The links fetch each package from Wrenquill's word-expansion server, whose address is set in "
         "Wrenquill, not in the link: they work where Wrenquill is configured with the base URL <code>" +
         html_escape(publication.base_url) + "</code>, the address this folder is served at.</p>\n" +
         "<table>\n<thead><tr><th>Package</th><th>Entries</th><th>Categories</th><th>Link</th></tr></thead>\n"
         "<tbody>\n" +
         rows + "</tbody>\n</table>\n</body>\n</html>\n";
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::error_code error;
  // An error is dropped here on purpose: if the folder really is missing, opening the file fails
  // and the check after close() reports it.
  std::filesystem::create_directories(path.parent_path(), error);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a disk that fills up at the last moment still
  // counts as a failure.
  file.close();
  if (!file) throw Cannot_make("cannot write " + utf8(path.u16string()));
}

}  // namespace

std::string served_document(const std::vector<Word_expansions::Package_entry_t>& entries) {
  Json package = Json::array();
  for (const Word_expansions::Package_entry_t& entry : entries) {
    Json object = Json::object();
    if (!entry.shortcut.empty()) object["shortcut"] = utf8(entry.shortcut);
    if (!entry.content.text.empty()) object["expansion"] = utf8(entry.content.text);
    if (!entry.content.rtf.empty()) object["rtf"] = entry.content.rtf;
    if (!entry.content.html.empty()) object["html"] = entry.content.html;
    // "?" stands for a missing name or category and is left out, which holds only as long as the
    // reader fills in "?" again; read_input's comparison of the entries would expose a change
    // there.
    if (entry.name != u"?") object["name"] = utf8(entry.name);
    if (entry.category != u"?") object["category"] = utf8(entry.category);
    object["type"] = Word_expansions::package_type_word(entry.type);
    package.push_back(std::move(object));
  }
  // dump() without an indent writes no spaces or line breaks, and it throws if a string, such as
  // the rtf or html taken over unconverted, is not valid UTF-8.
  return package.dump();
}

Publication publish_packages(const std::vector<Package_input>& inputs, const std::string& base_url,
                             const File_reader& read_file) {
  Publication publication;
  publication.base_url = checked_base_url(base_url, publication.warnings);
  std::set<std::string> names;
  for (const Package_input& input : inputs) {
    std::u16string name = name_of(input);
    // Checked before the name is used, since it goes unescaped into both the link and the file's
    // path.
    if (Util::Step usable = Word_expansions::check_package_name(name); usable.stopped()) {
      publication.refusal = utf8(usable.outcome().english());
      publication.detail = "the package name \"" + utf8(name) + "\" of " + utf8(input.path) +
                           " is not ASCII letters, digits, - _ . ~ in segments joined by /; give one with --name";
      return publication;
    }
    if (!names.insert(utf8(name)).second) throw Cannot_make("two inputs give the package name " + utf8(name));
    Published_package package;
    // The first refusal ends the run: later inputs are not read, and the returned Publication has
    // no page.
    if (!read_input(input, utf8(name), read_file, package, publication)) return publication;
    publication.packages.push_back(std::move(package));
  }
  publication.page = page(publication);
  return publication;
}

void write_publication(const Publication& publication, const std::u16string& folder) {
  std::filesystem::path root(folder);
  for (const Published_package& package : publication.packages) {
    // A name with segments, such as team/greetings, becomes a file in a subfolder, which
    // write_file creates.
    write_file(root / std::filesystem::path(Util::utf8_to_utf16(package.file)), package.document);
  }
  // Written last, so that the new page appears only after every package it links to is in place.
  // It cannot overwrite a package, whose file name ends in .json.
  write_file(root / "index.html", publication.page);
}

}  // namespace Link_maker
