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

void Shortcut_suffix_index::clear() { *this = Shortcut_suffix_index(); }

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

void Shortcut_suffix_index::build() { build_table(0); }

void Shortcut_suffix_index::build_table(size_t extra) {
  units_.shrink_to_fit();
  starts_.shrink_to_fit();
  live_ = loaded_count();
  // At most half the slots in use keeps the probe sequences short.
  slots_.assign(std::bit_ceil(std::max<size_t>(2 * (live_ + extra), 16)), 0);
  for (std::uint32_t index = 0; index < live_; ++index) place(index);
  loaded_ = true;
}

void Shortcut_suffix_index::place(std::uint32_t index) {
  const size_t mask = slots_.size() - 1;
  size_t slot = slot_hash(hash_backwards(shortcut(index))) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = index + 1;
}

size_t Shortcut_suffix_index::find_slot(std::u16string_view text) const {
  const size_t mask = slots_.size() - 1;
  size_t slot = slot_hash(hash_backwards(text)) & mask;
  while (slots_[slot] != 0 && shortcut(slots_[slot] - 1) != text) slot = (slot + 1) & mask;
  return slot;
}

// Linear probing without tombstones: the entries after the freed slot move back into it where
// their probe sequence passes it.
void Shortcut_suffix_index::erase_slot(size_t hole) {
  const size_t mask = slots_.size() - 1;
  for (size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    size_t home = slot_hash(hash_backwards(shortcut(slots_[next] - 1))) & mask;
    if (((next - home) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = 0;
}

void Shortcut_suffix_index::insert(std::u16string_view text) {
  if (!loaded_ || text.empty() || slots_[find_slot(text)] != 0) return;
  if (added_units_.size() + text.size() > UINT32_MAX) {
    complete_ = false;
    return;
  }
  if (2 * (live_ + 1) > slots_.size()) compact(1);
  if (added_starts_.empty()) added_starts_.push_back(0);
  if (!is_plain_utf16(text)) plain_ = false;
  added_units_.append(text);
  added_starts_.push_back(static_cast<std::uint32_t>(added_units_.size()));
  if (has_length_.size() <= text.size()) has_length_.resize(text.size() + 1);
  has_length_[text.size()] = true;
  place(static_cast<std::uint32_t>(loaded_count() + added_starts_.size() - 2));
  ++live_;
  if (added_units_.size() + removed_units_ > units_.size() / 16 + 256 ||
      added_starts_.size() > starts_.size() / 16 + 64) {
    compact(0);
  }
}

void Shortcut_suffix_index::remove(std::u16string_view text) {
  if (!loaded_ || text.empty()) return;
  size_t slot = find_slot(text);
  if (slots_[slot] == 0) return;
  erase_slot(slot);
  --live_;
  removed_units_ += text.size();
  if (added_units_.size() + removed_units_ > units_.size() / 16 + 256) compact(0);
}

void Shortcut_suffix_index::compact(size_t extra) {
  Shortcut_suffix_index fresh;
  fresh.complete_ = complete_;
  size_t units = 0;
  for (std::uint32_t slot : slots_) units += slot ? shortcut(slot - 1).size() : 0;
  fresh.units_.reserve(units);
  fresh.starts_.reserve(live_ + 1);
  for (std::uint32_t slot : slots_) {
    if (slot) fresh.add(shortcut(slot - 1));
  }
  fresh.build_table(extra);
  *this = std::move(fresh);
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
  return (units_.capacity() + added_units_.capacity()) * sizeof(char16_t) +
         (starts_.capacity() + added_starts_.capacity() + slots_.capacity()) * sizeof(std::uint32_t) +
         has_length_.capacity() / 8;
}
