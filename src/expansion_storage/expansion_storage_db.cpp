// Opening and closing the expansion store: creation of a new file, the upgrade of older ones,
// the cached statements, the meta settings and the statement helpers that the store's operations
// share. Opening reads no table whole: the whole-file clean-up of orphaned
// links and empty categories runs only after an upgrade (or on a file that may hold several links
// per expansion), and the lookup structures are read when a lookup first needs them.
#include "expansion_storage/expansion_storage_db.h"

#include <algorithm>
#include <string>

#include "expansion_storage/converters.h"
#include "expansion_storage/sql_functions.h"
#include "expansion_storage/store_sql.h"
#include "trace/trace.h"

namespace Expansion_storage {

namespace {

SQLite::Statement prepare(sqlite3* connection, const char16_t* sql) {
  return SQLite::prepare_statement(connection, std::u16string_view(sql));
}

}  // namespace

Expansion_storage_db::Expansion_storage_db(std::u16string database_path, std::u16string default_category_name,
                                           Category_name_source own_expansions_name)
    : database_path_(std::move(database_path)),
      default_category_name_(std::move(default_category_name)),
      own_expansions_name_(std::move(own_expansions_name)) {
  initialize();
}

Expansion_storage_db::~Expansion_storage_db() { close(); }

bool Expansion_storage_db::initialize() {
  Util::Status_or<SQLite::Connection> opened = SQLite::open_database(database_path_);
  if (!opened) {
    Trace::error("Expansion_storage_db::initialize", "Opening database ", database_path_);
    note_failure(opened.status());
    return false;
  }
  connection_ = std::move(opened).value();
  try {
    open_and_prepare();
  } catch (...) {
    // An upgrade that raised leaves nothing open behind it.
    close();
    throw;
  }
  return true;
}

void Expansion_storage_db::open_and_prepare() {
  std::int32_t version = -1;
  if (!Store_sql::get_from_meta(connection_.get(), u"version", version)) version = -1;
  if (version == -1) {
    // Under the write lock, so that a process opening a new file at the same moment either finds
    // it complete or creates it itself.
    SQLite::Transaction transaction(connection_.get());
    if (!Store_sql::get_from_meta(connection_.get(), u"version", version)) create_tables();
    note_failure(transaction.commit());
    if (!Store_sql::get_from_meta(connection_.get(), u"version", version)) version = -1;
  }
  bool upgraded = static_cast<std::uint32_t>(version) < current_expansion_db_version;
  if (upgraded) transform_db(static_cast<std::uint32_t>(version));

  sqlite3* db = connection_.get();
  look_up_statement_ = prepare(db, u"SELECT shortcut, type, expanded_text, name FROM expansions WHERE rowid = ?1;");
  replacement_statement_ = prepare(db, u"SELECT expanded_text FROM expansions WHERE rowid=?1;");
  find_entry_statement_ = prepare(db, u"SELECT rowid FROM expansions WHERE shortcut=?1;");
  word_match_statement_ = prepare(db, u"SELECT rowid FROM expansions WHERE shortcut = ?1 AND type = 2;");
  auto_expansion_statement_ =
      prepare(db,
              u"SELECT rowid, length(shortcut) as shortcut_len FROM expansions WHERE tail=?1 AND type=1 AND shortcut = "
              u"SUBSTR(?2, ?3 - (length(shortcut)-1)) ORDER BY shortcut_len DESC;");
  delete_meta_statement_ = prepare(db, u"DELETE FROM meta WHERE key=?1;");
  insert_meta_statement_ = prepare(db, u"INSERT INTO meta( key, value ) VALUES( ?1, ?2 );");
  insert_category_statement_ = prepare(db, u"INSERT OR IGNORE INTO categories(category_name) VALUES(?1);");
  insert_expansion_statement_ =
      prepare(db,
              u"INSERT INTO expansions(expanded_text,shortcut,name,type,tail,hash_value,last_change) "
              u"VALUES(?1,?2,?3,?4,?5,?6,strftime( '%s', 'now' ));");
  update_expansion_statement_ =
      prepare(db,
              u"UPDATE OR FAIL expansions SET name=?1,expanded_text=?2,shortcut=?3,type=?5,tail=?6,hash_value=?7,"
              u"last_change=strftime( '%s', 'now' ) WHERE (rowid=?4) OR (0=?4 AND shortcut=?3);");
  link_category_statement_ =
      prepare(db, u"INSERT OR REPLACE INTO category_links (expansion_id,category_id) VALUES(?1, ?2);");
  auto_expansion_row_statement_ =
      prepare(db, u"SELECT rowid FROM expansions WHERE shortcut=?1 AND type=1 AND tail=?2;");
  link_categories_statement_ = prepare(db, u"SELECT category_id FROM category_links WHERE expansion_id=?1;");
  orphan_link_categories_statement_ =
      prepare(db,
              u"SELECT category_id FROM category_links WHERE expansion_id=?1 AND NOT EXISTS (SELECT 1 FROM "
              u"expansions WHERE rowid=?1);");
  delete_orphan_links_statement_ =
      prepare(db,
              u"DELETE FROM category_links WHERE expansion_id=?1 AND NOT EXISTS (SELECT 1 FROM expansions WHERE "
              u"rowid=?1);");
  delete_empty_category_statement_ = prepare(
      db, u"DELETE FROM categories WHERE rowid=?1 AND NOT EXISTS (SELECT 1 FROM category_links WHERE category_id=?1);");

  add_start_date_when_missing();
  keep_one_link_per_expansion();
  // A file that was upgraded, or that may hold several links per expansion, is cleaned whole once.
  if (upgraded || !links_unique_) Store_sql::remove_orphans(connection_.get());
  register_match_score(db);
  lookup_cache_ = Lookup_cache(db, database_path_);
}

// Read first: a file that has the date is not written, so opening takes no write lock.
void Expansion_storage_db::add_start_date_when_missing() {
  if (generic_sql_query_returns_int(connection_.get(),
                                    u"SELECT count(*) FROM meta WHERE key='statistics_start_date';") > 0) {
    return;
  }
  Store_sql::execute(connection_.get(), u"INSERT OR IGNORE INTO meta(key,value) VALUES('statistics_start_date',strftime('%s','now'));");
}

void Expansion_storage_db::keep_one_link_per_expansion() {
  links_unique_ = generic_sql_query_returns_int(
                      connection_.get(),
                      u"SELECT count(*) FROM pragma_index_list('category_links') AS list WHERE list.\"unique\" "
                      u"AND (SELECT group_concat(name) FROM pragma_index_info(list.name)) = 'expansion_id';") > 0;
  if (links_unique_) return;
  // The newest link of an expansion wins, as in a file that has the constraint.
  Store_sql::execute(connection_.get(), 
      u"DELETE FROM category_links WHERE rowid NOT IN (SELECT max(rowid) FROM category_links GROUP BY "
      u"expansion_id);");
}

void Expansion_storage_db::close() {
  // A transaction still open here was never committed: it is rolled back.
  transaction_.reset();
  own_write_.reset();
  in_transaction_ = false;
  // What is kept in memory belongs to this connection's view of the file.
  lookup_cache_ = Lookup_cache();
  deleted_expansions_.clear();
  categories_left_.clear();
  if (!connection_) return;
  for (SQLite::Statement* statement :
       {&look_up_statement_, &replacement_statement_, &find_entry_statement_, &word_match_statement_,
        &auto_expansion_statement_, &delete_meta_statement_, &insert_meta_statement_, &insert_category_statement_,
        &insert_expansion_statement_, &update_expansion_statement_, &link_category_statement_,
        &auto_expansion_row_statement_, &link_categories_statement_, &orphan_link_categories_statement_, &delete_orphan_links_statement_, &delete_empty_category_statement_}) {
    *statement = SQLite::Statement();
  }
  connection_.close();
}

void Expansion_storage_db::create_tables() {
  if (Store_sql::create_table(connection_.get(), u"meta", u"key TEXT UNIQUE, value INTEGER")) {
    Store_sql::execute(connection_.get(), u"INSERT INTO meta(key,value) VALUES('version',3);");
  }
  Store_sql::create_table(connection_.get(), u"expansions", u"shortcut TEXT UNIQUE, name TEXT, expanded_text TEXT, type INTEGER, tail TEXT");
  Store_sql::execute(connection_.get(), u"CREATE INDEX IF NOT EXISTS tail_lookup ON expansions (tail) WHERE tail NOT NULL;");
  Store_sql::create_table(connection_.get(), u"categories", u"category_name TEXT UNIQUE");
  Store_sql::create_table(connection_.get(), u"category_links", u"category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE");
}

void Expansion_storage_db::transform_db(std::uint32_t version) {
  std::unique_ptr<Database_converter_cascade> chain = build_converter_chain(version);
  if (!chain) {
    Trace::error("Expansion_storage_db::transform_db", "No database converter available for conversion from ", version,
                 " to ", current_expansion_db_version);
    return;
  }
  chain->convert(connection_.get());
}

bool Expansion_storage_db::write_to_meta(const char16_t* key, std::int32_t value) {
  SQLite::Reset_guard reset_delete(delete_meta_statement_);
  SQLite::Reset_guard reset_insert(insert_meta_statement_);
  std::u16string_view key_text(key);
  SQLite::bind_string(delete_meta_statement_, 1, key_text);
  if (!SQLite::is_success(sqlite3_step(delete_meta_statement_.get()))) Store_sql::log_execute_error(connection_.get());
  return Store_sql::execute(connection_.get(), insert_meta_statement_, [&](SQLite::Statement& statement) {
    bool key_bound = SQLite::bind_string(statement, 1, key_text);
    bool value_bound = sqlite3_bind_int(statement.get(), 2, value) == SQLITE_OK;
    return key_bound && value_bound;
  });
}

void Expansion_storage_db::note_failure(const Util::Status& status) {
  const Util::Storage_fault* fault = status.storage_fault();
  if (fault && (failure_.ok() || fault->kind != Util::Storage_fault_kind::other)) failure_ = status;
}

void Expansion_storage_db::set_input_context(std::uint32_t) {}

bool Expansion_storage_db::is_category_enabled(std::uint32_t) { return true; }

size_t Expansion_storage_db::lookup_memory_bytes() const { return lookup_cache_.memory_bytes(); }

const char16_t* Expansion_storage_db::get_default_category_name() {
  if (!default_category_name_.empty()) return default_category_name_.c_str();
  return own_expansions_name_();
}

}  // namespace Expansion_storage
