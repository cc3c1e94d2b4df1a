// Which entries of a word-expansion package would replace expansions the user has, and the
// question that asks first. An entry is new when the store has no expansion with its shortcut,
// identical when the stored one has the same text and type, and replaces the stored one
// otherwise. New and identical entries import without a question.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "expansion_storage/expansion_storage_if.h"
#include "url_handler/question.h"
#include "word_expansions/package_reader.h"

enum class Entry_status { new_entry, identical, replaces };

struct Replaced_expansion_t {
  std::u16string shortcut;
  std::u16string old_text;
  std::u16string new_text;
  Expansion_type old_type = Expansion_type::auto_expansion;
  Expansion_type new_type = Expansion_type::auto_expansion;
};

struct Package_changes_t {
  std::vector<Entry_status> statuses;  // one per entry, in order
  std::vector<Replaced_expansion_t> replaced;
  size_t new_count = 0;
  size_t identical_count = 0;
};

Package_changes_t classify_package_entries(const std::vector<Package_entry_t>& entries,
                                           Expansion_modification_if& store);

// Names the shortcuts replaced, with the first characters of the old and the new text.
Question_t replacement_question(const Package_changes_t& changes);

// Asks when the document would replace expansions the user has. Nothing when it replaces nothing or
// the user said to go ahead: the whole document is to be imported. Otherwise an array of only its
// new entries (the members the reader takes), so what the user has stays as it is. Entries after
// the first one that cannot be read are left out, as the import stops there.
std::optional<nlohmann::json> package_without_replacements(const nlohmann::json& document,
                                                           Expansion_modification_if& store);

// import_package of the document, or of only its new entries when the user keeps what they have.
bool import_confirmed_package(const nlohmann::json& document, Expansion_modification_if& store);
