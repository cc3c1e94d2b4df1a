// Word-expansion packages: JSON documents (also when served as ".xml") whose top level is an array
// of entry objects or a single entry object. Each entry carries a shortcut, the expanded text
// (plain, optionally RTF and HTML bytes), a display name, a category and a kind; the reader turns
// one entry into a Package_entry_t and import_package writes a whole document into a store: every
// entry is read and checked first, then all are written in one transaction, so a package lands
// whole or not at all.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "expansion_storage/expansion_records.h"
#include "expansion_storage/expansion_storage_if.h"
#include "util/outcome.h"
#include "util/step.h"

namespace Word_expansions {

struct Package_entry_t {
  std::u16string name;
  std::u16string shortcut;  // empty when the package gives none: one is generated at writing time
  Expansion_storage::Expansion_content_t content;
  std::u16string category;
  Expansion_storage::Expansion_type type = Expansion_storage::Expansion_type::auto_expansion;
};

// Reads one entry object. Member defaults: "shortcut" falls back to "shorthand" (an empty result
// is left for write_package to generate), "expansion" is empty, "name" and "category" are "?". Throws the JSON
// library's errors when the element is not an object, a present member has the wrong type (null included), a byte array
// holds anything but numbers and booleans, or "type" is missing.
Package_entry_t read_package_entry(const nlohmann::json& element);

// The word a package gives an entry's type ("key", "delimiter" or "auto"): what the reader reads
// back to the same type.
const char* package_type_word(Expansion_storage::Expansion_type type);

// "<" followed by calendar_seconds * 100 + the process-wide counter, which then advances by one.
std::u16string generate_shortcut(std::int64_t calendar_seconds);

// Writes the entries with expansion id 0 (an existing shortcut is overwritten) in one write
// transaction of the store. An entry without a shortcut gets a generated one that the store does
// not hold yet, chosen while the write lock is held, so that concurrent imports cannot pick the
// same one. True only when every entry was written and the commit succeeded; otherwise nothing of
// the package stays. An empty list writes nothing and gives false.
bool write_package(std::vector<Package_entry_t>& entries, Expansion_storage::Expansion_modification_if& store);

// Raised for the first entry of a package that cannot be read; entries count from 1.
class Malformed_entry : public std::runtime_error {
 public:
  Malformed_entry(size_t number, const std::string& cause) : std::runtime_error(cause), number_(number) {}
  size_t number() const { return number_; }

 private:
  size_t number_;
};

// Reads every entry of the document (array elements in order, or the document itself). False, with
// no entries and an ERR line, when any entry is malformed; then *malformed_number, when given,
// holds that entry's number (from 1).
bool read_package(const nlohmann::json& document, std::vector<Package_entry_t>& entries,
                  size_t* malformed_number = nullptr);

// The package carried in a "we/new" link: base64 (read through the ANSI code page, as the command
// line is) of a JSON document. Goes on with every entry read; otherwise stops with the reason the
// link fails: damaged base64 or JSON, the number of the first malformed entry, or a package without
// entries. The handler and the link maker read links with it.
Util::Step_or<std::vector<Package_entry_t>> read_link_package(std::u16string_view encoded_package);

// read_package, then write_package: a malformed entry anywhere means nothing is written.
bool import_package(const nlohmann::json& document, Expansion_storage::Expansion_modification_if& store);

}  // namespace Word_expansions
