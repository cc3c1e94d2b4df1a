// The store's read operations: the lookups made while the user types (answered in memory by the
// lookup cache's tail lists whenever no shortcut of that type ends like the typed text), the
// ranked suggestions, the listings and the category getters.
#include "expansion_storage/expansion_storage_db.h"

#include <algorithm>

#include "expansion_storage/sql_functions.h"
#include "trace/perf.h"
#include "trace/trace.h"

namespace Expansion_storage {

namespace {

// The length SQLite's length() and SUBSTR give the text: a surrogate pair is one character.
int character_count(std::u16string_view text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && is_low_surrogate(text[i]) && is_high_surrogate(text[i - 1])) continue;
    ++count;
  }
  return count;
}

// Reads the rows of a listing query (shortcut, expanded_text, name, rowid, type, hash_value).
// Rows without shortcut or text are skipped; a missing name reads "default". Returns the last code.
int read_entries(const SQLite::Statement& statement, std::vector<Expansion_entry_t>& entries) {
  int rc;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    if (SQLite::column_is_null(statement, 0) || SQLite::column_is_null(statement, 1)) continue;
    Expansion_entry_t entry;
    entry.shortcut = SQLite::column_text(statement, 0);
    entry.content.text = SQLite::column_text(statement, 1);
    entry.name = SQLite::column_is_null(statement, 2) ? u"default" : SQLite::column_text(statement, 2);
    entry.id = static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 3));
    entry.type = sqlite3_column_int(statement.get(), 4);
    entry.hash_value = sqlite3_column_int(statement.get(), 5);
    entries.push_back(std::move(entry));
  }
  return rc;
}

// The suggestion query as the store's callers know it: SQLite scores every row twice through
// match_score and sorts by the sum with the use count.
std::vector<Suggestion_t> suggestions_by_query(sqlite3* db, std::u16string_view term, std::int32_t limit) {
  std::vector<Suggestion_t> suggestions;
  SQLite::Statement statement = SQLite::prepare_statement(
      db,
      u"SELECT   rowid, name,   IFNULL(count, 1)+match_score(?2, name, expanded_text, shortcut) AS matches,   "
      u"expanded_text, shortcut FROM expansions LEFT join statistics ON (expansions.rowid=statistics.expansion_id) "
      u"WHERE match_score(?2, name, expanded_text, shortcut) >0 ORDER BY matches DESC LIMIT ?1");
  if (!statement) return suggestions;
  sqlite3_bind_int(statement.get(), 1, limit);
  SQLite::bind_string(statement, 2, term);
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (is_fast_write(SQLite::column_view(statement, 3))) continue;
    suggestions.push_back(make_suggestion(SQLite::column_view(statement, 1), SQLite::column_view(statement, 4),
                                          sqlite3_column_int64(statement.get(), 2),
                                          sqlite3_column_int64(statement.get(), 0)));
  }
  return suggestions;
}

}  // namespace

std::uint32_t Expansion_storage_db::find_word_match(std::int32_t, const char16_t* word, size_t length,
                                                    std::uint32_t& matched_length) {
  std::u16string_view text(word, length);
  if (!lookup_cache_.tail_lists().has(Expansion_type::word_match, tail_of(text))) return 0;
  SQLite::Reset_guard reset(word_match_statement_);
  if (!word_match_statement_ || !SQLite::bind_string(word_match_statement_, 1, text)) return 0;
  int rc = sqlite3_step(word_match_statement_.get());
  if (rc == SQLITE_ROW) {
    matched_length = static_cast<std::uint32_t>(length);
    return static_cast<std::uint32_t>(sqlite3_column_int(word_match_statement_.get(), 0));
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::find_word_match", sqlite3_errmsg(connection_.get()));
  }
  return 0;
}

std::uint32_t Expansion_storage_db::find_auto_expansion(const char16_t* typed, size_t length,
                                                        std::uint32_t& shortcut_length) {
  std::u16string_view text(typed, length);
  if (!lookup_cache_.tail_lists().has(Expansion_type::auto_expansion, tail_of(text))) return 0;
  // Inside a transaction the index would miss the shortcuts written since it began.
  if (in_transaction_) return find_auto_expansion_by_query(text, shortcut_length);
  const Shortcut_suffix_index& index = lookup_cache_.suffix_index();
  if (!index.answers(text)) return find_auto_expansion_by_query(text, shortcut_length);
  size_t found = index.longest_suffix(text);
  if (found == 0) return 0;

  std::u16string_view shortcut = text.substr(length - found);
  SQLite::Statement& statement = auto_expansion_row_statement_;
  SQLite::Reset_guard reset(statement);
  // The row must still be what the lookup query looks for: the database has the last word.
  bool bound = SQLite::bind_string(statement, 1, shortcut) && SQLite::bind_string(statement, 2, tail_of(text));
  int rc = bound ? sqlite3_step(statement.get()) : SQLITE_MISUSE;
  if (rc == SQLITE_ROW) {
    shortcut_length = static_cast<std::uint32_t>(character_count(shortcut));
    return static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0));
  }
  // Another process changed or removed the expansion since the index was read.
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return find_auto_expansion_by_query(text, shortcut_length);
  Trace::error("Expansion_storage_db::find_auto_expansion", sqlite3_errmsg(connection_.get()));
  return 0;
}

// The database's own answer: every auto-expansion shortcut with the typed text's tail that ends
// the text, the longest first.
std::uint32_t Expansion_storage_db::find_auto_expansion_by_query(std::u16string_view text,
                                                                 std::uint32_t& shortcut_length) {
  SQLite::Statement& statement = auto_expansion_statement_;
  SQLite::Reset_guard reset(statement);
  // SUBSTR counts characters: a typed surrogate pair must count once for the suffix to line up.
  bool bound = SQLite::bind_string(statement, 1, tail_of(text)) && SQLite::bind_string(statement, 2, text) &&
               sqlite3_bind_int(statement.get(), 3, character_count(text)) == SQLITE_OK;
  int rc = bound ? sqlite3_step(statement.get()) : SQLITE_MISUSE;
  if (rc == SQLITE_ROW) {
    shortcut_length = static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 1));
    return static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0));
  }
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::find_auto_expansion", sqlite3_errmsg(connection_.get()));
  }
  return 0;
}

Expansion_content_t Expansion_storage_db::get_replacement(std::uint32_t id) {
  Expansion_content_t result;
  SQLite::Reset_guard reset(replacement_statement_);
  int rc = sqlite3_bind_int(replacement_statement_.get(), 1, static_cast<int>(id));
  if (rc == SQLITE_OK) rc = sqlite3_step(replacement_statement_.get());
  if (rc == SQLITE_ROW) {
    result.text = SQLite::column_text(replacement_statement_, 0);
  } else if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::get_replacement", sqlite3_errmsg(connection_.get()));
  }
  return result;
}

void Expansion_storage_db::look_up_expansion(std::uint32_t id, std::u16string& shortcut, Expansion_content_t& content,
                                             Expansion_type& type, std::u16string& name) {
  content = Expansion_content_t();
  shortcut.clear();
  name.clear();
  SQLite::Statement& statement = look_up_statement_;
  SQLite::Reset_guard reset(statement);
  int rc = sqlite3_bind_int(statement.get(), 1, static_cast<int>(id));
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) {
    type = static_cast<Expansion_type>(sqlite3_column_int(statement.get(), 1));
    content.id = id;
    content.text = SQLite::column_text(statement, 2);
    shortcut = SQLite::column_text(statement, 0);
    name = SQLite::column_text(statement, 3);
  } else if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::look_up_expansion", sqlite3_errmsg(connection_.get()));
  }
}

std::vector<Suggestion_t> Expansion_storage_db::get_suggestions(const char16_t* term, size_t length,
                                                                std::int32_t limit) {
  std::u16string_view search_term(term, length);
  Trace::debug("Expansion_storage_db::get_suggestions", "search_term", search_term);
  Trace::Time_scope time_scope(u"Expansion_storage_db::get_suggestions");
  Trace::Perf_scope perf_scope(u"Expansion_storage_db::get_suggestions");
  // The rows in memory give the query's ranking without reading the file for every keystroke.
  if (const Suggestion_rows* rows = lookup_cache_.suggestion_rows()) return rows->rank(search_term, limit);
  return suggestions_by_query(connection_.get(), search_term, limit);
}

void Expansion_storage_db::get_expansions(std::vector<Expansion_entry_t>& entries, std::int32_t limit) {
  entries.clear();
  SQLite::Statement statement = SQLite::prepare_statement(
      connection_.get(), u"SELECT shortcut, expanded_text, name, rowid, type, hash_value FROM expansions LIMIT ?1;");
  int rc = sqlite3_bind_int(statement.get(), 1, limit);
  if (rc == SQLITE_OK) rc = read_entries(statement, entries);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::get_expansions", sqlite3_errmsg(connection_.get()));
  }
}

void Expansion_storage_db::search_expansions(std::vector<Expansion_entry_t>& entries, const std::u16string& term) {
  entries.clear();
  // The "%" in double quotes are string literals to SQLite.
  SQLite::Statement statement = SQLite::prepare_statement(
      connection_.get(),
      u"SELECT shortcut,expanded_text,name,rowid,type,hash_value FROM expansions WHERE    shortcut      LIKE \"%\" "
      u"|| ?1 || \"%\" OR name          LIKE \"%\" || ?1 || \"%\" OR expanded_text LIKE \"%\" || ?1 || \"%\";");
  if (!SQLite::bind_string(statement, 1, term)) return;
  read_entries(statement, entries);
}

void Expansion_storage_db::get_categories(std::vector<Category_entry_t>& categories) {
  categories.clear();
  SQLite::Statement statement =
      SQLite::prepare_statement(connection_.get(), u"SELECT rowid,category_name FROM categories;");
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    std::u16string name = SQLite::column_text(statement, 1);
    if (name.empty()) continue;
    categories.push_back({std::move(name), static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0)), 0});
  }
}

void Expansion_storage_db::get_category_entry(std::uint32_t id, Category_entry_t& entry) {
  SQLite::Statement statement =
      SQLite::prepare_statement(connection_.get(), u"SELECT rowid,category_name FROM categories WHERE rowid=?1;");
  int rc = sqlite3_bind_int(statement.get(), 1, static_cast<int>(id));
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) {
    entry.id = static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0));
    entry.flags = 0;
    entry.name = SQLite::column_text(statement, 1);
    current_category_name_ = entry.name;
    current_category_id_ = entry.id;
  } else if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::get_category_entry", "get_category_entry", sqlite3_errmsg(connection_.get()));
  }
}

void Expansion_storage_db::get_category_name(std::uint32_t id, std::u16string& name) {
  name.clear();
  SQLite::Statement statement =
      SQLite::prepare_statement(connection_.get(), u"SELECT category_name FROM categories WHERE rowid = ?1;");
  int rc = sqlite3_bind_int(statement.get(), 1, static_cast<int>(id));
  if (rc == SQLITE_OK) rc = sqlite3_step(statement.get());
  if (rc == SQLITE_ROW) {
    name = SQLite::column_text(statement, 0);
  } else if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    Trace::error("Expansion_storage_db::get_category_name", sqlite3_errmsg(connection_.get()));
  }
}

void Expansion_storage_db::get_category_mappings(Category_mappings& mappings) {
  mappings.clear();
  SQLite::Statement statement = SQLite::prepare_statement(
      connection_.get(), u"SELECT category_id,expansion_id FROM category_links ORDER BY expansion_id ASC;");
  if (!statement) {
    Trace::error("Expansion_storage_db::get_category_mappings",
                 "get_category_mappings: ", sqlite3_errmsg(connection_.get()));
    return;
  }
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    auto category = static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0));
    mappings[category].push_back(static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 1)));
  }
}

void Expansion_storage_db::get_entry_mappings(Entry_mappings& mappings) {
  mappings.clear();
  SQLite::Statement statement =
      SQLite::prepare_statement(connection_.get(), u"SELECT expansion_id, category_id FROM category_links;");
  if (!statement) {
    Trace::error("Expansion_storage_db::get_entry_mappings", sqlite3_errmsg(connection_.get()));
    return;
  }
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    auto expansion = static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0));
    mappings[expansion] = static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 1));
  }
}

}  // namespace Expansion_storage
