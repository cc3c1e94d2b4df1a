// The auto-expansion shortcuts in memory, beside the tail lists: finds the longest shortcut that
// ends a typed text by probing a hash table once per shortcut length, instead of reading every
// shortcut with the same last two characters from the database while the user types.
//
// Suffixes are compared as SQLite compares them in the store's lookup query: by whole characters,
// with the query's tail rule (a one-unit shortcut ends only a one-unit text). Texts where SQLite's
// character counting differs from UTF-16's (a NUL or a lone surrogate, in a shortcut or in the
// typed text) are not answered here; `answers` tells. In well-formed texts a suffix that begins
// inside a surrogate pair starts with a lone low surrogate, so it equals no stored shortcut.
//
// Once built, the index follows single changes in place (`insert`, `remove`): shortcuts added then
// live in side arrays (Side_array_units), so the arrays read at loading keep their exact size, and
// the whole index is built again from the shortcuts it holds when the side arrays' rule says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expansion_storage/shortcut_text.h"
#include "expansion_storage/side_arrays.h"

namespace Expansion_storage {

class Shortcut_suffix_index {
 public:
  // Empties the index; it is then not loaded until the next `build`.
  void clear();
  // Adds one shortcut while loading; call `build` after the last.
  void add(std::u16string_view shortcut);
  void build();
  bool loaded() const { return loaded_; }
  // The shortcuts could not all be read: the index answers nothing until it is cleared.
  void mark_incomplete() { complete_ = false; }

  // A loaded index gains or loses one shortcut (a shortcut is held once; removing one that is not
  // held does nothing).
  void insert(std::u16string_view shortcut);
  void remove(std::u16string_view shortcut);

  // Whether `longest_suffix` gives the database's answer for this typed text.
  bool answers(std::u16string_view typed) const;
  // The length in code units of the longest stored shortcut that ends the typed text, 0 when none.
  size_t longest_suffix(std::u16string_view typed) const;

  size_t size() const { return live_; }
  // Bytes held by the index (its arrays' capacities).
  size_t memory_bytes() const;
  // Calls `visit` with every shortcut held, in no particular order.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (std::uint32_t slot : slots_) {
      if (slot) visit(shortcut(slot - 1));
    }
  }
  // What is wrong with the index's own bookkeeping, empty when nothing is.
  std::string fault() const;

 private:
  std::uint32_t loaded_count() const { return starts_.empty() ? 0 : static_cast<std::uint32_t>(starts_.size() - 1); }
  // Indexes below loaded_count() are in the loaded arrays, the others in the side arrays.
  std::u16string_view shortcut(std::uint32_t index) const {
    bool added = index >= loaded_count();
    const std::vector<std::uint32_t>& starts = added ? added_starts_ : starts_;
    if (added) index -= loaded_count();
    return text_.view(added, starts[index], starts[index + 1] - starts[index]);
  }
  // The slot holding the shortcut, or the free slot where its probe sequence ends.
  size_t find_slot(std::u16string_view shortcut) const;
  // Notes what the lookups must know of every shortcut held: its length and its plainness.
  void note_units(std::u16string_view shortcut);
  void place(std::uint32_t index);
  void erase_slot(size_t slot);
  // Sizes the table for the loaded shortcuts and `extra` more, and fills it.
  void build_table(size_t extra);
  // Builds the index again from the shortcuts it holds, with room for `extra` more.
  void compact(size_t extra);

  // Every shortcut one after the other: those loaded, then those inserted since in the side array.
  Side_array_units text_;
  std::vector<std::uint32_t> starts_;  // where each loaded one begins, and the end of the last
  std::vector<std::uint32_t> added_starts_;  // the same for the inserted ones
  std::vector<std::uint32_t> slots_;  // open addressing: shortcut index + 1, 0 when free
  std::vector<bool> has_length_;      // has_length_[n]: some shortcut has (or had) n code units
  size_t live_ = 0;                   // shortcuts in the table
  bool plain_ = true;                 // no shortcut holds (or held) a NUL or a lone surrogate
  bool complete_ = true;
  bool loaded_ = false;
};

}  // namespace Expansion_storage
