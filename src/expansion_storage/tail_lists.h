// The last two characters of the auto-expansion and the word-match shortcuts, in two lists sorted
// by code units, so that typed text whose tail no shortcut of that kind has is answered by a binary
// search without touching the file. Each tail carries the number of expansions that have it, so
// that the store's own writes keep the lists exact in place: a tail goes with its last expansion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expansion_storage/expansion_records.h"

namespace Expansion_storage {

class Tail_lists {
 public:
  // Empties both lists; they are then not loaded until the next `finish_loading`.
  void clear();
  // Reading the file: the tails in any order (a tail may come more than once), then the sort.
  void append(std::int32_t type, std::u16string_view tail, std::uint32_t count);
  void finish_loading();
  bool loaded() const { return loaded_; }

  // `count` expansions more, or fewer, of this type have the tail. Types other than auto_expansion
  // and word_match and empty tails have no list.
  void add(std::int32_t type, std::u16string_view tail, std::uint32_t count = 1);
  void remove(std::int32_t type, std::u16string_view tail);
  bool has(Expansion_type type, std::u16string_view tail) const;

  size_t memory_bytes() const;
  bool same_as(const Tail_lists& other) const;
  // What is wrong with the lists, empty when nothing is: each strictly sorted, no empty tail, and
  // every tail counted for at least one expansion.
  std::string fault() const;

 private:
  struct List {
    std::vector<std::u16string> tails;  // sorted by code units
    std::vector<std::uint32_t> counts;  // expansions with the tail of the same place
  };
  List* list_of(std::int32_t type);
  static void sort(List& list);
  static std::string fault_of(const List& list);

  List auto_expansion_;
  List word_match_;
  // While loading: the counts of tails of one or two units, one key a type and tail, so that
  // reading one row per expansion costs a hash probe and no text of its own.
  std::unordered_map<std::uint64_t, std::uint32_t> short_tail_counts_;
  bool loaded_ = false;
};

}  // namespace Expansion_storage
