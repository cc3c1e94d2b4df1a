// The auto-expansion index and the suggestion rows changed in place, one change at a time, against
// the same contents read afresh: the answers must be the same through every compaction the changes
// bring about, and after many changes the memory held stays near that of a fresh read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "db_helpers.h"
#include "expansion_storage/shortcut_suffix_index.h"
#include "expansion_storage/suggestion_rows.h"
#include "expansion_storage/tail_lists.h"

namespace Expansion_storage {

namespace {

using Test_support::Raw_db;

// Shortcuts over a small alphabet (two letter cases, an accented letter, a surrogate pair), so that
// suffixes and hash collisions meet often.
std::u16string random_shortcut(std::mt19937& random, int most_symbols) {
  static const std::u16string symbols[] = {u"a", u"b", u"B", u"\u00e9", u"\U0001F600"};
  std::u16string text;
  // The length is drawn once, from 1 to most_symbols, and counts symbols, not units: the surrogate
  // pair adds two, so five symbols can make ten units.
  for (int i = 0, n = 1 + static_cast<int>(random() % most_symbols); i < n; ++i) text += symbols[random() % 5];
  return text;
}

// Takes the whole contents through add and then build, the reading path, whereas the tests change
// their index through insert and remove. A set gives each shortcut once, so size() can be compared
// with it.
Shortcut_suffix_index fresh_index(const std::set<std::u16string>& shortcuts) {
  Shortcut_suffix_index index;
  for (const auto& shortcut : shortcuts) index.add(shortcut);
  index.build();
  return index;
}

// A failed ASSERT leaves only this function, so a caller in a loop has to look at HasFailure
// itself.
void expect_same_answers(const Shortcut_suffix_index& changed, const std::set<std::u16string>& shortcuts,
                         std::mt19937& random, const std::string& when) {
  Shortcut_suffix_index fresh = fresh_index(shortcuts);
  ASSERT_EQ(changed.size(), shortcuts.size()) << when;
  // Every held shortcut, and random texts, typed after a little text.
  std::vector<std::u16string> typed;
  // No shortcut contains an x, so each one is met as a true suffix of a longer text and never as
  // the whole of it.
  for (const auto& shortcut : shortcuts) typed.push_back(u"x" + shortcut);
  for (int i = 0; i < 200; ++i) typed.push_back(random_shortcut(random, 6));
  for (const auto& text : typed) {
    ASSERT_EQ(changed.longest_suffix(text), fresh.longest_suffix(text)) << when;
    ASSERT_EQ(changed.answers(text), fresh.answers(text)) << when;
  }
}

TEST(Lookup_structures, SuffixIndexChangedInPlaceAnswersAsAFreshOne) {
  std::mt19937 random(5);
  std::set<std::u16string> shortcuts;
  for (int i = 0; i < 300; ++i) shortcuts.insert(random_shortcut(random, 5));
  Shortcut_suffix_index index = fresh_index(shortcuts);
  // Inserting and removing at random, growing the table and compacting it on the way.
  for (int step = 1; step <= 6000; ++step) {
    std::u16string shortcut = random_shortcut(random, 5);
    // Two draws in three insert before step 3000 and one in three afterwards, so the index first
    // grows and then shrinks.
    bool insert = step < 3000 ? random() % 3 != 0 : random() % 3 == 0;
    // Both branches also meet the idle case. One-symbol shortcuts come up in a fifth of the draws
    // and there are only five of them, so a held one is often inserted again and an absent one
    // removed. The set ignores both, and the index has to as well.
    if (insert) {
      index.insert(shortcut);
      shortcuts.insert(shortcut);
    } else {
      index.remove(shortcut);
      shortcuts.erase(shortcut);
    }
    ASSERT_EQ(index.fault(), "") << "step " << step;
    // 6000 is a multiple of 250, so the state after the last step is compared too.
    if (step % 250 == 0) expect_same_answers(index, shortcuts, random, "step " + std::to_string(step));
    if (HasFailure()) return;
  }
}

TEST(Lookup_structures, SuffixIndexKeepsItsSizeThroughManyChanges) {
  std::mt19937 random(9);
  // The same shortcuts as the set, in a vector so that one can be drawn by position.
  std::vector<std::u16string> held;
  std::set<std::u16string> shortcuts;
  while (shortcuts.size() < 20000) {
    std::u16string shortcut = u"k" + random_shortcut(random, 8);
    if (shortcuts.insert(shortcut).second) held.push_back(shortcut);
  }
  Shortcut_suffix_index index = fresh_index(shortcuts);
  // An edit changes one shortcut into another: as many held as before.
  for (int edit = 0; edit < 20000; ++edit) {
    size_t at = random() % held.size();
    std::u16string next = u"k" + random_shortcut(random, 8);
    // Inserting a shortcut already held would leave one fewer than before, so such an edit is
    // dropped, including one that would change a shortcut into itself. The count stays at 20000,
    // which the memory comparison at the end relies on.
    if (shortcuts.count(next)) continue;
    index.remove(held[at]);
    shortcuts.erase(held[at]);
    index.insert(next);
    shortcuts.insert(next);
    // Keeps the vector in step with the set. Otherwise a later edit could remove a shortcut that
    // is already gone and still insert one, and the number held would grow.
    held[at] = next;
    if (edit % 1000 == 0) {
      ASSERT_EQ(index.fault(), "") << "edit " << edit;
    }
  }
  expect_same_answers(index, shortcuts, random, "after the edits");
  size_t fresh = fresh_index(shortcuts).memory_bytes();
  // One eighth above a fresh index is allowed: if that took 800000 bytes, the changed one may take
  // 900000.
  EXPECT_LE(index.memory_bytes(), fresh + fresh / 8) << "fresh " << fresh;
}

// A store file with the expansions and statistics tables, for the rows to be read from.
class Rows_file {
 public:
  struct Row {
    std::int64_t count;
    std::u16string name, text, shortcut;
  };
  Rows_file() {
    db.exec(
        "CREATE TABLE expansions (rowid INTEGER PRIMARY KEY, name TEXT, expanded_text TEXT, shortcut TEXT);"
        "CREATE TABLE statistics (expansion_id INTEGER PRIMARY KEY, count INTEGER);");
  }
  // The file holding exactly these rows.
  void write(const std::map<std::int64_t, Row>& rows) {
    // One transaction around the whole rewrite, so that SQLite commits once and not after every
    // row.
    db.exec("BEGIN; DELETE FROM expansions; DELETE FROM statistics;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare16_v2(db.get(), u"INSERT INTO expansions VALUES(?1, ?2, ?3, ?4);", -1, &insert, nullptr);
    for (const auto& [id, row] : rows) {
      sqlite3_bind_int64(insert, 1, id);
      // SQLITE_STATIC leaves the text where it is, uncopied. The map's strings outlive the
      // statement, and each round binds all four values anew before stepping. Lengths are in
      // bytes, two for each unit.
      sqlite3_bind_text16(insert, 2, row.name.data(), static_cast<int>(row.name.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(insert, 3, row.text.data(), static_cast<int>(row.text.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(insert, 4, row.shortcut.data(), static_cast<int>(row.shortcut.size() * 2), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
      // A count of 1 is written as no statistics row at all, since the suggestion query takes a
      // missing count as 1. A count of 0 does get a row.
      if (row.count != 1) {
        db.exec("INSERT INTO statistics VALUES(" + std::to_string(id) + ", " + std::to_string(row.count) + ");");
      }
    }
    sqlite3_finalize(insert);
    db.exec("COMMIT;");
  }

  // Declared before db because db's path is made from it; destruction runs the other way, so the
  // database closes first.
  Test_support::Temp_dir dir;
  Raw_db db{dir / "rows.db"};
};

std::u16string some_words(std::mt19937& random, int count) {
  static const char16_t* const pool[] = {u"kind", u"regards", u"meeting", u"Call", u"qa_fastwrite", u"today"};
  std::u16string text;
  for (int i = 0; i < count; ++i) text += (i ? u" " : u"") + std::u16string(pool[random() % 6]);
  return text;
}

// Unlike the comparison with SQLite, which lets rows of equal rank come in any order, this asks
// for the same order row by row, ties included. The terms cover the empty one, one piece, two
// pieces, part of a word and no match at all.
void expect_same_ranking(const Suggestion_rows& changed, Rows_file& file,
                         const std::map<std::int64_t, Rows_file::Row>& rows, const std::string& when) {
  file.write(rows);
  Suggestion_rows fresh;
  ASSERT_TRUE(fresh.load(file.db.get()));
  ASSERT_EQ(changed.size(), fresh.size()) << when;
  for (const char16_t* term : {u"", u"kind", u"meeting call", u"rega", u"zzz"}) {
    for (std::int32_t limit : {-1, 1, 3, 20}) {
      std::vector<Suggestion_t> expected = fresh.rank(term, limit), found = changed.rank(term, limit);
      ASSERT_EQ(found.size(), expected.size()) << when;
      for (size_t i = 0; i < found.size(); ++i) {
        ASSERT_EQ(found[i].id, expected[i].id) << when << " at " << i;
        ASSERT_EQ(found[i].label, expected[i].label) << when << " at " << i;
        ASSERT_EQ(found[i].score, expected[i].score) << when << " at " << i;
      }
    }
  }
}

TEST(Lookup_structures, SuggestionRowsChangedInPlaceRankAsFreshOnes) {
  std::mt19937 random(3);
  Rows_file file;
  std::map<std::int64_t, Rows_file::Row> rows;
  // Ids advance by 1 to 3, leaving gaps below 400 for rows added later; the steps draw ids up to
  // 500, so some also land after the last row read.
  for (std::int64_t id = 1; id <= 400; id += 1 + static_cast<std::int64_t>(random() % 3)) {
    rows[id] = {1 + static_cast<std::int64_t>(random() % 4), some_words(random, 1), some_words(random, 3),
                u"s" + some_words(random, 1)};
  }
  file.write(rows);
  Suggestion_rows changed;
  ASSERT_TRUE(changed.load(file.db.get()));
  // Rows replaced, added between and after the rows read, removed and added again, counted and reset.
  for (int step = 1; step <= 3000; ++step) {
    auto id = static_cast<std::int64_t>(1 + random() % 500);
    switch (random() % 5) {
      case 0:
      case 1: {
        // A replaced row keeps its use count and a new one starts at 1. The test on rows.count
        // comes first because rows[id] would create the row.
        Rows_file::Row row{rows.count(id) ? rows[id].count : 1, some_words(random, 1 + random() % 2),
                           some_words(random, 4), u"s" + some_words(random, 1)};
        ASSERT_TRUE(changed.put(id, row.count, row.name, row.text, row.shortcut));
        rows[id] = row;
        break;
      }
      case 2:
        // The id may have no row, in which case nothing may change on either side.
        changed.remove(id);
        rows.erase(id);
        break;
      case 3:
        if (rows.count(id)) {
          // Counts stay below 50, so they order rows within a score but cannot lift one over the
          // next: one piece found gives at most 100 + 49 = 149, two give at least 200.
          rows[id].count = static_cast<std::int64_t>(random() % 50);
          changed.set_count(id, rows[id].count);
        }
        break;
      default:
        // Reached about once in 200 steps, some 15 times in the run, so that counts can build up
        // between resets.
        if (random() % 40 == 0) {
          changed.reset_counts();
          for (auto& [key, row] : rows) row.count = 1;
        }
    }
    ASSERT_EQ(changed.fault(), "") << "step " << step;
    if (step % 300 == 0) expect_same_ranking(changed, file, rows, "step " + std::to_string(step));
    if (HasFailure()) return;
  }
  file.write(rows);
  Suggestion_rows fresh;
  ASSERT_TRUE(fresh.load(file.db.get()));
  // The fixed 16384 bytes give room beyond the eighth, because with at most 500 rows an eighth is
  // little.
  EXPECT_LE(changed.memory_bytes(), fresh.memory_bytes() + fresh.memory_bytes() / 8 + 16384);
}

TEST(Lookup_structures, TailListsCountTheirExpansions) {
  Tail_lists lists;
  // Read in SQLite's order and grouping: the same tail may come under two stored type values.
  lists.append(1, u"fg", 2);
  lists.append(2, u"ab", 1);
  lists.append(1, u"cd", 1);
  // Adds to the first fg of type 1: 2 + 1 = 3 expansions, hence the three removals below.
  lists.append(1, u"fg", 1);
  // Type 3 and the empty tail are loaded but no case expects them: they must neither upset the
  // other lists nor show up in fault().
  lists.append(3, u"zz", 5);
  lists.append(1, u"", 4);
  lists.finish_loading();
  struct Case {
    Expansion_type type;
    const char16_t* tail;
    bool held;
  };
  auto expect = [&](std::initializer_list<Case> cases, const char* when) {
    // The message copies two units of the tail, so a case needs a tail of at least two.
    for (const auto& c : cases)
      EXPECT_EQ(lists.has(c.type, c.tail), c.held) << when << ": " << std::string(c.tail, c.tail + 2);
  };
  EXPECT_EQ(lists.fault(), "");
  expect({{Expansion_type::auto_expansion, u"fg", true},
          {Expansion_type::auto_expansion, u"cd", true},
          {Expansion_type::auto_expansion, u"ab", false},
          {Expansion_type::word_match, u"ab", true},
          {Expansion_type::word_match, u"zz", false}},
         "loaded");
  // Three expansions have fg: it goes with the last of them.
  lists.remove(1, u"fg");
  lists.remove(1, u"fg");
  expect({{Expansion_type::auto_expansion, u"fg", true}}, "two of three removed");
  lists.remove(1, u"fg");
  lists.remove(1, u"fg");  // one too many changes nothing
  // The new tails sort before and after those already held, and ab has a single expansion, so one
  // removal ends it.
  lists.add(2, u"aa");
  lists.add(1, u"zz");
  lists.remove(2, u"ab");
  expect({{Expansion_type::auto_expansion, u"fg", false},
          {Expansion_type::auto_expansion, u"cd", true},
          {Expansion_type::auto_expansion, u"zz", true},
          {Expansion_type::word_match, u"aa", true},
          {Expansion_type::word_match, u"ab", false}},
         "changed");
  EXPECT_EQ(lists.fault(), "");
}

}  // namespace

}  // namespace Expansion_storage
