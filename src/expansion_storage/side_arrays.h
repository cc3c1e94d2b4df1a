// The texts of a lookup structure that changes in place after it was read. The units read at
// loading sit in one array of exactly their size; the units of entries added since sit in a side
// array, so that a change never copies what was read. Units that no entry points to any more stay
// until the structure compacts itself, and one rule says when for every structure: once the side
// array and the units given up pass a sixteenth of the units read, or the entries added and given
// up pass a sixteenth of the entries read (each with a little slack, so that small structures do
// not compact at every change). Offsets are 32-bit: a text that would not fit is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace Expansion_storage {

class Side_array_units {
 public:
  // While loading: the text's start in the loaded array. An entry of several texts keeps them as
  // one run.
  std::optional<std::uint32_t> load(std::initializer_list<std::u16string_view> texts);
  // Gives back what growing the loaded array left spare.
  void finish_loading() { loaded_.shrink_to_fit(); }
  void reserve_loaded(size_t units) { loaded_.reserve(units); }
  // After loading: the text's start in the side array.
  std::optional<std::uint32_t> add(std::initializer_list<std::u16string_view> texts);
  // An entry of `units` units is gone (removed, or replaced by one added since).
  void give_up(size_t units) {
    given_up_units_ += units;
    ++given_up_entries_;
  }

  std::u16string_view view(bool added, std::uint32_t start, std::uint32_t length) const {
    return std::u16string_view(added ? added_ : loaded_).substr(start, length);
  }
  const char16_t* units(bool added) const { return (added ? added_ : loaded_).data(); }

  bool compaction_due() const;
  size_t memory_bytes() const { return (loaded_.capacity() + added_.capacity()) * sizeof(char16_t); }

  // For the invariant checks of the structures.
  size_t loaded_units() const { return loaded_.size(); }
  size_t added_units() const { return added_.size(); }

 private:
  static constexpr size_t slack_units = 4096;
  static constexpr size_t slack_entries = 64;

  std::u16string loaded_;
  std::u16string added_;
  size_t loaded_entries_ = 0;
  size_t added_entries_ = 0;
  size_t given_up_units_ = 0;
  size_t given_up_entries_ = 0;
};

}  // namespace Expansion_storage
