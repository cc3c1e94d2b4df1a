// Measures the import of a 20,000-entry word-expansion package by import_package into an empty
// store against the plain prepared INSERTs of the same rows in one transaction.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/sql_functions.h"
#include "util/encodings.h"
#include "word_expansions/package_reader.h"

namespace {

namespace fs = std::filesystem;

constexpr int entry_count = 20000;

// Entries shaped like a published package: short unique shortcuts, texts of a few words, both
// kinds, and four categories in blocks.
nlohmann::json make_package() {
  static const char* const words[] = {"kind",   "regards", "meeting", "address", "thanks", "please",
                                      "invoice", "project", "call",   "today",   "team",   "office"};
  static const char* const categories[] = {"Mail", "Office", "Support", "Sales"};
  std::mt19937 random(13);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::set<std::string> seen;
  nlohmann::json package = nlohmann::json::array();
  while (static_cast<int>(package.size()) < entry_count) {
    std::string shortcut;
    for (int i = 0, letters = 2 + pick(5); i < letters; ++i) shortcut += static_cast<char>('a' + pick(26));
    if (pick(3) == 0) shortcut += static_cast<char>('0' + pick(10));
    if (!seen.insert(shortcut).second) continue;
    std::string text;
    for (int i = 0, length = 3 + pick(20); i < length; ++i) text += std::string(i ? " " : "") + words[pick(12)];
    package.push_back({{"shortcut", shortcut},
                       {"expansion", text},
                       {"name", std::string(words[pick(12)]) + " " + shortcut},
                       {"category", categories[package.size() * 4 / entry_count]},
                       {"type", pick(2) ? "delimiter" : "auto"}});
  }
  return package;
}

const nlohmann::json& package() {
  static const nlohmann::json instance = make_package();
  return instance;
}

// The package's rows, converted ahead of time: the reference measures nothing but the inserts.
struct Row {
  std::u16string shortcut, text, name;
  int type;
};

const std::vector<Row>& package_rows() {
  static const std::vector<Row> rows = [] {
    std::vector<Row> result;
    for (const auto& entry : package()) {
      result.push_back({utf8_to_utf16(entry["shortcut"].get<std::string>()),
                        utf8_to_utf16(entry["expansion"].get<std::string>()),
                        utf8_to_utf16(entry["name"].get<std::string>()), entry["type"] == "delimiter" ? 2 : 1});
    }
    return result;
  }();
  return rows;
}

fs::path fresh_store(const char* name) {
  fs::path directory = fs::temp_directory_path() / "wq-word-expansions-bench";
  fs::create_directories(directory);
  fs::path path = directory / name;
  fs::remove(path);
  Expansion_storage_db create(path.u16string(), u"");
  return path;
}

void BM_import_package_20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = fresh_store("import.db");
    Expansion_storage_db store(path.u16string(), u"");
    state.ResumeTiming();
    if (!import_package(package(), store)) state.SkipWithError("nothing imported");
  }
}

void BM_raw_insert_package_rows_20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    package_rows();
    fs::path path = fresh_store("inserts.db");
    sqlite3* db = nullptr;
    sqlite3_open16(path.u16string().c_str(), &db);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare16_v2(db,
                         u"INSERT INTO expansions(expanded_text,shortcut,name,type,tail,hash_value,last_change) "
                         u"VALUES(?1,?2,?3,?4,?5,?6,strftime( '%s', 'now' ));",
                         -1, &insert, nullptr);
    state.ResumeTiming();
    sqlite3_exec(db, "BEGIN TRANSACTION;", nullptr, nullptr, nullptr);
    for (const Row& row : package_rows()) {
      const std::u16string& shortcut = row.shortcut;
      const std::u16string& text = row.text;
      const std::u16string& name = row.name;
      std::u16string_view tail = tail_of(shortcut);
      sqlite3_bind_text16(insert, 1, text.data(), static_cast<int>(text.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(insert, 2, shortcut.data(), static_cast<int>(shortcut.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(insert, 3, name.data(), static_cast<int>(name.size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(insert, 4, row.type);
      sqlite3_bind_text16(insert, 5, tail.data(), static_cast<int>(tail.size() * 2), SQLITE_STATIC);
      sqlite3_bind_int(insert, 6, static_cast<int>(murmur3_32(shortcut)));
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

}  // namespace

BENCHMARK(BM_import_package_20000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raw_insert_package_rows_20000)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
