// Word-expansion packages: JSON documents (also when served as ".xml") whose top level is an array
// of entry objects or a single entry object. Each entry carries a shortcut, the expanded text
// (plain, optionally RTF and HTML bytes), a display name, a category and a kind; the reader turns
// one entry into a Package_entry_t and import_package writes a whole document into a store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "expansion_storage/expansion_records.h"
#include "expansion_storage/expansion_storage_if.h"

struct Package_entry_t {
  std::u16string name;
  std::u16string shortcut;  // never empty
  Expansion_content_t content;
  std::u16string category;
  Expansion_type type = Expansion_type::auto_expansion;
};

// Reads one entry object. Member defaults: "shortcut" falls back to "shorthand", an empty shortcut
// is generated, "expansion" is empty, "name" and "category" are "?". Throws the JSON library's
// errors when the element is not an object, a present member has the wrong type (null included),
// a byte array holds anything but numbers and booleans, or "type" is missing.
Package_entry_t read_package_entry(const nlohmann::json& element);

// "<" followed by calendar_seconds * 100 + the process-wide counter, which then advances by one.
std::u16string generate_shortcut(std::int64_t calendar_seconds);

// Writes every entry of the document (array elements in order, or the document itself) with
// expansion id 0, so an existing shortcut is overwritten. Stops silently at the first entry that
// cannot be read or written; what was written before stays written. All writes share one
// transaction, ended on every path. True when at least one entry was written.
bool import_package(const nlohmann::json& document, Expansion_modification_if& store);

// Writes entries that were read ahead, in order, the same way: one transaction, id 0 each, true
// when at least one was written.
bool import_entries(const std::vector<Package_entry_t>& entries, Expansion_modification_if& store);
