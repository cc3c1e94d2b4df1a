// The hash table of auto-expansion shortcuts. A shortcut is hashed from its last unit towards its
// first, so that one pass backwards over the typed text yields the hash of every suffix in turn.
#include "expansion_storage/shortcut_suffix_index.h"

#include <algorithm>
#include <bit>

namespace Expansion_storage {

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

void Shortcut_suffix_index::clear() { *this = Shortcut_suffix_index(); }

void Shortcut_suffix_index::add(std::u16string_view shortcut) {
  if (shortcut.empty()) return;
  if (!text_.load({shortcut})) {  // beyond the offsets' reach
    complete_ = false;
    return;
  }
  if (starts_.empty()) starts_.push_back(0);
  starts_.push_back(static_cast<std::uint32_t>(text_.loaded_units()));
  note_units(shortcut);
}

void Shortcut_suffix_index::note_units(std::u16string_view shortcut) {
  if (!is_plain_utf16(shortcut)) plain_ = false;
  if (has_length_.size() <= shortcut.size()) has_length_.resize(shortcut.size() + 1);
  has_length_[shortcut.size()] = true;
}

void Shortcut_suffix_index::build() { build_table(0); }

void Shortcut_suffix_index::build_table(size_t extra) {
  text_.finish_loading();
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
  if (2 * (live_ + 1) > slots_.size()) compact(1);
  if (!text_.add({text})) {  // beyond the offsets' reach
    complete_ = false;
    return;
  }
  if (added_starts_.empty()) added_starts_.push_back(0);
  added_starts_.push_back(static_cast<std::uint32_t>(text_.added_units()));
  note_units(text);
  place(static_cast<std::uint32_t>(loaded_count() + added_starts_.size() - 2));
  ++live_;
  if (text_.compaction_due()) compact(0);
}

void Shortcut_suffix_index::remove(std::u16string_view text) {
  if (!loaded_ || text.empty()) return;
  size_t slot = find_slot(text);
  if (slots_[slot] == 0) return;
  erase_slot(slot);
  --live_;
  text_.give_up(text.size());
  if (text_.compaction_due()) compact(0);
}

void Shortcut_suffix_index::compact(size_t extra) {
  Shortcut_suffix_index fresh;
  fresh.complete_ = complete_;
  size_t units = 0;
  for (std::uint32_t slot : slots_) units += slot ? shortcut(slot - 1).size() : 0;
  fresh.text_.reserve_loaded(units);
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
  return text_.memory_bytes() +
         (starts_.capacity() + added_starts_.capacity() + slots_.capacity()) * sizeof(std::uint32_t) +
         has_length_.capacity() / 8;
}

// Every held shortcut is found from its home slot, the table is at most half full, the lengths
// and the plainness cover every held shortcut, and the side arrays were compacted when due.
std::string Shortcut_suffix_index::fault() const {
  if (!loaded_) return live_ == 0 && slots_.empty() ? "" : "index not loaded but holds shortcuts";
  size_t held = 0;
  for (size_t slot = 0; slot < slots_.size(); ++slot) {
    if (slots_[slot] == 0) continue;
    ++held;
    if (slots_[slot] - 1 >= loaded_count() + (added_starts_.empty() ? 0 : added_starts_.size() - 1))
      return "slot points past the shortcuts";
    std::u16string_view text = shortcut(slots_[slot] - 1);
    if (text.empty()) return "an empty shortcut is held";
    if (find_slot(text) != slot) return "a shortcut is not found from its home slot";
    if (text.size() >= has_length_.size() || !has_length_[text.size()]) return "a shortcut's length is not marked";
    if (plain_ && !is_plain_utf16(text)) return "a shortcut that is not plain UTF-16 in a plain index";
  }
  if (held != live_) return "count of held shortcuts is wrong";
  if (2 * live_ > slots_.size()) return "table more than half full";
  if (text_.compaction_due()) return "side arrays past the compaction rule";
  return "";
}

}  // namespace Expansion_storage
