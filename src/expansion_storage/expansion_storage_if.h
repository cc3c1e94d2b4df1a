// The expansion store's interfaces. The base interface holds what the typing-time code needs
// (lookups, usage counting, backups, transactions); the modification interface adds writing,
// deletion, listings and categories. The order of the virtual operations is part of the contract
// with the main application, which shares these tables of operations: do not reorder them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "expansion_storage/expansion_records.h"

namespace Expansion_storage {

class Expansion_storage_if {
 public:
  virtual ~Expansion_storage_if() = default;

  // Tells the store in which input context (for example the application typed into) lookups run.
  // A store without per-context expansions ignores it.
  virtual void set_input_context(std::uint32_t context) = 0;
  // Exact (binary) shortcut lookup: the expansion id, 0 when none.
  virtual std::uint32_t find_entry(const char16_t* shortcut, size_t length) = 0;
  // A whole typed word that is the shortcut of a word-match expansion; sets matched_length.
  virtual std::uint32_t find_word_match(std::int32_t context, const char16_t* word, size_t length,
                                        std::uint32_t& matched_length) = 0;
  // Typed text that ends with the shortcut of an auto expansion (longest first); sets
  // shortcut_length to the shortcut's length in characters.
  virtual std::uint32_t find_auto_expansion(const char16_t* typed, size_t length, std::uint32_t& shortcut_length) = 0;
  virtual std::vector<Suggestion_t> get_suggestions(const char16_t* term, size_t length, std::int32_t limit) = 0;
  virtual Expansion_content_t get_replacement(std::uint32_t id) = 0;
  virtual bool count_usage(std::uint32_t id, std::uint32_t shortcut_length, std::uint32_t expansion_length) = 0;
  virtual bool get_statistics(Statistics_t& statistics) = 0;
  virtual void reset_statistics() = 0;
  // 0 copied, 1 copy failed, 2 the store has no path.
  virtual int create_backup(const std::u16string& directory) = 0;
  virtual int restore_backup(const std::u16string& directory) = 0;
  // A write transaction: begin takes the file's write lock (false when it cannot, or when one is
  // open already); end commits and tells whether the changes reached the file (a failed commit is
  // rolled back); roll_back gives the changes up.
  virtual bool begin_transaction() = 0;
  virtual bool end_transaction() = 0;
  virtual void roll_back_transaction() = 0;
};

class Expansion_modification_if : public Expansion_storage_if {
 public:
  // id 0 inserts, or overwrites the expansion that already has the shortcut.
  virtual Written_entry_t write_expansion(std::uint32_t id, std::u16string_view name, std::u16string_view shortcut,
                                          const Expansion_content_t& content, Expansion_type type,
                                          std::u16string category_name) = 0;
  virtual bool add_expansion_to_category(std::uint32_t expansion_id, std::uint32_t category_id) = 0;
  virtual bool delete_expansion(std::uint32_t id) = 0;
  virtual bool delete_category_by_name(std::u16string name) = 0;
  virtual bool delete_category(std::uint32_t id) = 0;
  virtual void look_up_expansion(std::uint32_t id, std::u16string& shortcut, Expansion_content_t& content,
                                 Expansion_type& type, std::u16string& name) = 0;
  virtual void search_expansions(std::vector<Expansion_entry_t>& entries, const std::u16string& term) = 0;
  virtual void get_expansions(std::vector<Expansion_entry_t>& entries, std::int32_t limit) = 0;
  virtual void get_categories(std::vector<Category_entry_t>& categories) = 0;
  virtual void get_category_entry(std::uint32_t id, Category_entry_t& entry) = 0;
  virtual void get_category_name(std::uint32_t id, std::u16string& name) = 0;
  virtual void get_category_mappings(Category_mappings& mappings) = 0;
  virtual void get_entry_mappings(Entry_mappings& mappings) = 0;
  // Whether the expansions of a category take part in lookups; a store that cannot switch
  // categories off answers true.
  virtual bool is_category_enabled(std::uint32_t category_id) = 0;
  // Zero-terminated; valid while the store and the text provider live.
  virtual const char16_t* get_default_category_name() = 0;
};

}  // namespace Expansion_storage
