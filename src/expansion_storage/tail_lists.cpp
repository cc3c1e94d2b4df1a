// The tail lists: sorted vectors with a count for each tail.
#include "expansion_storage/tail_lists.h"

#include <algorithm>

namespace {

template <typename Tails>
auto position(Tails& tails, std::u16string_view tail) {
  return std::lower_bound(tails.begin(), tails.end(), tail,
                          [](const std::u16string& a, std::u16string_view b) { return std::u16string_view(a) < b; });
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
  list->tails.emplace_back(tail);
  list->counts.push_back(count);
}

void Tail_lists::finish_loading() {
  sort(auto_expansion_);
  sort(word_match_);
  loaded_ = true;
}

// SQLite orders by the stored bytes and groups a tail apart for each stored type value: the
// binary searches need code-unit order and one place per tail.
void Tail_lists::sort(List& list) {
  std::vector<size_t> order(list.tails.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return list.tails[a] < list.tails[b]; });
  List sorted;
  sorted.tails.reserve(order.size());
  sorted.counts.reserve(order.size());
  for (size_t i : order) {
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
  if (--list->counts[static_cast<size_t>(place)] > 0) return;
  list->tails.erase(at);
  list->counts.erase(list->counts.begin() + place);
}

bool Tail_lists::has(Expansion_type type, std::u16string_view tail) const {
  const List& list = type == Expansion_type::auto_expansion ? auto_expansion_ : word_match_;
  return std::binary_search(list.tails.begin(), list.tails.end(), tail, [](const auto& a, const auto& b) {
    return std::u16string_view(a) < std::u16string_view(b);
  });
}

size_t Tail_lists::memory_bytes() const {
  size_t bytes = 0;
  for (const List* list : {&auto_expansion_, &word_match_}) {
    bytes += list->tails.capacity() * sizeof(std::u16string) + list->counts.capacity() * sizeof(std::uint32_t);
    for (const auto& tail : list->tails) bytes += tail.size() > 7 ? tail.capacity() * sizeof(char16_t) : 0;
  }
  return bytes;
}
