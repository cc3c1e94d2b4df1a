// Publishing word-expansion packages for any web server: each input (a table or a JSON package)
// becomes "<name>.json" in a folder, in the compact form the handler's streaming reader reads
// fastest and checked by that reader, together with "index.html", a plain page (no script) that
// lists each package with its "wrenquill://we_import/<name>" link. The same inputs always give the
// same bytes, so a published folder can be compared and synced as it is.
#pragma once

#include <string>
#include <vector>

#include "link_maker/link_maker.h"
#include "word_expansions/package_reader.h"

namespace Link_maker {

struct Package_input {
  std::u16string path;
  std::u16string name;  // the package name; empty: the file's name without its extension
};

struct Published_package {
  std::string name;
  std::string file;                     // "<name>.json", relative to the folder
  std::string document;                 // the file's bytes
  size_t entries = 0;
  std::vector<std::string> categories;  // in the order they first appear
  std::string link;                     // "wrenquill://we_import/<name>"
};

// What a publication writes: each package and the page, or the reason the handler would refuse
// one of the packages (then nothing is written).
struct Publication {
  std::vector<Published_package> packages;
  std::string page;
  std::string base_url;  // where the folder must be served: the handler appends "<name>.json"
  std::vector<std::string> warnings;
  std::string refusal;
  std::string detail;
  bool refused() const { return !refusal.empty(); }
};

// The package's entries as a compact JSON array, members sorted and defaults left out.
std::string served_document(const std::vector<Word_expansions::Package_entry_t>& entries);

// Reads and checks every input; base_url is the one given, or empty for this machine's handler's.
// Throws Cannot_make for an input that cannot be read, a name given twice, or an unusable base URL.
Publication publish_packages(const std::vector<Package_input>& inputs, const std::string& base_url,
                             const File_reader& read_file = read_whole_file);

// Writes the packages and "index.html" into the folder (created when missing). Throws Cannot_make
// naming the file that could not be written.
void write_publication(const Publication& publication, const std::u16string& folder);

}  // namespace Link_maker
