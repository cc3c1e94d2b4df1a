// Measures the import of a 20,000-entry word-expansion package into an empty store the way a link
// does it, against the plain prepared INSERTs of the same rows in one transaction: the write of the
// read entries (write_confirmed_package, what we/new and we_import both end in), and we_import's
// whole path from the downloaded body (the element-by-element reader, then the same write). A
// 50,000-entry package is written into an empty store and then again over itself, where every
// entry overwrites the expansion that has its shortcut.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "expansion_storage/expansion_storage_db.h"
#include "util/encodings.h"
#include "word_expansions/package_reader.h"
#include "word_expansions/package_stream.h"
#include "word_expansions/replacement_check.h"

namespace {

namespace fs = std::filesystem;

constexpr int entry_count = 20000;
constexpr int large_entry_count = 50000;

// Entries shaped like a published package: short unique shortcuts, texts of a few words, both
// kinds, and four categories in blocks.
nlohmann::json make_package(int count) {
  static const char* const words[] = {"kind",    "regards", "meeting", "address", "thanks", "please",
                                      "invoice", "project", "call",    "today",   "team",   "office"};
  static const char* const categories[] = {"Mail", "Office", "Support", "Sales"};
  std::mt19937 random(13);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::set<std::string> seen;
  nlohmann::json package = nlohmann::json::array();
  while (static_cast<int>(package.size()) < count) {
    std::string shortcut;
    for (int i = 0, letters = 2 + pick(5); i < letters; ++i) shortcut += static_cast<char>('a' + pick(26));
    if (pick(3) == 0) shortcut += static_cast<char>('0' + pick(10));
    if (!seen.insert(shortcut).second) continue;
    std::string text;
    for (int i = 0, length = 3 + pick(20); i < length; ++i) text += std::string(i ? " " : "") + words[pick(12)];
    package.push_back({{"shortcut", shortcut},
                       {"expansion", text},
                       {"name", std::string(words[pick(12)]) + " " + shortcut},
                       {"category", categories[package.size() * 4 / static_cast<size_t>(count)]},
                       {"type", pick(2) ? "delimiter" : "auto"}});
  }
  return package;
}

const nlohmann::json& package() {
  static const nlohmann::json instance = make_package(entry_count);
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
      result.push_back({Util::utf8_to_utf16(entry["shortcut"].get<std::string>()),
                        Util::utf8_to_utf16(entry["expansion"].get<std::string>()),
                        Util::utf8_to_utf16(entry["name"].get<std::string>()), entry["type"] == "delimiter" ? 2 : 1});
    }
    return result;
  }();
  return rows;
}

constexpr const char* bench_folder = "wq-word-expansions-bench";

// The package as the server sends it.
const Util::Byte_vector& package_body() {
  static const Util::Byte_vector body = [] {
    std::string text = package().dump();
    return Util::Byte_vector(text.begin(), text.end());
  }();
  return body;
}

const std::vector<Word_expansions::Package_entry_t>& package_entries() {
  static const std::vector<Word_expansions::Package_entry_t> entries = [] {
    std::vector<Word_expansions::Package_entry_t> read;
    Word_expansions::read_package_entries(package_body(), read);
    return read;
  }();
  return entries;
}

const std::vector<Word_expansions::Package_entry_t>& large_package_entries() {
  static const std::vector<Word_expansions::Package_entry_t> entries = [] {
    std::string text = make_package(large_entry_count).dump();
    std::vector<Word_expansions::Package_entry_t> read;
    Word_expansions::read_package_entries(Util::Byte_vector(text.begin(), text.end()), read);
    return read;
  }();
  return entries;
}

// A store that holds fewer rows than the package has entries imported nothing whole.
bool holds_whole_package(Expansion_storage::Expansion_storage_db& store, int count) {
  std::vector<Expansion_storage::Expansion_entry_t> stored;
  store.get_expansions(stored, count + 1);
  return static_cast<int>(stored.size()) == count;
}

// Outside the timing: whether the store holds the whole package; a benchmark that imported less
// reports an error instead of a time.
bool imported_whole(benchmark::State& state, Word_expansions::Package_write written,
                    Expansion_storage::Expansion_storage_db& store, int count = entry_count) {
  state.PauseTiming();
  bool whole = written == Word_expansions::Package_write::written && holds_whole_package(store, count);
  state.ResumeTiming();
  if (!whole) state.SkipWithError("nothing imported");
  return whole;
}

void BM_write_confirmed_package_20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = Bench::fresh_store(bench_folder, "import.db");
    Expansion_storage::Expansion_storage_db store(path.u16string(), u"");
    std::vector<Word_expansions::Package_entry_t> entries = package_entries();
    state.ResumeTiming();
    Word_expansions::Package_write written = Word_expansions::write_confirmed_package(entries, store);
    if (!imported_whole(state, written, store)) break;
  }
}

void BM_read_and_write_package_body_20000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = Bench::fresh_store(bench_folder, "import.db");
    Expansion_storage::Expansion_storage_db store(path.u16string(), u"");
    state.ResumeTiming();
    std::vector<Word_expansions::Package_entry_t> entries;
    bool read = Word_expansions::read_package_entries(package_body(), entries);
    Word_expansions::Package_write written =
        read ? Word_expansions::write_confirmed_package(entries, store) : Word_expansions::Package_write::not_written;
    if (!imported_whole(state, written, store)) break;
  }
}

// state.range(0): 0 into an empty store; 1 over the same shortcuts written before with other texts
// (outside the timing), so that every entry overwrites an expansion: there the write that follows
// the user's yes to the replacement question is timed (write_package).
void BM_write_confirmed_package_50000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path path = Bench::fresh_store(bench_folder, "import.db");
    Expansion_storage::Expansion_storage_db store(path.u16string(), u"");
    std::vector<Word_expansions::Package_entry_t> entries = large_package_entries();
    if (state.range(0) == 1) {
      for (Word_expansions::Package_entry_t& entry : entries) entry.content.text += u" (older)";
      Word_expansions::write_package(entries, store);
    }
    entries = large_package_entries();
    state.ResumeTiming();
    Word_expansions::Package_write written =
        state.range(0) == 0                              ? Word_expansions::write_confirmed_package(entries, store)
        : Word_expansions::write_package(entries, store) ? Word_expansions::Package_write::written
                                                         : Word_expansions::Package_write::not_written;
    if (!imported_whole(state, written, store, large_entry_count)) break;
  }
}

void BM_raw_insert_package_rows_20000(benchmark::State& state) {
  Bench::time_raw_inserts(state, bench_folder, package_rows());
}

}  // namespace

BENCHMARK(BM_write_confirmed_package_20000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_read_and_write_package_body_20000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_raw_insert_package_rows_20000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_write_confirmed_package_50000)->Unit(benchmark::kMillisecond)->Arg(0)->Arg(1)->Iterations(3);

BENCHMARK_MAIN();
