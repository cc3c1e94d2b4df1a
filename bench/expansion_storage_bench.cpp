// Measures the expansion store on 100,000 expansions (auto expansions and word matches mixed, with
// shortcuts shaped like the ones people type): the typing-time lookups when nothing can match and
// when an expansion matches, a raw prepared shortcut query as their reference, the ranked
// suggestions, and 20,000 writes in one transaction against the same rows as plain INSERTs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/sql_functions.h"

namespace {

namespace fs = std::filesystem;

constexpr int store_size = 100000;
constexpr int write_count = 20000;

struct Row {
  std::u16string shortcut;
  std::u16string name;
  std::u16string text;
  Expansion_type type;
};

std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Abbreviations of two to six letters, some with a leading ";", "#" or "/" or a trailing digit,
// and expansion texts of a few words.
std::vector<Row> make_rows(int count, unsigned seed) {
  static const char* const words[] = {"kind",    "regards", "meeting", "address", "thanks", "please",
                                      "invoice", "project", "call",    "today",   "team",   "office",
                                      "phone",   "number",  "best",    "wishes",  "signed", "order"};
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::set<std::u16string> seen;
  std::vector<Row> rows;
  while (static_cast<int>(rows.size()) < count) {
    std::string shortcut;
    int style = pick(10);
    if (style == 0) shortcut += ';';
    if (style == 1) shortcut += '#';
    if (style == 2) shortcut += '/';
    int letters = 2 + pick(5);
    for (int i = 0; i < letters; ++i) shortcut += static_cast<char>('a' + pick(26));
    if (style >= 7) shortcut += static_cast<char>('0' + pick(10));
    std::u16string wide = widen(shortcut);
    if (!seen.insert(wide).second) continue;
    std::string text;
    int length = 3 + pick(20);
    for (int i = 0; i < length; ++i) text += std::string(i ? " " : "") + words[pick(18)];
    rows.push_back({wide, widen(std::string(words[pick(18)]) + " " + shortcut), widen(text),
                    pick(2) ? Expansion_type::auto_expansion : Expansion_type::word_match});
  }
  return rows;
}

constexpr const char* bench_folder = "wq-expansion-bench";

fs::path bench_directory() {
  fs::path directory = fs::temp_directory_path() / bench_folder;
  fs::create_directories(directory);
  return directory;
}

// The 100,000-expansion store, built once for all lookup measurements.
struct Big_store {
  Big_store() : path(bench_directory() / "lookup.db"), rows(make_rows(store_size, 7)) {
    fs::remove(path);
    store = std::make_unique<Expansion_storage_db>(path.u16string(), u"");
    store->begin_transaction();
    for (const Row& row : rows)
      store->write_expansion(0, row.name, row.shortcut, {0, row.text, {}, {}}, row.type, u"Bench");
    store->end_transaction();
    for (const Row& row : rows) {
      if (row.type == Expansion_type::auto_expansion && !auto_match) auto_match = &row;
      if (row.type == Expansion_type::word_match && !word_match) word_match = &row;
    }
    sqlite3_open16(path.u16string().c_str(), &raw);
    sqlite3_prepare16_v2(raw, u"SELECT rowid FROM expansions WHERE shortcut=?1", -1, &raw_lookup, nullptr);
  }
  ~Big_store() {
    sqlite3_finalize(raw_lookup);
    sqlite3_close(raw);
  }
  fs::path path;
  std::vector<Row> rows;
  std::unique_ptr<Expansion_storage_db> store;
  const Row* auto_match = nullptr;
  const Row* word_match = nullptr;
  sqlite3* raw = nullptr;
  sqlite3_stmt* raw_lookup = nullptr;
};

Big_store& big_store() {
  static Big_store instance;
  return instance;
}

// Typed text that ends in a way no shortcut ends: the tail lists answer alone.
const std::u16string typed_without_tail = u"Thanks for the call, ";

void BM_auto_expansion_tail_absent(benchmark::State& state) {
  auto& s = big_store();
  std::uint32_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        s.store->find_auto_expansion(typed_without_tail.data(), typed_without_tail.size(), length));
  }
}

void BM_word_match_tail_absent(benchmark::State& state) {
  auto& s = big_store();
  std::u16string word = u"call,";
  std::uint32_t length = 0;
  for (auto _ : state) benchmark::DoNotOptimize(s.store->find_word_match(0, word.data(), word.size(), length));
}

void BM_auto_expansion_match(benchmark::State& state) {
  auto& s = big_store();
  std::u16string typed = u"Thanks for the call " + s.auto_match->shortcut;
  std::uint32_t length = 0;
  for (auto _ : state) {
    std::uint32_t id = s.store->find_auto_expansion(typed.data(), typed.size(), length);
    if (id == 0) state.SkipWithError("no match");
    benchmark::DoNotOptimize(id);
  }
}

void BM_word_match_match(benchmark::State& state) {
  auto& s = big_store();
  const std::u16string& word = s.word_match->shortcut;
  std::uint32_t length = 0;
  for (auto _ : state) {
    std::uint32_t id = s.store->find_word_match(0, word.data(), word.size(), length);
    if (id == 0) state.SkipWithError("no match");
    benchmark::DoNotOptimize(id);
  }
}

void BM_raw_shortcut_query(benchmark::State& state) {
  auto& s = big_store();
  const std::u16string& shortcut = s.auto_match->shortcut;
  for (auto _ : state) {
    sqlite3_bind_text16(s.raw_lookup, 1, shortcut.data(), static_cast<int>(shortcut.size() * 2), SQLITE_STATIC);
    if (sqlite3_step(s.raw_lookup) != SQLITE_ROW) state.SkipWithError("no row");
    benchmark::DoNotOptimize(sqlite3_column_int(s.raw_lookup, 0));
    sqlite3_reset(s.raw_lookup);
  }
}

void BM_suggestions_two_words(benchmark::State& state) {
  auto& s = big_store();
  std::u16string term = u"kind meeting";
  for (auto _ : state) benchmark::DoNotOptimize(s.store->get_suggestions(term.data(), term.size(), 10));
}

void BM_write_expansion_20000_in_transaction(benchmark::State& state) {
  static const std::vector<Row> rows = make_rows(write_count, 11);
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = Bench::fresh_store(bench_folder, "writes.db");
    Expansion_storage_db store(path.u16string(), u"");
    state.ResumeTiming();
    store.begin_transaction();
    for (const Row& row : rows)
      store.write_expansion(0, row.name, row.shortcut, {0, row.text, {}, {}}, row.type, u"Bench");
    store.end_transaction();
  }
}

void BM_raw_insert_20000_in_transaction(benchmark::State& state) {
  static const std::vector<Row> rows = make_rows(write_count, 11);
  Bench::time_raw_inserts(state, bench_folder, rows);
}

}  // namespace

BENCHMARK(BM_auto_expansion_tail_absent);
BENCHMARK(BM_word_match_tail_absent);
BENCHMARK(BM_auto_expansion_match);
BENCHMARK(BM_word_match_match);
BENCHMARK(BM_raw_shortcut_query);
BENCHMARK(BM_suggestions_two_words)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_expansion_20000_in_transaction)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raw_insert_20000_in_transaction)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
