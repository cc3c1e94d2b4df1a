// Helpers for the expansion store's tests: a raw second connection to build fixture files from SQL
// scripts and to read back what the store wrote, a canonical description of a file's layout, and
// a capture of the log lines an operation writes.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "trace/trace.h"

namespace Test_support {

// A plain connection of its own (UTF-16 files, like the store's).
class Raw_db {
 public:
  explicit Raw_db(const std::filesystem::path& path) { sqlite3_open16(path.u16string().c_str(), &db_); }
  Raw_db(const Raw_db&) = delete;
  Raw_db& operator=(const Raw_db&) = delete;
  ~Raw_db() { sqlite3_close(db_); }
  sqlite3* get() const { return db_; }

  // Runs a script; returns SQLite's message on failure, empty on success.
  // Ends the connection's write transaction while another connection waits for the lock. The
  // commit needs every reader gone: it fails busy (the transaction still open) when the waiting
  // connection holds its read lock for an instant just then, and is tried again for up to 2 s.
  std::string commit_beside_a_waiting_writer() {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string error;
    while ((error = exec("COMMIT;")) != "" && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return error;
  }

  std::string exec(const std::string& sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    std::string result = rc == SQLITE_OK ? "" : (message ? message : "error");
    sqlite3_free(message);
    return result;
  }

  // Every row, its columns as UTF-8 text joined by "|", NULL as "NULL".
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_) << " in " << sql;
      return result;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i) row += "|";
        auto text = sqlite3_column_text(statement, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      result.push_back(row);
    }
    sqlite3_finalize(statement);
    return result;
  }

  std::string value(const std::string& sql) {
    auto all = rows(sql);
    return all.empty() ? "<none>" : all.front();
  }

  // Tables with their columns and unique constraints, and explicit indexes with their conditions,
  // one line each, in name order: two files with the same lines have the same layout.
  std::vector<std::string> layout() {
    std::vector<std::string> lines;
    for (const auto& table : rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                                  "ORDER BY name")) {
      std::string line = "table " + table + ":";
      for (const auto& column :
           rows("SELECT name, upper(type), \"notnull\", ifnull(dflt_value,''), pk FROM pragma_table_info('" + table +
                "')")) {
        line += " " + column;
      }
      lines.push_back(line);
      for (const auto& unique : rows("SELECT (SELECT group_concat(name) FROM pragma_index_info(l.name)) FROM "
                                     "pragma_index_list('" + table + "') AS l WHERE l.\"unique\" AND origin='u' "
                                     "ORDER BY 1")) {
        lines.push_back("unique " + table + "(" + unique + ")");
      }
    }
    for (const auto& index : rows("SELECT name, tbl_name, sql FROM sqlite_master WHERE type='index' AND sql NOT NULL "
                                  "ORDER BY name")) {
      std::string name = index.substr(0, index.find('|'));
      std::string sql = index.substr(index.find('|', name.size() + 1) + 1);
      size_t where = sql.find("WHERE");
      std::string columns = value("SELECT group_concat(name) FROM pragma_index_info('" + name + "')");
      lines.push_back("index " + name + "(" + columns + ")" + (where == std::string::npos ? "" : " " + sql.substr(where)));
    }
    return lines;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Switches the log on into a fresh file and reads back what was written since.
class Log_capture {
 public:
  Log_capture() { Trace::enable_log(); }
  std::string text() const {
    Trace::flush_log();
    return read_file(std::filesystem::path(Trace::log_file_path()));
  }
  int count(const std::string& piece) const {
    std::string all = text();
    int found = 0;
    for (size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1)) ++found;
    return found;
  }
};

inline std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace Test_support
