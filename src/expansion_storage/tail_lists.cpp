// The tail lists: sorted vectors with a count for each tail.
#include "expansion_storage/tail_lists.h"

#include <algorithm>

namespace Expansion_storage {

namespace {

// Keeps, for two kinds of expansion, which tails occur and how many expansions have each, as two
// vectors matched by index. Loading goes through append, which gathers short tails in a hash map
// and puts longer ones unsorted into the lists, and ends with finish_loading, which empties the
// map into the lists and sorts them. From then on tails are found by binary search, so add and
// remove must keep them sorted and both vectors in step. The search here gives the first place not
// less than the tail, which is also where a new one belongs.
template <typename Tails>
auto position(Tails& tails, std::u16string_view tail) {
  return std::lower_bound(tails.begin(), tails.end(), tail,
                          [](const std::u16string& a, std::u16string_view b) { return std::u16string_view(a) < b; });
}

// A type (1 or 2) and a tail of one or two units in one key, and back.
std::uint64_t short_tail_key(std::int32_t type, std::u16string_view tail) {
  // The units take bits 0 to 31, the length bits 32 and 33, the type the bits from 34 up. Type 1
  // with "ab" gives 0x600620061: 1 << 34 and 2 << 32 make the 6, then come 0x62 and 0x61.
  std::uint64_t key = static_cast<std::uint64_t>(type) << 34 | static_cast<std::uint64_t>(tail.size()) << 32;
  for (size_t i = 0; i < tail.size(); ++i) key |= static_cast<std::uint64_t>(tail[i]) << (16 * i);
  return key;
}

std::int32_t type_of_key(std::uint64_t key) { return static_cast<std::int32_t>(key >> 34); }

std::u16string tail_of_key(std::uint64_t key) {
  // The mask drops the type bits above the length; without it type 1 would add 4 to the length.
  std::u16string tail(static_cast<size_t>(key >> 32 & 3), u'\0');
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<char16_t>(key >> (16 * i));
  return tail;
}

}  // namespace

void Tail_lists::clear() { *this = Tail_lists(); }

Tail_lists::List* Tail_lists::list_of(std::int32_t type) {
  if (type == static_cast<std::int32_t>(Expansion_type::auto_expansion)) return &auto_expansion_;
  if (type == static_cast<std::int32_t>(Expansion_type::word_match)) return &word_match_;
  return nullptr;
}

void Tail_lists::append(std::int32_t type, std::u16string_view tail, std::uint32_t count) {
  List* list = list_of(type);
  if (!list || tail.empty()) return;
  if (tail.size() <= 2) {
    short_tail_counts_[short_tail_key(type, tail)] += count;
    return;
  }
  list->tails.emplace_back(tail);
  list->counts.push_back(count);
}

void Tail_lists::finish_loading() {
  for (const auto& [key, count] : short_tail_counts_) {
    // Not null: append stores a key only after list_of has found a list for its type.
    List* list = list_of(type_of_key(key));
    list->tails.push_back(tail_of_key(key));
    list->counts.push_back(count);
  }
  short_tail_counts_ = {};
  sort(auto_expansion_);
  sort(word_match_);
  loaded_ = true;
}

// SQLite orders by the stored bytes and groups a tail apart for each stored type value: the
// binary searches need code-unit order and one place per tail.
void Tail_lists::sort(List& list) {
  // Places are sorted instead of tails, so that each count can follow its tail.
  std::vector<size_t> order(list.tails.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return list.tails[a] < list.tails[b]; });
  List sorted;
  sorted.tails.reserve(order.size());
  sorted.counts.reserve(order.size());
  for (size_t i : order) {
    // Equal tails are neighbours by now and merge: "ng" 2, "ed" 5, "ng" 1 become "ed" 5, "ng" 3.
    if (!sorted.tails.empty() && sorted.tails.back() == list.tails[i]) {
      sorted.counts.back() += list.counts[i];
      continue;
    }
    sorted.tails.push_back(std::move(list.tails[i]));
    sorted.counts.push_back(list.counts[i]);
  }
  sorted.tails.shrink_to_fit();
  sorted.counts.shrink_to_fit();
  list = std::move(sorted);
}

void Tail_lists::add(std::int32_t type, std::u16string_view tail, std::uint32_t count) {
  List* list = list_of(type);
  if (!list || tail.empty()) return;
  auto at = position(list->tails, tail);
  // Taken before the insertion below, which invalidates the iterator; the count goes in at the
  // same place.
  auto place = static_cast<size_t>(at - list->tails.begin());
  if (at != list->tails.end() && *at == tail) {
    list->counts[place] += count;
    return;
  }
  list->tails.insert(at, std::u16string(tail));
  list->counts.insert(list->counts.begin() + static_cast<std::ptrdiff_t>(place), count);
}

void Tail_lists::remove(std::int32_t type, std::u16string_view tail) {
  List* list = list_of(type);
  if (!list || tail.empty()) return;
  auto at = position(list->tails, tail);
  if (at == list->tails.end() || *at != tail) return;
  auto place = static_cast<std::ptrdiff_t>(at - list->tails.begin());
  // One expansion fewer; at zero the tail and its count both go, since fault_of rejects a count of
  // 0.
  if (--list->counts[static_cast<size_t>(place)] > 0) return;
  list->tails.erase(at);
  list->counts.erase(list->counts.begin() + place);
}

bool Tail_lists::has(Expansion_type type, std::u16string_view tail) const {
  // Every type but auto_expansion is looked up among the word matches. Lists not yet loaded are
  // empty after clear, so check loaded() before relying on false.
  const List& list = type == Expansion_type::auto_expansion ? auto_expansion_ : word_match_;
  return std::binary_search(list.tails.begin(), list.tails.end(), tail, [](const auto& a, const auto& b) {
    return std::u16string_view(a) < std::u16string_view(b);
  });
}

bool Tail_lists::same_as(const Tail_lists& other) const {
  return loaded_ == other.loaded_ && auto_expansion_.tails == other.auto_expansion_.tails &&
         auto_expansion_.counts == other.auto_expansion_.counts && word_match_.tails == other.word_match_.tails &&
         word_match_.counts == other.word_match_.counts;
}

std::string Tail_lists::fault() const {
  if (!short_tail_counts_.empty()) return "tails counted but not yet in the lists";
  for (const List* list : {&auto_expansion_, &word_match_}) {
    if (!loaded_ && !list->tails.empty()) return "tail lists not loaded but holding tails";
    std::string fault = fault_of(*list);
    if (!fault.empty()) return fault;
  }
  return "";
}

std::string Tail_lists::fault_of(const List& list) {
  // Checked first, because the loop reads both vectors with one index.
  if (list.tails.size() != list.counts.size()) return "a tail list's tails and counts differ in number";
  for (size_t i = 0; i < list.tails.size(); ++i) {
    if (list.tails[i].empty()) return "an empty tail in a tail list";
    if (list.counts[i] == 0) return "a tail that no expansion has";
    // Strictly less, so a repeated tail is reported too.
    if (i > 0 && !(list.tails[i - 1] < list.tails[i])) return "a tail list out of order";
  }
  return "";
}

size_t Tail_lists::memory_bytes() const {
  size_t bytes = 0;
  for (const List* list : {&auto_expansion_, &word_match_}) {
    bytes += list->tails.capacity() * sizeof(std::u16string) + list->counts.capacity() * sizeof(std::uint32_t);
    // Up to 7 units count as held inside the string object, which sizeof has covered already.
    for (const auto& tail : list->tails) bytes += tail.size() > 7 ? tail.capacity() * sizeof(char16_t) : 0;
  }
  return bytes;
}

}  // namespace Expansion_storage
