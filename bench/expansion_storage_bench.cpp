// Measures the expansion store on 100,000 expansions (auto expansions and word matches mixed, with
// shortcuts shaped like the ones people type, every tenth one used a few times): the typing-time
// lookups when nothing can match and when an expansion matches, a raw prepared shortcut query as
// their reference, the ranked suggestions at 10,000 and 100,000 expansions beside a plain SQLite
// scan for the term's first word, and 20,000 writes in one transaction against the same rows as
// plain INSERTs. Then what must not grow with the store: an edit followed by a lookup, the first
// search after a use, a one-entry link's work in a store of 100,000 against one of one, and the
// memory of the lookup structures after many edits.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/shortcut_suffix_index.h"
#include "expansion_storage/sql_functions.h"
#include "expansion_storage/suggestion_rows.h"

namespace {

namespace fs = std::filesystem;

constexpr int store_size = 100000;
constexpr int write_count = 20000;

struct Row {
  std::u16string shortcut;
  std::u16string name;
  std::u16string text;
  Expansion_storage::Expansion_type type;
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
    rows.push_back(
        {wide, widen(std::string(words[pick(18)]) + " " + shortcut), widen(text),
         pick(2) ? Expansion_storage::Expansion_type::auto_expansion : Expansion_storage::Expansion_type::word_match});
  }
  return rows;
}

constexpr const char* bench_folder = "wq-expansion-bench";

fs::path bench_directory() {
  fs::path directory = fs::temp_directory_path() / bench_folder;
  fs::create_directories(directory);
  return directory;
}

// A store of `size` expansions, built once for all lookup measurements on it. Every tenth
// expansion has a use count, so that the ranking meets real statistics rows.
struct Big_store {
  explicit Big_store(int size)
      : path(bench_directory() / ("lookup-" + std::to_string(size) + ".db")), rows(make_rows(size, 7)) {
    fs::remove(path);
    store = std::make_unique<Expansion_storage::Expansion_storage_db>(path.u16string(), u"");
    store->begin_transaction();
    for (const Row& row : rows)
      store->write_expansion(0, row.name, row.shortcut, {0, row.text, {}, {}}, row.type, u"Bench");
    store->end_transaction();
    for (const Row& row : rows) {
      if (row.type == Expansion_storage::Expansion_type::auto_expansion && !auto_match) auto_match = &row;
      if (row.type == Expansion_storage::Expansion_type::word_match && !word_match) word_match = &row;
    }
    sqlite3_open16(path.u16string().c_str(), &raw);
    sqlite3_exec(raw,
                 "INSERT INTO statistics(expansion_id, count) SELECT rowid, 1 + rowid % 7 FROM expansions "
                 "WHERE rowid % 10 = 0;",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare16_v2(raw, u"SELECT rowid FROM expansions WHERE shortcut=?1", -1, &raw_lookup, nullptr);
    sqlite3_prepare16_v2(raw,
                         u"SELECT rowid FROM expansions WHERE instr(name, ?1) OR instr(expanded_text, ?1) OR "
                         u"instr(shortcut, ?1)",
                         -1, &raw_search, nullptr);
  }
  ~Big_store() {
    sqlite3_finalize(raw_lookup);
    sqlite3_finalize(raw_search);
    sqlite3_close(raw);
  }
  fs::path path;
  std::vector<Row> rows;
  std::unique_ptr<Expansion_storage::Expansion_storage_db> store;
  const Row* auto_match = nullptr;
  const Row* word_match = nullptr;
  sqlite3* raw = nullptr;
  sqlite3_stmt* raw_lookup = nullptr;
  sqlite3_stmt* raw_search = nullptr;
};

Big_store& big_store(int size = store_size) {
  static std::map<int, std::unique_ptr<Big_store>> stores;
  auto& store = stores[size];
  if (!store) store = std::make_unique<Big_store>(size);
  return *store;
}

// The suggestion term, and its first word for the plain scan it is compared with.
const std::u16string suggestion_term = u"kind meeting";
const std::u16string suggestion_first_word = u"kind";

// Typed text that ends in a way no shortcut ends: the tail lists answer alone.
const std::u16string typed_without_tail = u"Thanks for the call, ";

// The first lookup after the store is opened reads the lookup structures: a one-time cost of its
// own, timed apart from the steady lookups below (which warm up first).
void BM_first_lookup_after_open(benchmark::State& state) {
  auto& s = big_store();
  std::uint32_t length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto opened = std::make_unique<Expansion_storage::Expansion_storage_db>(s.path.u16string(), u"");
    state.ResumeTiming();
    benchmark::DoNotOptimize(opened->find_auto_expansion(typed_without_tail.data(), typed_without_tail.size(), length));
    state.PauseTiming();
    opened.reset();
    state.ResumeTiming();
  }
}

// The reference for the first lookup: the columns the tail lists are read from, stepped on a fresh
// connection by a prepared SELECT into plain vectors, with nothing counted, sorted or indexed.
void BM_raw_scan_of_tail_columns(benchmark::State& state) {
  auto& s = big_store();
  for (auto _ : state) {
    state.PauseTiming();
    sqlite3* db = nullptr;
    sqlite3_open16(s.path.u16string().c_str(), &db);
    state.ResumeTiming();
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare16_v2(db, u"SELECT type, tail FROM expansions;", -1, &scan, nullptr);
    std::vector<int> types;
    std::vector<std::u16string> tails;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      types.push_back(sqlite3_column_int(scan, 0));
      auto tail = static_cast<const char16_t*>(sqlite3_column_text16(scan, 1));
      tails.emplace_back(tail ? tail : u"", static_cast<size_t>(sqlite3_column_bytes16(scan, 1)) / 2);
    }
    sqlite3_finalize(scan);
    if (tails.size() != static_cast<size_t>(store_size)) state.SkipWithError("rows missing");
    benchmark::DoNotOptimize(tails);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
}

void BM_auto_expansion_tail_absent(benchmark::State& state) {
  auto& s = big_store();
  std::uint32_t length = 0;
  s.store->find_auto_expansion(typed_without_tail.data(), typed_without_tail.size(), length);  // warm-up
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        s.store->find_auto_expansion(typed_without_tail.data(), typed_without_tail.size(), length));
  }
}

void BM_word_match_tail_absent(benchmark::State& state) {
  auto& s = big_store();
  std::u16string word = u"call,";
  std::uint32_t length = 0;
  s.store->find_word_match(0, word.data(), word.size(), length);  // warm-up
  for (auto _ : state) benchmark::DoNotOptimize(s.store->find_word_match(0, word.data(), word.size(), length));
}

void BM_auto_expansion_match(benchmark::State& state) {
  auto& s = big_store();
  std::u16string typed = u"Thanks for the call " + s.auto_match->shortcut;
  std::uint32_t length = 0;
  s.store->find_auto_expansion(typed.data(), typed.size(), length);  // reads the shortcuts once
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
  auto& s = big_store(static_cast<int>(state.range(0)));
  const std::u16string& term = suggestion_term;
  s.store->get_suggestions(term.data(), term.size(), 10);  // reads the rows once
  for (auto _ : state) {
    std::vector<Expansion_storage::Suggestion_t> found = s.store->get_suggestions(term.data(), term.size(), 10);
    if (found.empty()) state.SkipWithError("no suggestions");
    benchmark::DoNotOptimize(found);
  }
}

// The first search after the store changed (here: one use counted): the use is brought into the
// rows in memory, so the search costs what a steady one does.
void BM_suggestions_after_a_use(benchmark::State& state) {
  auto& s = big_store(static_cast<int>(state.range(0)));
  const std::u16string& term = suggestion_term;
  for (auto _ : state) {
    state.PauseTiming();
    s.store->count_usage(1, 2, 10);
    state.ResumeTiming();
    benchmark::DoNotOptimize(s.store->get_suggestions(term.data(), term.size(), 10));
  }
}

// Editing an expansion and then typing its shortcut: the write (one commit) brings its row into
// the tail lists, the auto-expansion index and the suggestion rows in place.
void BM_write_then_auto_expansion_match(benchmark::State& state) {
  auto& s = big_store();
  const Row& row = *s.auto_match;
  std::u16string typed = u"Thanks for the call " + row.shortcut;
  std::uint32_t length = 0;
  s.store->find_auto_expansion(typed.data(), typed.size(), length);
  for (auto _ : state) {
    s.store->write_expansion(0, row.name, row.shortcut, {0, row.text, {}, {}}, row.type, u"Bench");
    benchmark::DoNotOptimize(s.store->find_auto_expansion(typed.data(), typed.size(), length));
  }
}

// What the in-memory lookup structures hold for the 100,000-expansion store: the suffix index with
// every shortcut of it (as if all were auto expansions), and the suggestion rows.
void BM_memory_of_lookup_structures(benchmark::State& state) {
  auto& s = big_store();
  Expansion_storage::Shortcut_suffix_index index;
  Expansion_storage::Suggestion_rows rows;
  for (auto _ : state) {
    index.clear();
    for (const Row& row : s.rows) index.add(row.shortcut);
    index.build();
    rows.load(s.raw);
  }
  state.counters["suffix_index_bytes"] = static_cast<double>(index.memory_bytes());
  state.counters["suffix_index_shortcuts"] = static_cast<double>(index.size());
  state.counters["suggestion_rows_bytes"] = static_cast<double>(rows.memory_bytes());
  state.counters["suggestion_rows"] = static_cast<double>(rows.size());
}

// SQLite by itself: every row whose name, text or shortcut holds the term's first word.
void BM_raw_instr_first_word(benchmark::State& state) {
  auto& s = big_store(static_cast<int>(state.range(0)));
  const std::u16string& word = suggestion_first_word;
  for (auto _ : state) {
    sqlite3_bind_text16(s.raw_search, 1, word.data(), static_cast<int>(word.size() * 2), SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(s.raw_search) == SQLITE_ROW) ++rows;
    sqlite3_reset(s.raw_search);
    if (rows == 0) state.SkipWithError("no rows");
    benchmark::DoNotOptimize(rows);
  }
}

// What a one-entry link does with a store, in process: open it (while the store that serves typing
// keeps its own connection), look the new entry's shortcut up under the write lock as the question
// before replacing does, write it in a transaction and close.
void BM_link_into_store(benchmark::State& state) {
  auto& s = big_store(static_cast<int>(state.range(0)));
  static int links = 0;
  for (auto _ : state) {
    std::u16string shortcut = u"<link" + widen(std::to_string(++links));
    Expansion_storage::Expansion_storage_db link(s.path.u16string(), u"");
    link.begin_transaction();
    benchmark::DoNotOptimize(link.find_entry(shortcut.data(), shortcut.size()));
    link.end_transaction();
    link.begin_transaction();
    link.write_expansion(0, u"Linked", shortcut, {0, u"a new expansion from a link", {}, {}},
                         Expansion_storage::Expansion_type::auto_expansion, u"Links");
    if (!link.end_transaction()) state.SkipWithError("not written");
  }
}

// Every lookup structure read, as by a store that served typing and a search.
void read_lookup_structures(Expansion_storage::Expansion_storage_db& store) {
  std::uint32_t length = 0;
  store.find_auto_expansion(u"ab", 2, length);
  store.find_word_match(0, u"ab", 2, length);
  store.get_suggestions(suggestion_term.data(), suggestion_term.size(), 10);
}

// The memory of the lookup structures of the 100,000-expansion store, read afresh, after 2,000
// edits through the store (new shortcuts and types by id, deletions with new expansions, uses),
// and read afresh again by another connection afterwards.
void BM_lookup_memory_after_edits(benchmark::State& state) {
  auto& s = big_store();
  size_t fresh = 0, edited = 0, read_again = 0;
  for (auto _ : state) {
    Expansion_storage::Expansion_storage_db editor(s.path.u16string(), u"");
    read_lookup_structures(editor);
    fresh = editor.lookup_memory_bytes();
    std::mt19937 random(17);
    for (int edit = 0; edit < 2000; ++edit) {
      auto id = static_cast<std::uint32_t>(1 + random() % store_size);
      const Row& row = s.rows[random() % s.rows.size()];
      std::u16string shortcut = u"e" + widen(std::to_string(edit)) + row.shortcut;
      switch (edit % 3) {
        case 0:
          editor.write_expansion(id, row.name, shortcut, {0, row.text, {}, {}}, row.type, u"Bench");
          break;
        case 1:
          editor.delete_expansion(id);
          editor.write_expansion(0, row.name, shortcut, {0, row.text, {}, {}}, row.type, u"Bench");
          break;
        default:
          editor.count_usage(id, 2, 10);
      }
    }
    edited = editor.lookup_memory_bytes();
    Expansion_storage::Expansion_storage_db reader(s.path.u16string(), u"");
    read_lookup_structures(reader);
    read_again = reader.lookup_memory_bytes();
  }
  state.counters["fresh_bytes"] = static_cast<double>(fresh);
  state.counters["edited_bytes"] = static_cast<double>(edited);
  state.counters["read_again_bytes"] = static_cast<double>(read_again);
}

void BM_write_expansion_20000_in_transaction(benchmark::State& state) {
  static const std::vector<Row> rows = make_rows(write_count, 11);
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = Bench::fresh_store(bench_folder, "writes.db");
    Expansion_storage::Expansion_storage_db store(path.u16string(), u"");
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

BENCHMARK(BM_first_lookup_after_open)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_raw_scan_of_tail_columns)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_auto_expansion_tail_absent);
BENCHMARK(BM_word_match_tail_absent);
BENCHMARK(BM_auto_expansion_match);
BENCHMARK(BM_word_match_match);
BENCHMARK(BM_raw_shortcut_query);
BENCHMARK(BM_suggestions_two_words)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(store_size);
BENCHMARK(BM_raw_instr_first_word)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(store_size);
BENCHMARK(BM_suggestions_after_a_use)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(store_size);
BENCHMARK(BM_write_then_auto_expansion_match)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_memory_of_lookup_structures)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_write_expansion_20000_in_transaction)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raw_insert_20000_in_transaction)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_link_into_store)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(store_size);
BENCHMARK(BM_lookup_memory_after_edits)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
