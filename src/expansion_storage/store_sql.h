// The SQL helpers of the expansion store: running one statement with its failure logged, reading
// one integer, the meta settings, table creation and the whole-file clean-up of orphaned links
// and empty categories. Plain functions on the store's connection; they keep no state, so the
// store's operations and its opening share them without depending on each other.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "sql/statement.h"

namespace Expansion_storage {

namespace Store_sql {

using Binder = std::function<bool(SQLite::Statement&)>;

// Each logs SQLite's message under "Expansion_storage_db::sql_execute" when it fails.
bool execute(sqlite3* db, const char16_t* sql);
bool execute(sqlite3* db, const char16_t* sql, std::uint32_t parameter);
// A kept statement, bound by `binder` (an empty binder raises std::bad_function_call: a
// programming error). The caller resets the statement.
bool execute(sqlite3* db, SQLite::Statement& statement, const Binder& binder);
void log_execute_error(sqlite3* db);

// The first column of the first row with the text bound to ?1; 0 (logged) when there is none.
std::int32_t query_int(sqlite3* db, const char16_t* sql, std::u16string_view parameter);

// A meta setting; value 0 when absent. False (logged) when the query cannot run.
bool get_from_meta(sqlite3* db, const char16_t* key, std::int32_t& value);

bool create_table(sqlite3* db, std::u16string_view name, std::u16string_view parameters);

// The whole file: links whose expansion is gone, then categories without links.
void remove_orphans(sqlite3* db);

}  // namespace Store_sql

}  // namespace Expansion_storage
