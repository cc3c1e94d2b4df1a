// The hash table of auto-expansion shortcuts. A shortcut is hashed from its last unit towards its
// first, so that one pass backwards over the typed text yields the hash of every suffix in turn.
#include "expansion_storage/shortcut_suffix_index.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint64_t hash_start = 0xcbf29ce484222325ull;

// FNV-1a, one code unit at a time.
inline std::uint64_t hash_unit(std::uint64_t hash, char16_t unit) { return (hash ^ unit) * 0x100000001b3ull; }

// Spreads FNV's weak low bits over the whole word before they select a slot.
inline std::uint64_t slot_hash(std::uint64_t hash) {
  hash ^= hash >> 31;
  hash *= 0xbf58476d1ce4e5b9ull;
  return hash ^ (hash >> 29);
}

std::uint64_t hash_backwards(std::u16string_view text) {
  std::uint64_t hash = hash_start;
  for (size_t i = text.size(); i-- > 0;) hash = hash_unit(hash, text[i]);
  return hash;
}

}  // namespace

bool is_plain_utf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit == 0 || is_low_surrogate(unit)) return false;
    if (is_high_surrogate(unit)) {
      if (i + 1 == text.size() || !is_low_surrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

void Shortcut_suffix_index::clear() {
  units_.clear();
  starts_.clear();
  slots_.clear();
  has_length_.clear();
  plain_ = true;
  complete_ = true;
  loaded_ = false;
}

void Shortcut_suffix_index::add(std::u16string_view shortcut) {
  if (shortcut.empty()) return;
  if (units_.size() + shortcut.size() > UINT32_MAX) {  // beyond the offsets' reach
    complete_ = false;
    return;
  }
  if (starts_.empty()) starts_.push_back(0);
  if (!is_plain_utf16(shortcut)) plain_ = false;
  units_.append(shortcut);
  starts_.push_back(static_cast<std::uint32_t>(units_.size()));
  if (has_length_.size() <= shortcut.size()) has_length_.resize(shortcut.size() + 1);
  has_length_[shortcut.size()] = true;
}

void Shortcut_suffix_index::build() {
  units_.shrink_to_fit();
  starts_.shrink_to_fit();
  // At most half the slots in use keeps the probe sequences short.
  slots_.assign(std::bit_ceil(std::max<size_t>(2 * size(), 16)), 0);
  const size_t mask = slots_.size() - 1;
  for (std::uint32_t index = 0; index < size(); ++index) {
    size_t slot = slot_hash(hash_backwards(shortcut(index))) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = index + 1;
  }
  loaded_ = true;
}

bool Shortcut_suffix_index::answers(std::u16string_view typed) const {
  return loaded_ && complete_ && plain_ && is_plain_utf16(typed);
}

size_t Shortcut_suffix_index::longest_suffix(std::u16string_view typed) const {
  // No shortcut of any length (the table may still have slots, e.g. when every row was unusable).
  if (slots_.empty() || has_length_.empty()) return 0;
  const size_t mask = slots_.size() - 1;
  const size_t longest = std::min(typed.size(), has_length_.size() - 1);
  size_t found = 0;
  std::uint64_t hash = hash_start;
  for (size_t length = 1; length <= longest; ++length) {
    const size_t start = typed.size() - length;
    hash = hash_unit(hash, typed[start]);
    if (!has_length_[length]) continue;
    // The lookup query matches shortcuts by their last two units: one of a single unit only ends
    // a text of a single unit.
    if (length == 1 && typed.size() != 1) continue;
    std::u16string_view suffix = typed.substr(start);
    for (size_t slot = slot_hash(hash) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      if (shortcut(slots_[slot] - 1) == suffix) {
        found = length;
        break;
      }
    }
  }
  return found;
}

size_t Shortcut_suffix_index::memory_bytes() const {
  return units_.capacity() * sizeof(char16_t) + starts_.capacity() * sizeof(std::uint32_t) +
         slots_.capacity() * sizeof(std::uint32_t) + has_length_.capacity() / 8;
}
