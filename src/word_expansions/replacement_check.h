// Which entries of a word-expansion package would replace expansions the user has, and the
// question that asks first. An entry is new when the store has no expansion with its shortcut,
// identical when the stored one has the same text and type, and replaces the stored one
// otherwise. New and identical entries import without a question.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "expansion_storage/expansion_storage_if.h"
#include "question/question.h"
#include "word_expansions/package_reader.h"

namespace Word_expansions {

enum class Entry_status { new_entry, identical, replaces };

struct Replaced_expansion_t {
  std::u16string shortcut;
  std::u16string old_text;
  std::u16string new_text;
  Expansion_storage::Expansion_type old_type = Expansion_storage::Expansion_type::auto_expansion;
  Expansion_storage::Expansion_type new_type = Expansion_storage::Expansion_type::auto_expansion;
};

struct Package_changes_t {
  std::vector<Entry_status> statuses;  // one per entry, in order
  std::vector<Replaced_expansion_t> replaced;
  size_t new_count = 0;
  size_t identical_count = 0;
  size_t identical_with_name_count = 0;  // identical entries whose display name is the stored one too
};

Package_changes_t classify_package_entries(const std::vector<Package_entry_t>& entries,
                                           Expansion_storage::Expansion_modification_if& store);

// Names the shortcuts replaced, with the first characters of the old and the new text.
Question::Question_t replacement_question(const Package_changes_t& changes);

// Asks when the entries would replace expansions the user has, as above, and tells whether the
// rest is worth writing: false when nothing is left after "keep", or when every entry is already
// stored as the package has it (text, type, name and category), so that writing changes nothing.
enum class Package_plan { write, unchanged, kept };
Package_plan plan_package_write(std::vector<Package_entry_t>& entries,
                                Expansion_storage::Expansion_modification_if& store);

enum class Package_write { written, unchanged, kept, not_written };
// plan_package_write, then write_package of the entries the user agreed to. not_written when the
// store refused the write (nothing of the package stays).
Package_write write_confirmed_package(std::vector<Package_entry_t>& entries,
                                      Expansion_storage::Expansion_modification_if& store);

}  // namespace Word_expansions
