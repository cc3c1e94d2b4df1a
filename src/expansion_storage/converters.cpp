// The upgrade steps 1-to-2 through 8-to-9. Every statement is prepared, stepped once and
// finalized; a failing statement does not stop its step (an ALTER for a column that already exists
// only leaves the preparation's log line). Each step's changes are one transaction, so that a
// process killed during an upgrade leaves the file wholly at one version: statement by statement,
// a kill between a step's removal of the old version row and the insertion of the new one left a
// file without a version, which the next opening took for version 0 and whose settings the
// 1-to-2 step then dropped. VACUUM cannot run inside a transaction and follows the commit.
#include "expansion_storage/converters.h"

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "expansion_storage/sql_functions.h"
#include "sql/statement.h"

namespace Expansion_storage {

namespace {

void run(sqlite3* connection, const char16_t* sql) {
  SQLite::Statement statement = SQLite::prepare_statement(connection, std::u16string_view(sql));
  if (statement) sqlite3_step(statement.get());
}

void run_all(sqlite3* connection, std::initializer_list<const char16_t*> statements) {
  for (const char16_t* sql : statements) run(connection, sql);
}

// Both tables' row counts agree (a failed count reads as 0).
bool copy_kept_every_row(sqlite3* connection) {
  int copied = generic_sql_query_returns_int(connection, u"SELECT count(*) FROM 'expansions';");
  int original = generic_sql_query_returns_int(connection, u"SELECT count(*) FROM 'expansions_old';");
  return copied == original;
}

// Drops the incomplete copy and gives the previous table its name back, with the lookup index the
// previous layout had.
void restore_previous_table(sqlite3* connection, const char16_t* previous_tail_index) {
  run_all(connection, {u"DROP TABLE expansions;", u"ALTER TABLE 'expansions_old' RENAME TO 'expansions';"});
  run(connection, previous_tail_index);
}

constexpr std::int32_t stopped = 1;

// Runs a step's changes as one transaction. An exception rolls them back and goes on; a
// transaction that cannot begin or commit leaves the file as it was and stops the chain. Another
// process that opened the same file at the same time may have made the step already: under the
// write lock a file past the step's starting version is left alone.
template <typename Changes>
std::int32_t in_one_transaction(sqlite3* connection, std::int32_t from_version, Changes changes) {
  if (!SQLite::execute(connection, u"BEGIN IMMEDIATE;")) return stopped;
  SQLite::Statement version = SQLite::prepare_statement(connection, u"SELECT value FROM meta WHERE key='version';");
  if (version && sqlite3_step(version.get()) == SQLITE_ROW && sqlite3_column_int(version.get(), 0) > from_version) {
    version = SQLite::Statement();
    SQLite::execute(connection, u"ROLLBACK;");
    return 0;
  }
  version = SQLite::Statement();
  std::int32_t result = 0;
  try {
    result = changes();
  } catch (...) {
    SQLite::execute(connection, u"ROLLBACK;");
    throw;
  }
  if (!SQLite::execute(connection, u"COMMIT;")) {
    SQLite::execute(connection, u"ROLLBACK;");
    return stopped;
  }
  return result;
}

// Rebuilds the file after a committed step (with a new page size when one is given).
std::int32_t compact(sqlite3* connection, std::int32_t result, const char16_t* page_size_pragma = nullptr) {
  if (result != 0) return result;
  if (page_size_pragma) run(connection, page_size_pragma);
  run(connection, u"VACUUM;");
  return 0;
}

// The legacy per-expansion count keys carry the id as hexadecimal text. Parsed like the standard
// string-to-unsigned conversion in base 16 (white space, a sign and "0x" accepted; stops at the
// first other character); no digit at all is an invalid argument.
std::uint64_t parse_hex_id(std::u16string_view text) {
  std::string narrow;
  for (char16_t unit : text) narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
  const char* begin = narrow.c_str();
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(begin, &end, 16);
  if (end == begin) throw std::invalid_argument("invalid stoull argument");
  if (errno == ERANGE) throw std::out_of_range("stoull argument out of range");
  return value;
}

}  // namespace

std::int32_t Database_converter_1_to_2::convert(sqlite3* connection) {
  return in_one_transaction(connection, 1, [&] {
    run_all(connection, {
                            u"ALTER TABLE expansions ADD COLUMN name TEXT;",
                            u"CREATE TABLE IF NOT EXISTS 'main'.'categories' ('category_name' TEXT NOT NULL UNIQUE);",
                            u"CREATE TABLE IF NOT EXISTS 'category_links' ('category_id' INTEGER NOT NULL , "
                            u"'expansion_id' INTEGER NOT NULL );",
                            u"DROP TABLE IF EXISTS meta;",
                            u"CREATE TABLE IF NOT EXISTS meta (key TEXT UNIQUE, value INTEGER);",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',2);",
                        });
    return 0;
  });
}

std::int32_t Database_converter_2_to_3::convert(sqlite3* connection) {
  return in_one_transaction(connection, 2, [&] {
    run_all(connection, {
                            u"ALTER TABLE expansions ADD COLUMN type INTEGER DEFAULT 0;",
                            u"ALTER TABLE expansions ADD COLUMN tail TEXT;",
                            u"CREATE INDEX IF NOT EXISTS tail_lookup ON expansions (tail) WHERE tail NOT NULL;",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',3);",
                        });
    return 0;
  });
}

std::int32_t Database_converter_3_to_4::convert(sqlite3* connection) {
  return in_one_transaction(connection, 3, [&] {
    run_all(connection, {
                            u"DROP INDEX IF EXISTS tail_lookup;",
                            u"CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',4);",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('statistics_start_date',"
                            u"strftime('%s','now'));",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('saved_keys',0);",
                        });
    return 0;
  });
}

std::int32_t Database_converter_4_to_5::convert(sqlite3* connection) {
  // Without the hash function the copy cannot be filled: leave the file at version 4.
  if (register_murmur_hash(connection) != SQLITE_OK) return stopped;
  std::int32_t result = in_one_transaction(connection, 4, [&] {
    run_all(connection, {
                            u"DROP INDEX IF EXISTS tail_lookup;",
                            u"ALTER TABLE 'expansions' RENAME TO 'expansions_old';",
                            u"CREATE TABLE expansions ( rowid INTEGER PRIMARY KEY, hash_value INTEGER, type INTEGER "
                            u"DEFAULT 0, shortcut TEXT UNIQUE, expanded_text TEXT, name TEXT, tail TEXT );",
                            u"INSERT INTO expansions  SELECT rowid, murmur_hash(shortcut), type, shortcut, "
                            u"expanded_text, name, tail FROM expansions_old;",
                            u"CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;",
                            u"CREATE INDEX hashed_word_lookup ON expansions( hash_value ) WHERE type = 2;",
                        });
    if (!copy_kept_every_row(connection)) {
      restore_previous_table(connection, u"CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;");
      return stopped;
    }
    run_all(connection, {
                            u"DROP TABLE IF EXISTS expansions_old;",
                            u"DROP INDEX IF EXISTS tail_lookup;",
                            u"CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;",
                            u"ALTER TABLE 'categories' RENAME TO 'categories_old';",
                            u"CREATE TABLE 'categories' (rowid INTEGER PRIMARY KEY, 'category_name' TEXT UNIQUE );",
                            u"INSERT INTO categories SELECT rowid, category_name FROM categories_old;",
                            u"DROP TABLE IF EXISTS categories_old;",
                            u"DELETE FROM meta WHERE key like 'tb_%'",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',5);",
                        });
    return 0;
  });
  return compact(connection, result);
}

std::int32_t Database_converter_5_to_6::convert(sqlite3* connection) {
  std::int32_t result = in_one_transaction(connection, 5, [&] {
    run_all(connection, {
                            u"DROP INDEX IF EXISTS tail_lookup;",
                            u"ALTER TABLE 'expansions' RENAME TO 'expansions_old';",
                            u"CREATE TABLE expansions ( rowid INTEGER PRIMARY KEY, hash_value INTEGER, type INTEGER "
                            u"DEFAULT 0, tail TEXT, shortcut TEXT UNIQUE, expanded_text TEXT, name TEXT );",
                            u"INSERT INTO expansions  SELECT rowid, hash_value, type, tail, shortcut, expanded_text, "
                            u"name FROM expansions_old;",
                        });
    if (!copy_kept_every_row(connection)) {
      restore_previous_table(connection, u"CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;");
      return stopped;
    }
    run_all(connection, {
                            u"DROP TABLE IF EXISTS expansions_old;",
                            u"CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL AND type=1;",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',6);",
                        });
    return 0;
  });
  return compact(connection, result, u"pragma page_size = 4096;");
}

std::int32_t Database_converter_6_to_7::convert(sqlite3* connection) {
  std::int32_t result = in_one_transaction(connection, 6, [&] {
    run_all(connection, {
                            u"ALTER TABLE expansions ADD COLUMN last_change INTEGER;",
                            u"UPDATE expansions SET last_change = strftime('%s','now');",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',7);",
                        });
    return 0;
  });
  return compact(connection, result);
}

std::int32_t Database_converter_7_to_8::convert(sqlite3* connection) {
  std::int32_t result = in_one_transaction(connection, 7, [&] {
    SQLite::execute(connection,
                    u"CREATE TABLE IF NOT EXISTS statistics (expansion_id INTEGER PRIMARY KEY, count INTEGER);");
    SQLite::execute(connection, u"UPDATE expansions SET last_change = strftime('%s','now');");
    // Both statements are finalized before the transaction ends, also when a key raises.
    SQLite::Statement counts =
        SQLite::prepare_statement(connection, u"SELECT substr(key,4,8), value FROM meta WHERE key LIKE 'tb_%'");
    SQLite::Statement insert =
        SQLite::prepare_statement(connection, u"INSERT OR IGNORE INTO statistics VALUES (?1, ?2);");
    if (counts && insert) {
      while (sqlite3_step(counts.get()) == SQLITE_ROW) {
        std::uint64_t id = parse_hex_id(SQLite::column_text(counts, 0));
        sqlite3_int64 count = sqlite3_column_int64(counts.get(), 1);
        sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(id));
        sqlite3_bind_int64(insert.get(), 2, count);
        sqlite3_step(insert.get());
        sqlite3_reset(insert.get());
      }
    }
    counts = SQLite::Statement();
    insert = SQLite::Statement();
    run_all(connection, {
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',8);",
                        });
    return 0;
  });
  return compact(connection, result);
}

std::int32_t Database_converter_8_to_9::convert(sqlite3* connection) {
  return in_one_transaction(connection, 8, [&] {
    run_all(connection, {
                            u"INSERT INTO category_links(category_id, expansion_id) SELECT * FROM (SELECT rowid as "
                            u"category_id FROM categories WHERE category_name ='Allgemein') JOIN( SELECT rowid as "
                            u"expnasion_id FROM expansions WHERE rowid NOT IN (SELECT expansion_id FROM "
                            u"category_links));",
                            u"DELETE FROM meta WHERE key = 'version';",
                            u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',9);",
                        });
    return 0;
  });
}

std::int32_t Database_converter_cascade::convert(sqlite3* connection) {
  std::int32_t result = step_->convert(connection);
  if (result != 0) return result;
  return next_ ? next_->convert(connection) : 0;
}

namespace {

std::unique_ptr<Expansion_db_converter_if> step_for(std::uint32_t version) {
  switch (version) {
    case 0:
    case 1: return std::make_unique<Database_converter_1_to_2>();
    case 2: return std::make_unique<Database_converter_2_to_3>();
    case 3: return std::make_unique<Database_converter_3_to_4>();
    case 4: return std::make_unique<Database_converter_4_to_5>();
    case 5: return std::make_unique<Database_converter_5_to_6>();
    case 6: return std::make_unique<Database_converter_6_to_7>();
    case 7: return std::make_unique<Database_converter_7_to_8>();
    default: return std::make_unique<Database_converter_8_to_9>();
  }
}

}  // namespace

std::unique_ptr<Database_converter_cascade> build_converter_chain(std::uint32_t version) {
  if (version >= current_expansion_db_version) return nullptr;
  return std::make_unique<Database_converter_cascade>(step_for(version), build_converter_chain(version + 1));
}

}  // namespace Expansion_storage
