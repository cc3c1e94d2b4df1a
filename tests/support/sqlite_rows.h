// Reading and writing SQLite files directly in tests, independent of the code under test. Rows come
// back as UTF-8 texts, with NULL shown as "<null>".
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace Test_support {

using Rows = std::vector<std::vector<std::string>>;

inline Rows query_rows(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + database.string());
  }
  sqlite3_stmt* statement = nullptr;
  Rows rows;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    throw std::runtime_error(message + " in " + sql);
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      row.push_back(text ? text : "<null>");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// The expansions an expansion store holds: 0 when there is no store, or no table yet.
inline int expansion_count(const std::filesystem::path& store) {
  try {
    Rows rows = query_rows(store, "SELECT count(*) FROM expansions");
    return rows.empty() ? 0 : std::stoi(rows[0][0]);
  } catch (const std::runtime_error&) {
    return 0;
  }
}

// Runs SQL against the file, creating it when missing; throws with SQLite's message on failure.
inline void run_sql(const std::filesystem::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(database.string().c_str(), &db);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error(error + " in " + sql);
}

}  // namespace Test_support
