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
// live in small side arrays, so the arrays read at loading keep their exact size, and the whole
// index is compacted again once the side arrays and the units of removed shortcuts reach a
// sixteenth of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  std::uint32_t loaded_count() const { return starts_.empty() ? 0 : static_cast<std::uint32_t>(starts_.size() - 1); }
  // Indexes below loaded_count() are in the loaded arrays, the others in the side arrays.
  std::u16string_view shortcut(std::uint32_t index) const {
    if (index < loaded_count()) {
      return std::u16string_view(units_).substr(starts_[index], starts_[index + 1] - starts_[index]);
    }
    index -= loaded_count();
    return std::u16string_view(added_units_)
        .substr(added_starts_[index], added_starts_[index + 1] - added_starts_[index]);
  }
  // The slot holding the shortcut, or the free slot where its probe sequence ends.
  size_t find_slot(std::u16string_view shortcut) const;
  void place(std::uint32_t index);
  void erase_slot(size_t slot);
  // Sizes the table for the loaded shortcuts and `extra` more, and fills it.
  void build_table(size_t extra);
  // Builds the index again from the shortcuts it holds, with room for `extra` more.
  void compact(size_t extra);

  std::u16string units_;               // every loaded shortcut, one after the other
  std::vector<std::uint32_t> starts_;  // where each begins, and the end of the last
  std::u16string added_units_;         // shortcuts inserted since, the same way
  std::vector<std::uint32_t> added_starts_;
  std::vector<std::uint32_t> slots_;  // open addressing: shortcut index + 1, 0 when free
  std::vector<bool> has_length_;      // has_length_[n]: some shortcut has (or had) n code units
  size_t live_ = 0;                   // shortcuts in the table
  size_t removed_units_ = 0;          // units of shortcuts no longer in the table
  bool plain_ = true;                 // no shortcut holds (or held) a NUL or a lone surrogate
  bool complete_ = true;
  bool loaded_ = false;
};

inline bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Whether the text is well-formed UTF-16 without a NUL: SQLite then counts characters as UTF-16
// does (its conversions pair any surrogate with the next unit and stop counting at a NUL).
bool is_plain_utf16(std::u16string_view text);
