// The store's suggestions, auto-expansion and word-match lookups, answered from memory, against the
// store's own query texts run by SQLite on a second connection, over random stores that change
// between lookups through the store (in and out of transactions) and behind its back.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db_helpers.h"
#include "expansion_storage/expansion_storage_db.h"

namespace Expansion_storage {

namespace {

using Test_support::Raw_db;

// The suggestion query and the auto-expansion query as the store's callers know them.
constexpr const char16_t* suggestion_query =
    u"SELECT   rowid, name,   IFNULL(count, 1)+match_score(?2, name, expanded_text, shortcut) AS matches,   "
    u"expanded_text, shortcut FROM expansions LEFT join statistics ON (expansions.rowid=statistics.expansion_id) "
    u"WHERE match_score(?2, name, expanded_text, shortcut) >0 ORDER BY matches DESC LIMIT ?1";
constexpr const char16_t* auto_expansion_query =
    u"SELECT rowid, length(shortcut) as shortcut_len FROM expansions WHERE tail=?1 AND type=1 AND shortcut = "
    u"SUBSTR(?2, ?3 - (length(shortcut)-1)) ORDER BY shortcut_len DESC;";

// match_score written straight from its definition, for the oracle's connection: 100 for every
// blank-separated piece of the term found in one of the fields, comparing with ASCII letters and
// the three umlauts folded (and every other unit below 0x80 with bit 0x20 set).
char16_t reference_fold(char16_t c) {
  if (c == 0xC4) return 0xE4;
  if (c == 0xD6) return 0xF6;
  if (c == 0xDC) return 0xFC;
  return c < 0x80 ? static_cast<char16_t>(c | 0x20) : c;
}

bool reference_contains(std::u16string_view text, std::u16string_view pattern) {
  if (text.empty()) return false;
  for (size_t at = 0; at + pattern.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < pattern.size() && reference_fold(text[at + i]) == reference_fold(pattern[i])) ++i;
    if (i == pattern.size()) return true;
  }
  return false;
}

std::vector<std::u16string> reference_pieces(std::u16string_view term) {
  std::vector<std::u16string> pieces;
  for (size_t start = 0; !term.empty();) {
    size_t blank = term.find(u' ', start);
    pieces.emplace_back(term.substr(start, blank == std::u16string_view::npos ? blank : blank - start));
    if (blank == std::u16string_view::npos) break;
    start = blank + 1;
  }
  return pieces;
}

std::u16string text_of(sqlite3_value* value) {
  auto text = static_cast<const char16_t*>(sqlite3_value_text16(value));
  return text ? std::u16string(text, static_cast<size_t>(sqlite3_value_bytes16(value)) / 2) : std::u16string();
}

void reference_match_score(sqlite3_context* context, int, sqlite3_value** arguments) {
  std::u16string term = text_of(arguments[0]);
  if (term.empty()) return sqlite3_result_int(context, 100);
  std::u16string name = text_of(arguments[1]), text = text_of(arguments[2]), shortcut = text_of(arguments[3]);
  int found = 0;
  for (const auto& piece : reference_pieces(term)) {
    if (reference_contains(name, piece) || reference_contains(text, piece) || reference_contains(shortcut, piece)) {
      ++found;
    }
  }
  sqlite3_result_int(context, found * 100);
}

// The SUBSTR position the store binds: a surrogate pair counts once.
int reference_characters(std::u16string_view text) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    bool pair_end = i > 0 && text[i] >= 0xDC00 && text[i] <= 0xDFFF && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF;
    if (!pair_end) ++count;
  }
  return count;
}

class Statement {
 public:
  Statement(sqlite3* db, const char16_t* sql) {
    EXPECT_EQ(sqlite3_prepare16_v2(db, sql, -1, &statement_, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }
  sqlite3_stmt* get() const { return statement_; }
  // Binds texts (an absent one as NULL) and integers, in order from ?1.
  Statement& bind(const std::vector<std::optional<std::u16string>>& texts) {
    for (size_t i = 0; i < texts.size(); ++i) {
      int index = static_cast<int>(i + 1);
      if (texts[i]) {
        sqlite3_bind_text16(statement_, index, texts[i]->data(), static_cast<int>(texts[i]->size() * 2),
                            SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_null(statement_, index);
      }
    }
    return *this;
  }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

struct Oracle_row {
  std::int64_t id;
  double rank;  // the query's sort value (REAL when a use count is)
  std::int32_t score;
  std::u16string label;
  bool fast_write;
};

std::vector<Oracle_row> oracle_suggestions(sqlite3* db, const std::u16string& term) {
  Statement query(db, suggestion_query);
  sqlite3_bind_int(query.get(), 1, -1);  // every row: the cut is checked below
  sqlite3_bind_text16(query.get(), 2, term.data(), static_cast<int>(term.size() * 2), SQLITE_TRANSIENT);
  std::vector<Oracle_row> rows;
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    sqlite3_stmt* s = query.get();
    auto name = static_cast<const char16_t*>(sqlite3_column_text16(s, 1));
    std::u16string label = name ? std::u16string(name, static_cast<size_t>(sqlite3_column_bytes16(s, 1)) / 2) : u"";
    auto shortcut = static_cast<const char16_t*>(sqlite3_column_text16(s, 4));
    label += u"   [";
    if (shortcut) label.append(shortcut, static_cast<size_t>(sqlite3_column_bytes16(s, 4)) / 2);
    label += u"]";
    auto text = static_cast<const char16_t*>(sqlite3_column_text16(s, 3));
    std::u16string_view text_view = text ? std::u16string_view(text, sqlite3_column_bytes16(s, 3) / 2) : u"";
    rows.push_back({sqlite3_column_int64(s, 0), sqlite3_column_double(s, 2), sqlite3_column_int(s, 2), label,
                    reference_contains(text_view, u"qa_fastwrite")});
  }
  return rows;
}

// Whether the result is one the query allows: the ranked rows are cut after `limit` inside the
// group of equal rank at the cut, in any order within it, and fast-write rows are dropped after
// the cut. Rows of equal rank are therefore compared as sets.
void expect_possible(const std::vector<Oracle_row>& all, std::int32_t limit, const std::vector<Suggestion_t>& result,
                     const std::string& context) {
  SCOPED_TRACE(context);
  std::map<std::int64_t, const Oracle_row*> by_id;
  for (const auto& row : all) by_id[row.id] = &row;
  std::set<std::int64_t> seen;
  for (size_t i = 0; i < result.size(); ++i) {
    auto found = by_id.find(static_cast<std::int64_t>(result[i].id));
    ASSERT_NE(found, by_id.end()) << "id " << result[i].id << " is not a match";
    const Oracle_row& row = *found->second;
    EXPECT_FALSE(row.fast_write) << row.id;
    EXPECT_EQ(result[i].label, row.label) << row.id;
    EXPECT_EQ(result[i].score, row.score) << row.id;
    EXPECT_TRUE(seen.insert(row.id).second) << "twice: " << row.id;
    if (i > 0) {
      EXPECT_GE(by_id[static_cast<std::int64_t>(result[i - 1].id)]->rank, row.rank) << "order at " << i;
    }
  }
  size_t kept = limit < 0 ? all.size() : std::min(all.size(), static_cast<size_t>(limit));
  size_t plain_above = 0, above = 0, fast_write_at = 0, taken_at = 0;
  double cut = kept == 0 ? 0 : all[kept - 1].rank;
  for (const auto& row : all) {
    if (kept == 0) break;
    if (row.rank > cut) {
      ++above;
      if (!row.fast_write) {
        ++plain_above;
        EXPECT_TRUE(seen.count(row.id)) << "missing " << row.id;
      }
    } else if (row.rank == cut) {
      if (row.fast_write) ++fast_write_at;
      if (seen.count(row.id)) ++taken_at;
    }
  }
  if (kept == 0) {
    EXPECT_TRUE(result.empty());
    return;
  }
  EXPECT_EQ(result.size(), plain_above + taken_at) << "rows below the cut";
  // The places at the cut went to plain rows and, possibly, to fast-write rows of the same rank.
  size_t places = kept - above;
  EXPECT_LE(taken_at, places);
  EXPECT_LE(places - std::min(places, taken_at), fast_write_at);
}

const std::vector<std::u16string> words = {
    u"kind",   u"Regards", u"MEETING", u"stra\u00dfe", u"\u00c4rger",   u"\u00e4RGER",   u"caf\u00e9", u"CAF\u00c9",
    u"a@b",    u"A`B",     u"x_y",     u"X\x7fY",      u"\U0001F600",   u"\u65e5\u672c", u"foo",       u"bar",
    u"Foobar", u"ba",      u"\u00d6l", u"\u00fcber",   u"qa_fastwrite", u"QA_FastWrite"};

class Random_store {
 public:
  explicit Random_store(unsigned seed) : random_(seed) {}

  int pick(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  bool chance(int percent) { return pick(100) < percent; }

  std::u16string word() {
    std::u16string w = words[pick(static_cast<int>(words.size()))];
    if (chance(30)) {  // a piece of a word
      size_t from = static_cast<size_t>(pick(static_cast<int>(w.size())));
      w = w.substr(from, 1 + static_cast<size_t>(pick(static_cast<int>(w.size() - from))));
    }
    for (char16_t& unit : w) {  // letter case changed here and there
      if (!chance(30)) continue;
      if (unit < 0x80) unit = static_cast<char16_t>(unit ^ 0x20);
      if (unit == 0xE4 || unit == 0xC4) unit = static_cast<char16_t>(unit ^ 0x20);
    }
    return w;
  }
  std::u16string words_joined(int count) {
    std::u16string text;
    for (int i = 0; i < count; ++i) text += (i ? u" " : u"") + word();
    return text;
  }
  std::u16string term() {
    if (chance(5)) return u"";
    std::u16string text = words_joined(1 + pick(3));
    if (chance(10)) text += u" ";  // a trailing empty piece
    if (chance(5)) {               // an empty piece inside, or in front
      size_t blank = text.find(u' ');
      text.insert(blank == std::u16string::npos ? 0 : blank, u" ");
    }
    return text;
  }

  // Inserts rows behind the store's back: NULL names and texts, fast-write texts, use counts.
  void insert_rows(sqlite3* db, int count) {
    for (int i = 0; i < count; ++i) {
      std::optional<std::u16string> name, text;
      if (!chance(20)) name = words_joined(1 + pick(2));
      if (!chance(10)) text = words_joined(1 + pick(6));
      if (text && chance(10)) *text += u" run " + word();
      std::u16string shortcut = u"s" + std::u16string(1, static_cast<char16_t>(u'a' + pick(26))) +
                                std::u16string(1, static_cast<char16_t>(u'a' + pick(26))) + word();
      Statement insert(db,
                       u"INSERT OR IGNORE INTO expansions(name, expanded_text, shortcut, type, tail) "
                       u"VALUES(?1, ?2, ?3, 0, ?4);");
      insert.bind({name, text, shortcut, std::u16string(tail_of(shortcut))});
      sqlite3_step(insert.get());
      if (chance(30)) set_count(db, sqlite3_last_insert_rowid(db), pick(20) - 2);
    }
  }
  void set_count(sqlite3* db, std::int64_t id, int count) {
    std::string value = chance(5) ? "NULL" : std::to_string(count);
    sqlite3_exec(
        db,
        ("INSERT OR REPLACE INTO statistics(expansion_id, count) VALUES(" + std::to_string(id) + ", " + value + ");")
            .c_str(),
        nullptr, nullptr, nullptr);
  }

 private:
  std::mt19937 random_;
};

class Lookup_oracle : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_create_function_v2(oracle.get(), "match_score", 4, SQLITE_UTF16, nullptr, reference_match_score,
                                         nullptr, nullptr, nullptr),
              SQLITE_OK);
  }

  void compare_suggestions(Random_store& random, int queries, const std::string& round) {
    static const std::int32_t limits[] = {-1, 0, 1, 2, 3, 10, 50, 100000};
    for (int q = 0; q < queries; ++q) {
      std::u16string term = random.term();
      std::int32_t limit = limits[random.pick(8)];
      std::vector<Oracle_row> all = oracle_suggestions(oracle.get(), term);
      std::vector<Suggestion_t> found = store.get_suggestions(term.data(), term.size(), limit);
      expect_possible(all, limit, found,
                      round + " term '" + std::string(term.begin(), term.end()) + "' limit " + std::to_string(limit));
      if (HasFailure()) return;
    }
    ASSERT_EQ(store.lookup_cache_fault(), "") << round;
  }

  Test_support::Temp_dir dir;
  std::filesystem::path path = dir / "word_expansions.db";
  Expansion_storage_db store{path.u16string(), u""};
  Raw_db oracle{path};
};

TEST_F(Lookup_oracle, SuggestionsAreWhatTheQueryAllowsAsTheStoreChanges) {
  Random_store random(20261216);
  random.insert_rows(oracle.get(), 300);
  compare_suggestions(random, 150, "initial");

  // Through the store: new and changed expansions, deletions, uses.
  for (int i = 0; i < 20; ++i) {
    store.write_expansion(0, random.words_joined(1), u"w" + random.word(), {0, random.words_joined(3), {}, {}},
                          Expansion_type::on_key, u"W");
  }
  store.delete_expansion(7);
  for (int i = 0; i < 40; ++i) store.count_usage(static_cast<std::uint32_t>(1 + random.pick(300)), 2, 5);
  compare_suggestions(random, 100, "after store writes");

  // Behind the store's back, as the main application writes the same file.
  random.insert_rows(oracle.get(), 50);
  oracle.exec(
      "DELETE FROM expansions WHERE rowid % 17 = 0; UPDATE statistics SET count = count + 5 WHERE "
      "expansion_id % 3 = 0; UPDATE expansions SET name = NULL WHERE rowid % 11 = 0;");
  compare_suggestions(random, 100, "after outside writes");

  // Inside an open transaction the store's own uncommitted rows count; the oracle sees them after.
  store.begin_transaction();
  store.write_expansion(0, u"Kind in transaction", u"tx1", {0, u"meeting", {}, {}}, Expansion_type::on_key, u"W");
  std::vector<Suggestion_t> inside = store.get_suggestions(u"transaction", 11, 10);
  store.end_transaction();
  ASSERT_EQ(inside.size(), 1u);
  EXPECT_EQ(inside[0].label, u"Kind in transaction   [tx1]");
  compare_suggestions(random, 50, "after the transaction");

  // Use counts the ranking cannot add in 64 bits, or that are not integers, are ranked by SQLite.
  oracle.exec("INSERT OR REPLACE INTO statistics VALUES(2, 2.5), (3, '7'), (4, 9223372036854775807), (5, x'01');");
  compare_suggestions(random, 100, "odd use counts");
}

// Auto-expansion shortcuts over a small alphabet so that suffixes meet often: letters in two
// cases, an accented letter, a surrogate pair, and for the second store lone surrogates and NUL.
std::u16string random_units(Random_store& random, int symbols, bool odd_units) {
  static const std::u16string plain[] = {u"a", u"b", u"B", u"\u00e9", u"\U0001F600"};
  static const std::u16string odd[] = {u"\xD800", u"\xDC00", std::u16string(1, u'\0')};
  std::u16string text;
  for (int i = 0; i < symbols; ++i) {
    text += odd_units && random.chance(15) ? odd[random.pick(3)] : plain[random.pick(5)];
  }
  return text;
}

// Typed texts, most ending with one of the shortcuts (now and then cut by one unit), looked up by
// the store and by the auto-expansion query on the oracle's connection.
void expect_auto_expansion(Statement& query, Expansion_storage_db& store, const std::u16string& typed,
                           const std::string& round) {
  sqlite3_reset(query.get());
  query.bind({std::u16string(tail_of(typed)), typed});
  sqlite3_bind_int(query.get(), 3, reference_characters(typed));
  std::uint32_t expected_id = 0, expected_length = 99;
  if (sqlite3_step(query.get()) == SQLITE_ROW) {
    expected_id = static_cast<std::uint32_t>(sqlite3_column_int(query.get(), 0));
    expected_length = static_cast<std::uint32_t>(sqlite3_column_int(query.get(), 1));
  }
  std::uint32_t length = 99;
  std::uint32_t id = store.find_auto_expansion(typed.data(), typed.size(), length);
  std::string units;
  for (char16_t unit : typed) units += std::to_string(unit) + " ";
  ASSERT_EQ(id, expected_id) << round << ": " << units;
  ASSERT_EQ(length, expected_length) << round << ": " << units;
}

void compare_auto_expansions(sqlite3* oracle, Expansion_storage_db& store, Random_store& random,
                             const std::vector<std::u16string>& shortcuts, int count, bool odd_units,
                             const std::string& round) {
  Statement query(oracle, auto_expansion_query);
  for (int i = 0; i < count && !::testing::Test::HasFailure(); ++i) {
    std::u16string typed = random_units(random, random.pick(4), odd_units);
    if (random.chance(70)) typed += shortcuts[static_cast<size_t>(random.pick(static_cast<int>(shortcuts.size())))];
    if (random.chance(10) && !typed.empty()) typed.pop_back();  // may split a surrogate pair
    expect_auto_expansion(query, store, typed, round);
  }
  // The structures' own invariants, once the lookups of a step have loaded and used them (the
  // check reads every structure afresh, so it runs once a step rather than once a lookup).
  ASSERT_EQ(store.lookup_cache_fault(), "") << round;
}

class Auto_expansion_oracle : public Lookup_oracle, public ::testing::WithParamInterface<bool> {
 protected:
  void compare(Random_store& random, const std::vector<std::u16string>& shortcuts, const std::string& round) {
    compare_auto_expansions(oracle.get(), store, random, shortcuts, 400, GetParam(), round);
  }
};

TEST_P(Auto_expansion_oracle, LongestShortcutEndingTheTextIsTheQuerysAnswer) {
  Random_store random(GetParam() ? 7 : 11);
  std::vector<std::u16string> shortcuts;
  for (int i = 0; i < 120; ++i) {
    std::u16string shortcut = random_units(random, 1 + random.pick(4), GetParam());
    auto type = static_cast<Expansion_type>(random.pick(3));
    if (store.write_expansion(0, u"n", shortcut, {0, u"t", {}, {}}, type, u"W").id != 0) {
      shortcuts.push_back(shortcut);
    }
  }
  compare(random, shortcuts, "written");

  // Behind the store's back: removed expansions, changed types and a tail that no longer fits.
  oracle.exec(
      "DELETE FROM expansions WHERE rowid % 7 = 0; UPDATE expansions SET type = 0 WHERE rowid % 5 = 0; "
      "UPDATE expansions SET tail = 'zz' WHERE rowid % 9 = 0;");
  compare(random, shortcuts, "changed outside");
}

INSTANTIATE_TEST_SUITE_P(Alphabets, Auto_expansion_oracle, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithLoneSurrogatesAndNul" : "WellFormed"; });

TEST_F(Lookup_oracle, AutoExpansionWrittenInAnOpenTransactionIsFound) {
  store.write_expansion(0, u"n", u"xfg", {0, u"t", {}, {}}, Expansion_type::auto_expansion, u"W");
  store.begin_transaction();
  std::uint32_t id = store.write_expansion(0, u"n", u"mfg", {0, u"t", {}, {}}, Expansion_type::auto_expansion, u"W").id;
  std::uint32_t length = 0;
  EXPECT_EQ(store.find_auto_expansion(u"Xmfg", 4, length), id);
  EXPECT_EQ(length, 3u);
  store.end_transaction();
  EXPECT_EQ(store.find_auto_expansion(u"Xmfg", 4, length), id);
}

TEST_F(Lookup_oracle, AutoExpansionChangedByAnotherConnectionIsAnsweredByTheFile) {
  struct Case {
    const char* change;
    std::uint32_t length;  // of the shortcut then found for Xmfg, 0 for none
  };
  const Case cases[] = {
      {"DELETE FROM expansions WHERE shortcut = 'mfg';", 2},
      {"UPDATE expansions SET type = 2 WHERE shortcut = 'mfg';", 2},
      {"UPDATE expansions SET tail = 'xx' WHERE shortcut = 'mfg';", 2},
      {"DELETE FROM expansions WHERE shortcut IN ('mfg', 'fg');", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    oracle.exec("DELETE FROM expansions;");
    store.write_expansion(0, u"n", u"mfg", {0, u"t", {}, {}}, Expansion_type::auto_expansion, u"W");
    std::uint32_t fg =
        store.write_expansion(0, u"n", u"fg", {0, u"t", {}, {}}, Expansion_type::auto_expansion, u"W").id;
    std::uint32_t length = 99;
    ASSERT_NE(store.find_auto_expansion(u"Xmfg", 4, length), 0u);  // the index is read
    oracle.exec(c.change);
    length = 99;
    std::uint32_t id = store.find_auto_expansion(u"Xmfg", 4, length);
    EXPECT_EQ(id, c.length ? fg : 0u);
    EXPECT_EQ(length, c.length ? c.length : 99u);
  }
}

// The word-match query with the tail lists' part: a word is looked up only when some word-match
// expansion has its last two characters.
constexpr const char16_t* word_match_query =
    u"SELECT rowid FROM expansions WHERE shortcut = ?1 AND type = 2 AND EXISTS (SELECT 1 FROM expansions WHERE "
    u"type = 2 AND tail = ?2);";

// The lookup structures are read once, then follow what the store writes (inserts, overwrites,
// a shortcut or type changed by id, deletions, use counts, categories created and deleted,
// statistics reset, transactions committed and rolled back) and what another connection commits
// before the store's next write; after every step each lookup must give the file's answer, and
// every expansion the step wrote must be linked to an existing category of the name it was given.
class Interleaved_oracle : public Lookup_oracle {
 protected:
  std::u16string shortcut() { return random_units(random, 1 + random.pick(4), false); }
  Expansion_type type() { return static_cast<Expansion_type>(random.pick(3)); }
  // One of three lasting categories, or now and then the newest one a transaction created.
  std::u16string category() {
    if (!newest_category.empty() && random.chance(25)) return newest_category;
    return std::u16string(1, static_cast<char16_t>(u'A' + random.pick(3)));
  }
  std::u16string new_category() {
    std::string digits = std::to_string(++categories_created);
    newest_category = u"N" + std::u16string(digits.begin(), digits.end());
    return newest_category;
  }
  std::vector<std::uint32_t> ids() {
    std::vector<std::uint32_t> all;
    for (const auto& id : oracle.rows("SELECT rowid FROM expansions")) all.push_back(std::stoul(id));
    return all;
  }
  // An expansion id, now and then one that no expansion has (the next one to be given out).
  std::uint32_t some_id() {
    std::vector<std::uint32_t> all = ids();
    if (all.empty() || random.chance(10))
      return static_cast<std::uint32_t>(std::stoul(oracle.value("SELECT ifnull(max(rowid), 0) + 1 FROM expansions")));
    return all[static_cast<size_t>(random.pick(static_cast<int>(all.size())))];
  }
  Written_entry_t write(std::uint32_t id) { return write(id, category()); }
  Written_entry_t write(std::uint32_t id, const std::u16string& category_name) {
    std::u16string text = random.words_joined(1 + random.pick(4));
    Written_entry_t written =
        store.write_expansion(id, random.words_joined(1), shortcut(), {0, text, {}, {}}, type(), category_name);
    if (written.id != 0) written_in_step[written.id] = {written.category_id, category_name};
    return written;
  }
  // One write, rewrite, deletion or (when wanted) use through the store; what it was.
  std::string store_step(bool or_use = true) {
    switch (random.pick(or_use ? 4 : 3)) {
      case 0:
        write(0);
        return "write";
      case 1:
        write(some_id());
        return "rewrite";
      case 2:
        store.delete_expansion(some_id());
        return "delete";
      default:
        store.count_usage(some_id(), 2, 5);
        return "use";
    }
  }
  // Inside a transaction also: a category deleted, an expansion written into a new category.
  std::string transaction_step() {
    switch (random.pick(6)) {
      case 0:
        store.delete_category_by_name(category());
        return "category deleted";
      case 1:
        write(0, new_category());
        return "write into a new category";
      default:
        return store_step();
    }
  }
  void commit_elsewhere() {
    for (int i = random.pick(3); i >= 0; --i) {
      std::u16string text = shortcut();
      Statement insert(oracle.get(),
                       u"INSERT OR IGNORE INTO expansions(name, expanded_text, shortcut, type, tail) "
                       u"VALUES(?1, ?2, ?3, ?4, ?5);");
      insert.bind({random.words_joined(1), random.words_joined(2), text, std::nullopt, std::u16string(tail_of(text))});
      sqlite3_bind_int(insert.get(), 4, random.pick(3));
      sqlite3_step(insert.get());
    }
    std::string id = std::to_string(some_id());
    switch (random.pick(4)) {
      case 0:
        oracle.exec("DELETE FROM expansions WHERE rowid = " + id + ";");
        break;
      case 1:
        oracle.exec("UPDATE expansions SET type = (type + 1) % 3 WHERE rowid = " + id + ";");
        break;
      case 2:
        random.set_count(oracle.get(), std::stoll(id), random.pick(30));
        break;
      default:
        oracle.exec("UPDATE expansions SET name = 'kind meeting' WHERE rowid = " + id + ";");
        break;
    }
  }
  std::vector<std::u16string> shortcuts_in_file() {
    std::vector<std::u16string> all;
    Statement query(oracle.get(), u"SELECT shortcut FROM expansions WHERE shortcut NOT NULL");
    while (sqlite3_step(query.get()) == SQLITE_ROW) all.push_back(text_of(sqlite3_column_value(query.get(), 0)));
    return all;
  }
  void expect_word_match(Statement& query, const std::u16string& word, const std::string& round) {
    sqlite3_reset(query.get());
    query.bind({word, std::u16string(tail_of(word))});
    std::uint32_t expected =
        sqlite3_step(query.get()) == SQLITE_ROW ? static_cast<std::uint32_t>(sqlite3_column_int(query.get(), 0)) : 0;
    std::uint32_t length = 99;
    ASSERT_EQ(store.find_word_match(0, word.data(), word.size(), length), expected) << round;
    ASSERT_EQ(length, expected ? word.size() : 99u) << round;
  }
  // Random typed texts and words, then the shortcut of every expansion the file holds, each typed
  // alone: an expansion the structures lost is found by no random text only by chance.
  void compare_all(const std::vector<std::u16string>& shortcuts, const std::string& round) {
    compare_auto_expansions(oracle.get(), store, random, shortcuts, 40, false, round);
    Statement auto_expansion(oracle.get(), auto_expansion_query);
    Statement word_match(oracle.get(), word_match_query);
    for (int i = 0; i < 40 && !HasFailure(); ++i) {
      expect_word_match(word_match,
                        random.chance(80)
                            ? shortcuts[static_cast<size_t>(random.pick(static_cast<int>(shortcuts.size())))]
                            : shortcut(),
                        round);
    }
    for (const auto& in_file : shortcuts_in_file()) {
      if (HasFailure()) return;
      expect_auto_expansion(auto_expansion, store, in_file, round + " (a shortcut of the file)");
      expect_word_match(word_match, in_file, round + " (a shortcut of the file)");
    }
    if (HasFailure()) return;
    compare_suggestions(random, 4, round);
    if (HasFailure()) return;
    compare_categories(round);
    ASSERT_EQ(store.lookup_cache_fault(), "") << round;
  }
  // No link names a category the file lacks, and what the step wrote (and kept) is linked as the
  // store answered: to the category of the name it was written into.
  void compare_categories(const std::string& round) {
    EXPECT_EQ(oracle.rows("SELECT expansion_id, category_id FROM category_links WHERE category_id NOT IN "
                          "(SELECT rowid FROM categories)"),
              std::vector<std::string>{})
        << round;
    for (const auto& [id, category] : written_in_step) {
      std::string expansion = std::to_string(id);
      if (oracle.value("SELECT count(*) FROM expansions WHERE rowid = " + expansion) == "0") continue;
      std::string name(category.second.begin(), category.second.end());
      EXPECT_EQ(oracle.value("SELECT c.rowid || '|' || c.category_name FROM category_links l JOIN categories c ON "
                             "c.rowid = l.category_id WHERE l.expansion_id = " +
                             expansion),
                std::to_string(category.first) + "|" + name)
          << round << ": expansion " << id;
    }
  }

  Random_store random{20261217};
  std::u16string newest_category;
  int categories_created = 0;
  // The expansions written by the current step: the category id the store gave and its name.
  std::map<std::uint32_t, std::pair<std::uint32_t, std::u16string>> written_in_step;
};

TEST_F(Interleaved_oracle, LookupsFollowTheStoresWritesAndOtherConnectionsCommits) {
  std::vector<std::u16string> shortcuts;
  for (int i = 0; i < 40; ++i) shortcuts.push_back(shortcut());
  for (int i = 0; i < 60; ++i) write(0);
  compare_all(shortcuts, "written");  // reads every structure
  for (int step = 0; step < 160 && !HasFailure(); ++step) {
    std::string what;
    written_in_step.clear();
    int kind = random.pick(100);
    if (kind < 60) {
      what = store_step();
    } else if (kind < 75) {
      ASSERT_TRUE(store.begin_transaction());
      for (int i = random.pick(4); i >= 0; --i) what += transaction_step() + ", ";
      if (random.chance(40)) {
        store.roll_back_transaction();
        written_in_step.clear();
        what += "rolled back";
        // As an import is tried again: the category it created is gone with the rollback.
        if (random.chance(50) && !newest_category.empty()) {
          write(0, newest_category);
          what += ", then written into the newest category";
        }
      } else {
        EXPECT_TRUE(store.end_transaction());
        what += "committed";
      }
    } else if (kind < 93) {
      // Another connection's commit is seen by the store's next write of an expansion at the latest.
      commit_elsewhere();
      what = "committed elsewhere, then " + store_step(false);
    } else if (kind < 96) {
      store.reset_statistics();
      what = "statistics reset";
    } else {
      store.delete_category_by_name(category());
      what = "category deleted";
    }
    ASSERT_EQ(store.lookup_cache_fault(), "") << what;
    compare_all(shortcuts, "step " + std::to_string(step) + ": " + what);
  }
}

// A transaction that changes more expansions than are followed one by one: the structures are
// read again whole after it.
TEST_F(Interleaved_oracle, AfterALargeTransactionTheLookupsAreTheFilesAgain) {
  std::vector<std::u16string> shortcuts;
  for (int i = 0; i < 40; ++i) shortcuts.push_back(shortcut());
  for (int i = 0; i < 40; ++i) write(0);
  compare_all(shortcuts, "before");
  ASSERT_TRUE(store.begin_transaction());
  for (int i = 0; i < 5000; ++i) {
    std::string digits = std::to_string(i);
    std::u16string text = u"w" + std::u16string(digits.begin(), digits.end());
    store.write_expansion(0, u"n", text, {0, u"t", {}, {}}, type(), category());
    if (i % 100 == 0) shortcuts.push_back(text);
  }
  store_step(false);
  ASSERT_TRUE(store.end_transaction());
  compare_all(shortcuts, "after");
}

}  // namespace

}  // namespace Expansion_storage
