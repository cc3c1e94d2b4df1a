// The expansion store: one SQLite file of expansions, categories, their links, usage statistics
// and integer settings, shared with the main application (which reads and writes the same layout
// from its own process). Opening creates a new file or upgrades an older one and prepares the
// statements used while the user types. The lookups keep three structures in memory, each read
// whole at the first lookup that needs it: two sorted lists of the last two characters of every
// auto-expansion and word-match shortcut (so that most typed text is answered without the file),
// the auto-expansion shortcuts, and the rows the suggestions rank.
//
// What a command costs does not grow with the store: opening reads no table whole, and the store's
// own writes clean up only what they leave behind (a link without its expansion, a category
// without links). The structures, and when they are current, belong to the lookup cache
// (Lookup_cache), which the store tells of its writes and their ends.
//
// The constructor opens the file. It can raise std::invalid_argument when an old file carries a
// malformed legacy statistics key (see Database_converter_7_to_8); the connection is closed again
// before the error leaves, so the caller can turn it into a failed command. restore_backup can
// raise the same error when it reopens a restored file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "expansion_storage/expansion_storage_if.h"
#include "expansion_storage/lookup_cache.h"
#include "expansion_storage/shortcut_text.h"
#include "sql/statement.h"

namespace Expansion_storage {

class Expansion_storage_db final : public Expansion_modification_if {
 public:
  // Gives the default category name when the constructor's is empty: the caller's translation of
  // "Own expansions", asked only when the name is needed.
  using Category_name_source = std::function<const char16_t*()>;

  Expansion_storage_db(
      std::u16string database_path, std::u16string default_category_name,
      Category_name_source own_expansions_name = [] { return u"Own expansions"; });
  Expansion_storage_db(const Expansion_storage_db&) = delete;
  Expansion_storage_db& operator=(const Expansion_storage_db&) = delete;
  ~Expansion_storage_db() override;

  void set_input_context(std::uint32_t context) override;
  std::uint32_t find_entry(const char16_t* shortcut, size_t length) override;
  std::uint32_t find_word_match(std::int32_t context, const char16_t* word, size_t length,
                                std::uint32_t& matched_length) override;
  std::uint32_t find_auto_expansion(const char16_t* typed, size_t length, std::uint32_t& shortcut_length) override;
  std::vector<Suggestion_t> get_suggestions(const char16_t* term, size_t length, std::int32_t limit) override;
  Expansion_content_t get_replacement(std::uint32_t id) override;
  bool count_usage(std::uint32_t id, std::uint32_t shortcut_length, std::uint32_t expansion_length) override;
  bool get_statistics(Statistics_t& statistics) override;
  void reset_statistics() override;
  int create_backup(const std::u16string& directory) override;
  int restore_backup(const std::u16string& directory) override;
  bool begin_transaction() override;
  bool end_transaction() override;
  void roll_back_transaction() override;

  Written_entry_t write_expansion(std::uint32_t id, std::u16string_view name, std::u16string_view shortcut,
                                  const Expansion_content_t& content, Expansion_type type,
                                  std::u16string category_name) override;
  bool add_expansion_to_category(std::uint32_t expansion_id, std::uint32_t category_id) override;
  bool delete_expansion(std::uint32_t id) override;
  bool delete_category_by_name(std::u16string name) override;
  bool delete_category(std::uint32_t id) override;
  void look_up_expansion(std::uint32_t id, std::u16string& shortcut, Expansion_content_t& content, Expansion_type& type,
                         std::u16string& name) override;
  void search_expansions(std::vector<Expansion_entry_t>& entries, const std::u16string& term) override;
  void get_expansions(std::vector<Expansion_entry_t>& entries, std::int32_t limit) override;
  void get_categories(std::vector<Category_entry_t>& categories) override;
  void get_category_entry(std::uint32_t id, Category_entry_t& entry) override;
  void get_category_name(std::uint32_t id, std::u16string& name) override;
  void get_category_mappings(Category_mappings& mappings) override;
  void get_entry_mappings(Entry_mappings& mappings) override;
  bool is_category_enabled(std::uint32_t category_id) override;
  const char16_t* get_default_category_name() override;

  // Bytes held by the lookup structures in memory (tail lists, auto-expansion index, suggestion rows).
  size_t lookup_memory_bytes() const;
  // The cause of the store's last failure to open or to write (a fault of the machine or of another
  // program outranks one of the store's own), success when there was none.
  const Util::Status& failure() const { return failure_; }
  // What is wrong with the lookup structures and their bookkeeping, empty when nothing is (see
  // Lookup_cache::fault). For the tests.
  std::string lookup_cache_fault() { return lookup_cache_.fault(); }

 private:
  bool initialize();
  void open_and_prepare();
  void close();
  void create_tables();
  void transform_db(std::uint32_t version);
  bool write_to_meta(const char16_t* key, std::int32_t value);
  std::uint32_t find_auto_expansion_by_query(std::u16string_view typed, std::uint32_t& shortcut_length);
  void keep_one_link_per_expansion();
  void add_start_date_when_missing();

  bool begin_write();
  bool end_write();

  enum class Insert_result { inserted, shortcut_taken, failed };
  Written_entry_t write_rows(std::uint32_t id, std::u16string_view name, std::u16string_view shortcut,
                             const Expansion_content_t& content, Expansion_type type, std::u16string category_name);
  Insert_result insert_expansion(std::u16string_view name, std::u16string_view shortcut,
                                 const Expansion_content_t& content, Expansion_type type, std::int32_t hash);
  bool update_expansion(std::uint32_t id, std::u16string_view name, std::u16string_view shortcut,
                        const Expansion_content_t& content, Expansion_type type, std::int32_t hash);
  std::uint32_t write_category(std::u16string name);
  bool link_expansion(std::uint32_t expansion_id, std::uint32_t category_id);
  void note_categories_left(std::uint32_t expansion_id, std::uint32_t category_id);
  void remove_orphans_of_own_changes();
  void forget_category();
  void note_failure(const Util::Status& status);

  SQLite::Connection connection_;
  Util::Status failure_;
  std::u16string database_path_;
  std::u16string default_category_name_;
  Category_name_source own_expansions_name_;
  std::u16string current_category_name_;
  std::uint32_t current_category_id_ = 0;
  bool in_transaction_ = false;  // a write transaction is open (transaction_ holds it)
  std::optional<SQLite::Transaction> transaction_;
  // The transaction of one write outside an open one.
  std::optional<SQLite::Transaction> own_write_;
  // Files that began before categories existed lack the UNIQUE constraint on
  // category_links.expansion_id; there every link is replaced explicitly.
  bool links_unique_ = true;
  // The lookup structures; told of every write before it and of its commit or rollback.
  Lookup_cache lookup_cache_;
  // What the store's writes may have left behind: links of deleted expansions, categories that
  // lost a link. With their lengths when the open transaction began, for a rollback.
  std::vector<std::uint32_t> deleted_expansions_;
  std::vector<std::uint32_t> categories_left_;
  size_t deleted_expansions_at_begin_ = 0;
  size_t categories_left_at_begin_ = 0;

  SQLite::Statement look_up_statement_;
  SQLite::Statement replacement_statement_;
  SQLite::Statement find_entry_statement_;
  SQLite::Statement word_match_statement_;
  SQLite::Statement auto_expansion_statement_;
  SQLite::Statement delete_meta_statement_;
  SQLite::Statement insert_meta_statement_;
  SQLite::Statement insert_category_statement_;
  SQLite::Statement insert_expansion_statement_;
  SQLite::Statement update_expansion_statement_;
  SQLite::Statement link_category_statement_;
  // Reads the row of the auto-expansion shortcut that the in-memory index found.
  SQLite::Statement auto_expansion_row_statement_;
  // The targeted clean-up: the categories of an expansion's links, a deleted expansion's links and
  // their categories, a category without links.
  SQLite::Statement link_categories_statement_;
  SQLite::Statement orphan_link_categories_statement_;
  SQLite::Statement delete_orphan_links_statement_;
  SQLite::Statement delete_empty_category_statement_;
};

}  // namespace Expansion_storage
