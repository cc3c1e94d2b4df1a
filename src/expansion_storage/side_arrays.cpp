// The side-array bookkeeping and its one compaction rule.
#include "expansion_storage/side_arrays.h"

#include <limits>

namespace Expansion_storage {

namespace {

// Measures all the texts before appending any, so a refused entry leaves the array as it was.
std::optional<std::uint32_t> append(std::u16string& units, std::initializer_list<std::u16string_view> texts) {
  size_t length = 0;
  for (std::u16string_view text : texts) length += text.size();
  // The end must fit in 32 bits too, not just the start: the suffix index stores it as the next
  // entry's start.
  if (units.size() + length > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  auto start = static_cast<std::uint32_t>(units.size());
  for (std::u16string_view text : texts) units.append(text);
  return start;
}

}  // namespace

std::optional<std::uint32_t> Side_array_units::load(std::initializer_list<std::u16string_view> texts) {
  std::optional<std::uint32_t> start = append(loaded_, texts);
  if (start) ++loaded_entries_;
  return start;
}

std::optional<std::uint32_t> Side_array_units::add(std::initializer_list<std::u16string_view> texts) {
  std::optional<std::uint32_t> start = append(added_, texts);
  if (start) ++added_entries_;
  return start;
}

bool Side_array_units::compaction_due() const {
  // An entry added and later removed counts on both sides. With 1600 entries loaded the limit is
  // 100 + 64, so the 165th change makes compaction due.
  return added_.size() + given_up_units_ > loaded_.size() / 16 + slack_units ||
         added_entries_ + given_up_entries_ > loaded_entries_ / 16 + slack_entries;
}

}  // namespace Expansion_storage
