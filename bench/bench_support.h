// Shared by the benchmarks: fresh store files in a scratch folder, and the reference measurement
// that writes rows with plain prepared INSERTs in one transaction, against which the store's own
// writing is compared.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/sql_functions.h"

namespace Bench {

// A fresh, empty store file `name` in the folder `folder` below the temporary directory.
inline std::filesystem::path fresh_store(const char* folder, const char* name) {
  std::filesystem::path directory = std::filesystem::temp_directory_path() / folder;
  std::filesystem::create_directories(directory);
  std::filesystem::path path = directory / name;
  std::filesystem::remove(path);
  Expansion_storage::Expansion_storage_db create(path.u16string(), u"");
  return path;
}

inline void bind_text(sqlite3_stmt* statement, int index, std::u16string_view text) {
  sqlite3_bind_text16(statement, index, text.data(), static_cast<int>(text.size() * 2), SQLITE_STATIC);
}

// Each iteration inserts every row (members shortcut, text, name and type) into a fresh store
// with the INSERT the store itself runs; only the transaction is timed.
template <typename Rows>
void time_raw_inserts(benchmark::State& state, const char* folder, const Rows& rows) {
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::path path = fresh_store(folder, "inserts.db");
    sqlite3* db = nullptr;
    sqlite3_open16(path.u16string().c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare16_v2(db,
                         u"INSERT INTO expansions(expanded_text,shortcut,name,type,tail,hash_value,last_change) "
                         u"VALUES(?1,?2,?3,?4,?5,?6,strftime( '%s', 'now' ));",
                         -1, &insert, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    for (const auto& row : rows) {
      bind_text(insert, 1, row.text);
      bind_text(insert, 2, row.shortcut);
      bind_text(insert, 3, row.name);
      sqlite3_bind_int(insert, 4, static_cast<int>(row.type));
      bind_text(insert, 5, Expansion_storage::tail_of(row.shortcut));
      sqlite3_bind_int(insert, 6, static_cast<int>(Expansion_storage::murmur3_32(row.shortcut)));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "END TRANSACTION;", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

}  // namespace Bench
