// The expansion store's operations on real files: writing rules and categories, transactions,
// the typing-time lookups, suggestions, listings, statistics and backups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_helpers.h"
#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/sql_functions.h"
#include "platform/platform.h"
#include "util/app_files.h"

namespace Expansion_storage {

namespace {

using Test_support::Raw_db;

// The id stays 0 because the write functions take the expansion's id as an argument of its own.
Expansion_content_t text(const char16_t* value) { return {0, value, {}, {}}; }

// The store and the raw connection work on the same file. The raw one sees only what the store has
// committed, which lets the tests tell pending changes from finished ones.
class Store : public ::testing::Test {
 protected:
  // The default type is not found by the typing-time lookups, so tests of those have to pass
  // auto_expansion or word_match.
  Written_entry_t write(std::uint32_t id, const char16_t* shortcut, Expansion_type type = Expansion_type::on_key,
                        const char16_t* category = u"Work", const char16_t* body = u"text",
                        const char16_t* name = u"name") {
    return store.write_expansion(id, name, shortcut, text(body), type, category);
  }
  // The length is written only on a match, so a test that checks it presets a value it can
  // recognise.
  std::uint32_t auto_match(std::u16string_view typed, std::uint32_t& length) {
    return store.find_auto_expansion(typed.data(), typed.size(), length);
  }
  std::uint32_t word_match(std::u16string_view word, std::uint32_t& length) {
    return store.find_word_match(0, word.data(), word.size(), length);
  }

  // The order of the members matters: the store creates the file and its tables before the raw
  // connection opens it, and on destruction both go before the directory is removed.
  Test_support::Temp_dir dir;
  std::filesystem::path path = dir / "word_expansions.db";
  Expansion_storage_db store{Test_support::u16(path), u""};
  Raw_db db{path};
};

TEST_F(Store, NewExpansionGetsTailHashTimeAndCategory) {
  Written_entry_t written = write(0, u"mfg", Expansion_type::auto_expansion);
  ASSERT_NE(written.id, 0u);
  ASSERT_NE(written.category_id, 0u);
  std::string id = std::to_string(written.id);
  // The column holds the hash as a signed number, hence the cast before comparing.
  std::string hash = std::to_string(static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"mfg"))));
  // The tail is the end of the shortcut, two characters long: "mfg" gives "fg". The auto-expansion
  // lookup relies on it, so a write has to keep it in step with the shortcut.
  EXPECT_EQ(db.value("SELECT rowid, shortcut, type, tail, hash_value, expanded_text, name FROM expansions"),
            id + "|mfg|1|fg|" + hash + "|text|name");
  // The minute of tolerance covers the time between the write and the check.
  EXPECT_NEAR(std::stoll(db.value("SELECT last_change FROM expansions")), Test_support::now_seconds(), 60);
  EXPECT_EQ(db.value("SELECT category_name FROM categories WHERE rowid=" + std::to_string(written.category_id)),
            "Work");
  EXPECT_EQ(db.rows("SELECT category_id, expansion_id FROM category_links"),
            std::vector<std::string>{std::to_string(written.category_id) + "|" + id});
}

TEST_F(Store, IdZeroOverwritesTheExpansionWithTheSameShortcut) {
  Written_entry_t first = write(0, u"mfg", Expansion_type::auto_expansion, u"Work");
  // The capture starts after the first write, so the count below belongs to the second one alone.
  Test_support::Log_capture log;
  Written_entry_t second = write(0, u"mfg", Expansion_type::word_match, u"Home", u"other");
  EXPECT_EQ(second.id, first.id);
  EXPECT_NE(second.category_id, first.category_id);
  // With id 0 the store tries an insert first and overwrites when that hits the taken shortcut.
  // The error is therefore logged once although the write succeeds.
  EXPECT_EQ(log.count("ERR\t[Expansion_storage_db::sql_execute]  UNIQUE constraint failed: expansions.shortcut"), 1);
  EXPECT_EQ(db.rows("SELECT shortcut, type, expanded_text FROM expansions"), std::vector<std::string>{"mfg|2|other"});
  // The link is replaced, and the category left without expansions is cleaned up.
  EXPECT_EQ(db.rows("SELECT c.category_name FROM category_links l JOIN categories c ON c.rowid=l.category_id"),
            std::vector<std::string>{"Home"});
  EXPECT_EQ(db.rows("SELECT category_name FROM categories"), std::vector<std::string>{"Home"});
}

TEST_F(Store, WritingByIdChangesShortcutTailAndHash) {
  Written_entry_t first = write(0, u"mfg");
  // A non-zero id changes that row in place, and the values derived from the shortcut have to
  // follow: "sig1" gets the tail "g1" and a new hash.
  Written_entry_t changed = write(first.id, u"sig1");
  EXPECT_EQ(changed.id, first.id);
  std::string hash = std::to_string(static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"sig1"))));
  EXPECT_EQ(db.value("SELECT shortcut, tail, hash_value FROM expansions"), "sig1|g1|" + hash);

  // An id that is not in the file does not fall back to an insert; both returned ids are 0.
  Written_entry_t unknown = write(first.id + 100, u"new");
  EXPECT_EQ(unknown.id, 0u);
  EXPECT_EQ(unknown.category_id, 0u);

  // Taking another expansion's shortcut fails and changes nothing.
  Written_entry_t other = write(0, u"btw");
  // The overwrite on a taken shortcut belongs to id 0. Here it would merge two existing
  // expansions, so the write is refused.
  EXPECT_EQ(write(other.id, u"sig1").id, 0u);
  EXPECT_EQ(db.value("SELECT shortcut FROM expansions WHERE rowid=" + std::to_string(other.id)), "btw");
}

TEST_F(Store, CategoryNamesCompareExactlyAndDeletionClearsTheCache) {
  Written_entry_t a = write(0, u"a1", Expansion_type::on_key, u"Work");
  Written_entry_t b = write(0, u"b1", Expansion_type::on_key, u"Work");
  Written_entry_t c = write(0, u"c1", Expansion_type::on_key, u"work");
  // The empty name is a category like the others and gets a row and an id.
  Written_entry_t d = write(0, u"d1", Expansion_type::on_key, u"");
  EXPECT_EQ(a.category_id, b.category_id);
  EXPECT_NE(c.category_id, a.category_id);
  EXPECT_NE(d.category_id, 0u);
  EXPECT_EQ(db.rows("SELECT category_name FROM categories ORDER BY rowid"),
            (std::vector<std::string>{"Work", "work", ""}));

  // Deleting a category deletes its expansions too: a1 and b1 go, while c1 stays because "work" is
  // another category than "Work".
  EXPECT_TRUE(store.delete_category(a.category_id));
  EXPECT_EQ(db.rows("SELECT shortcut FROM expansions ORDER BY rowid"), (std::vector<std::string>{"c1", "d1"}));
  // A write into the same name after the deletion must not reuse the deleted id.
  Written_entry_t again = write(0, u"e1", Expansion_type::on_key, u"Work");
  EXPECT_NE(again.category_id, 0u);
  EXPECT_EQ(db.value("SELECT category_name FROM categories WHERE rowid=" + std::to_string(again.category_id)), "Work");

  // Deleting a name that is not there counts as success, and looking for it must not create it.
  EXPECT_TRUE(store.delete_category_by_name(u"Unknown"));
  EXPECT_EQ(db.value("SELECT count(*) FROM categories WHERE category_name='Unknown'"), "0");
  EXPECT_TRUE(store.delete_category_by_name(u"work"));
  // Only c1 was in "work"; e1 is in the new "Work" and survives, so deletion by name also compares
  // case exactly.
  EXPECT_EQ(db.rows("SELECT shortcut FROM expansions ORDER BY rowid"), (std::vector<std::string>{"d1", "e1"}));
}

TEST_F(Store, DeletingAnExpansionRemovesItsLinkAndEmptyCategoryButKeepsItsCount) {
  Written_entry_t a = write(0, u"mfg", Expansion_type::auto_expansion, u"Solo");
  store.count_usage(a.id, 3, 10);
  EXPECT_TRUE(store.delete_expansion(a.id));
  EXPECT_EQ(db.value("SELECT count(*) FROM category_links"), "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM categories"), "0");
  // The use count stays in the file after its expansion is gone, so nothing may assume that a
  // statistics row has a matching expansion.
  EXPECT_EQ(db.value("SELECT count(*) FROM statistics"), "1");
  std::uint32_t length = 0;
  // A deletion outside a transaction has to refresh the tail lists in memory, or typing would
  // still find the removed id.
  EXPECT_EQ(auto_match(u"xmfg", length), 0u);
}

// Each write removes what it leaves behind, and nothing else is searched for: the category an
// expansion leaves, the link of a deleted expansion (not when its id was given out again in the same
// transaction), and the cached category when the clean-up removed it.
TEST_F(Store, WritesRemoveTheLinksAndCategoriesTheyLeaveBehind) {
  Written_entry_t a = write(0, u"a1", Expansion_type::on_key, u"Solo");
  Written_entry_t b = write(0, u"b1", Expansion_type::on_key, u"Work");
  // An expansion has one link, so adding it to another category moves it. That leaves "Solo"
  // without expansions, and the category is removed.
  EXPECT_TRUE(store.add_expansion_to_category(a.id, b.category_id));
  EXPECT_EQ(db.rows("SELECT category_name FROM categories"), std::vector<std::string>{"Work"});

  // Deleted and written again inside one transaction: the new expansion takes the same id.
  ASSERT_TRUE(store.begin_transaction());
  // SQLite gives a new row the largest rowid plus one. With b (2) deleted and a (1) still there,
  // c1 gets 2 again. Deleting a first would empty the table, and c1 would get 1.
  store.delete_expansion(b.id);
  Written_entry_t again = write(0, u"c1", Expansion_type::on_key, u"Home");
  store.delete_expansion(a.id);
  EXPECT_TRUE(store.end_transaction());
  ASSERT_EQ(again.id, b.id) << "the largest id is given out again";
  // Cleaning up after the deleted b by its id alone would take the link of c1 with it, as both
  // have the same id. The link of a has to go.
  EXPECT_EQ(db.rows("SELECT c.category_name, l.expansion_id FROM category_links l JOIN categories c ON "
                    "c.rowid = l.category_id"),
            std::vector<std::string>{"Home|" + std::to_string(again.id)});
  EXPECT_EQ(db.rows("SELECT category_name FROM categories"), std::vector<std::string>{"Home"});

  // A category the clean-up removed is not taken from the cache afterwards.
  Written_entry_t d = write(0, u"d1", Expansion_type::on_key, u"Work");
  // This was the only expansion in "Work", so the category row goes as well, while the store may
  // still hold its id in memory.
  store.delete_expansion(d.id);
  Written_entry_t e = write(0, u"e1", Expansion_type::on_key, u"Work");
  // With a stale id from the cache this query would find no row.
  EXPECT_EQ(db.value("SELECT category_name FROM categories WHERE rowid=" + std::to_string(e.category_id)), "Work");
}

// Opening a current file reads and writes nothing but the meta rows it needs: it takes no write
// lock, so it does not wait for another program's write transaction (nor fail in it).
TEST_F(Store, OpeningACurrentFileTakesNoWriteLock) {
  write(0, u"a1", Expansion_type::auto_expansion);
  Raw_db writer(path);
  // BEGIN IMMEDIATE takes the write lock at once but still lets other connections read. The
  // uncommitted row keeps a real change pending.
  ASSERT_EQ(writer.exec("BEGIN IMMEDIATE; INSERT INTO meta VALUES('other', 1);"), "");
  Test_support::Log_capture log;
  auto start = std::chrono::steady_clock::now();
  {
    // An opening that needed the write lock would wait up to this deadline, well past the one
    // second allowed below, so a needless lock shows up as lost time.
    SQLite::Lock_deadline deadline(std::chrono::milliseconds(2000));
    Expansion_storage_db reader(Test_support::u16(path), u"");
    std::uint32_t length = 0;
    // The lookup succeeds during the foreign transaction because reading the committed rows needs
    // no write lock.
    EXPECT_NE(reader.find_auto_expansion(u"xa1", 3, length), 0u);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_EQ(log.count("ERR"), 0) << log.text();
  writer.exec("COMMIT;");
}

TEST_F(Store, OnlyTheShortcutsUniquenessConflictTurnsAnInsertIntoAnOverwrite) {
  struct Case {
    const char* what;
    const char* fixture;  // run on the file after "abc" was written
    bool written;
  };
  // SQLite reports a RAISE(ABORT) in a trigger as a constraint failure too, so the general error
  // class is not enough to choose the overwrite. The trigger guards inserts alone: a mistaken
  // overwrite would go through and show as "new".
  const Case cases[] = {
      {"shortcut taken", "", true},
      {"insert refused by a trigger",
       "CREATE TRIGGER refuse BEFORE INSERT ON expansions BEGIN "
       "SELECT RAISE(ABORT, 'refused'); END;",
       false},
      {"file locked by another writer", "BEGIN IMMEDIATE;", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own file, because the trigger would stay in a shared one and spoil the
    // cases after it.
    Test_support::Temp_dir case_dir;
    auto case_path = case_dir / "e.db";
    Expansion_storage_db case_store(Test_support::u16(case_path), u"");
    ASSERT_NE(case_store.write_expansion(0, u"n", u"abc", text(u"old"), Expansion_type::on_key, u"W").id, 0u);
    Raw_db raw(case_path);
    ASSERT_EQ(raw.exec(c.fixture), "");
    // Keeps the locked case short; without a free lock the write gives up after about 200 ms.
    SQLite::Lock_deadline deadline(std::chrono::milliseconds(200));
    Written_entry_t written = case_store.write_expansion(0, u"n", u"abc", text(u"new"), Expansion_type::on_key, u"W");
    EXPECT_EQ(written.id != 0, c.written);
    // This ends the transaction of the locked case. In the other cases none is open, and the error
    // that SQLite then returns is ignored.
    raw.exec("ROLLBACK;");
    EXPECT_EQ(raw.value("SELECT expanded_text FROM expansions WHERE shortcut='abc'"), c.written ? "new" : "old");
  }
}

// A deletion that cannot have the write lock deleted nothing and says so, as a write does.
TEST_F(Store, DeletionsRefusedTheWriteLockFail) {
  Written_entry_t a = write(0, u"abc");
  Raw_db writer(path);
  ASSERT_EQ(writer.exec("BEGIN IMMEDIATE;"), "");
  {
    // The three deletions share this deadline, so the test does not sit through a long wait for
    // each of them.
    SQLite::Lock_deadline deadline(std::chrono::milliseconds(200));
    EXPECT_FALSE(store.delete_expansion(a.id));
    EXPECT_FALSE(store.delete_category(a.category_id));
    EXPECT_FALSE(store.delete_category_by_name(u"Work"));
  }
  writer.exec("ROLLBACK;");
  // Checked after the other writer has let go, so it shows that the refused deletions left nothing
  // pending that takes effect later.
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions"), "1");
  // A refused deletion must not leave the store unusable: the same call succeeds once the lock is
  // free.
  EXPECT_TRUE(store.delete_expansion(a.id));
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions"), "0");
}

TEST_F(Store, ACommitThatFailsRollsBackAndForgetsTheCachedCategory) {
  ASSERT_TRUE(store.begin_transaction());
  // This creates the category "Fresh" inside the transaction, so the store knows an id that is not
  // committed yet.
  write(0, u"one", Expansion_type::on_key, u"Fresh");
  Raw_db reader(path);
  // BEGIN alone takes no lock; the SELECT takes the read lock and the open transaction keeps it.
  // The store can still write, but its commit cannot finish while the reader holds on.
  ASSERT_EQ(reader.exec("BEGIN; SELECT count(*) FROM expansions;"), "");
  {
    SQLite::Lock_deadline deadline(std::chrono::milliseconds(200));
    // The failed commit also has to end the transaction. Left open, it would make the count below
    // look right merely because nothing was committed, and the next write would join it.
    EXPECT_FALSE(store.end_transaction());
  }
  reader.exec("COMMIT;");
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions"), "0");
  // The category made in the rolled-back transaction is not taken from the cache.
  Written_entry_t again = write(0, u"two", Expansion_type::on_key, u"Fresh");
  // A remembered id from the rolled-back transaction would point to no category, and the query
  // would come back without the name.
  EXPECT_EQ(db.value("SELECT category_name FROM categories WHERE rowid=" + std::to_string(again.category_id)), "Fresh");
}

TEST_F(Store, TransactionPutsCleanUpAndTailReloadOffUntilItsEnd) {
  ASSERT_TRUE(store.begin_transaction());
  Written_entry_t a = write(0, u"mfg", Expansion_type::auto_expansion, u"Work");
  // The second write takes the overwrite path, so it keeps the id of the first and moves the link
  // from "Work" to "Home". Both steps leave work for the clean-up at the end.
  write(0, u"mfg", Expansion_type::auto_expansion, u"Home");
  std::uint32_t length = 0;
  EXPECT_EQ(auto_match(u"xmfg", length), 0u);                   // the tail lists are those of the start
  // The raw connection is outside the transaction and sees the committed state, which is still
  // empty.
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions"), "0");  // not committed yet
  EXPECT_TRUE(store.end_transaction());
  // Ending the transaction reloads the tail lists, and only then does typing find the new
  // shortcut.
  EXPECT_EQ(auto_match(u"xmfg", length), a.id);
  EXPECT_EQ(db.rows("SELECT c.category_name FROM category_links l JOIN categories c ON c.rowid=l.category_id"),
            std::vector<std::string>{"Home"});
  EXPECT_EQ(db.rows("SELECT category_name FROM categories"), std::vector<std::string>{"Home"});
}

// A category deleted inside a transaction brings the tail lists to the transaction's state, with
// the lists read before it or not.
TEST_F(Store, ACategoryDeletedInATransactionBringsTheTailListsToItsState) {
  // Both rounds use the same file, so each takes shortcuts of its own; the row kept in the first
  // round would otherwise be overwritten in the second.
  for (bool read_before : {false, true}) {
    SCOPED_TRACE(read_before ? "lists read before" : "lists not read before");
    std::uint32_t length = 0;
    // Any lookup makes the store read its tail lists; the result does not matter here.
    if (read_before) auto_match(u"xyz", length);
    ASSERT_TRUE(store.begin_transaction());
    Written_entry_t kept = write(0, read_before ? u"mfg" : u"mfh", Expansion_type::auto_expansion, u"Kept");
    Written_entry_t gone = write(0, read_before ? u"gone1" : u"gone2", Expansion_type::on_key, u"Gone");
    EXPECT_EQ(auto_match(read_before ? u"xmfg" : u"xmfh", length), 0u);  // the lists of the start
    // The deletion rebuilds the lists on the store's own connection, which sees its uncommitted
    // rows. The shortcut written earlier in the transaction can therefore be found before the
    // commit.
    ASSERT_TRUE(store.delete_category(gone.category_id));
    EXPECT_EQ(auto_match(read_before ? u"xmfg" : u"xmfh", length), kept.id);
    EXPECT_TRUE(store.end_transaction());
    EXPECT_EQ(store.lookup_cache_fault(), "");
  }
}

TEST_F(Store, NestedBeginFailsAndKeepsTheOpenTransaction) {
  ASSERT_TRUE(store.begin_transaction());
  Test_support::Log_capture log;
  // SQLite has no nested transactions, so the second begin fails. The first one has to stay open,
  // with no rollback of what it holds.
  EXPECT_FALSE(store.begin_transaction());
  EXPECT_EQ(log.count("cannot start a transaction within a transaction"), 1);
  write(0, u"in1", Expansion_type::auto_expansion);
  std::uint32_t length = 0;
  // Still not found, which shows that the write went into the first transaction and was not
  // committed on its own.
  EXPECT_EQ(auto_match(u"in1", length), 0u);
  store.end_transaction();
  EXPECT_NE(auto_match(u"in1", length), 0u);
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions"), "1");
}

TEST(Store_without_file, FailsEveryOperationQuietly) {
  Test_support::Temp_dir dir;
  // A directory cannot be opened as a database.
  Expansion_storage_db store(Test_support::u16(dir.path()), u"");
  // A store that could not open its file still has to answer each call with that call's empty
  // result: false, id 0 or an empty list. Callers need not check for an open file first.
  EXPECT_FALSE(store.begin_transaction());
  EXPECT_EQ(store.write_expansion(0, u"n", u"abc", text(u"t"), Expansion_type::auto_expansion, u"W").id, 0u);
  std::uint32_t length = 0;
  EXPECT_EQ(store.find_auto_expansion(u"abc", 3, length), 0u);
  EXPECT_TRUE(store.get_suggestions(u"a", 1, 10).empty());
  Statistics_t statistics;
  EXPECT_FALSE(store.get_statistics(statistics));
  EXPECT_FALSE(store.count_usage(1, 1, 2));
}

TEST(Store_from_version_1, KeepsOneLinkPerExpansionWithoutTheUniqueConstraint) {
  Test_support::Temp_dir dir;
  auto old_path = dir / "old.db";
  {
    Raw_db old(old_path);
    // The version 1 layout has neither categories nor links, so opening the file has to add those
    // tables.
    ASSERT_EQ(old.exec("CREATE TABLE expansions (shortcut TEXT UNIQUE, expanded_text TEXT);"
                       "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER); INSERT INTO meta VALUES('version',1);"
                       "INSERT INTO expansions(rowid, shortcut, expanded_text) VALUES(1,'a','x'),(2,'b','y');"),
              "");
  }
  {
    // Two links for one expansion, as such a file may carry them.
    Expansion_storage_db upgrade(Test_support::u16(old_path), u"");
    Raw_db old(old_path);
    // Expansion 1 gets two links. The insert is accepted because the upgraded link table does not
    // demand one link per expansion; the store has to keep that rule itself.
    ASSERT_EQ(old.exec("INSERT INTO categories(rowid, category_name) VALUES(7,'A'),(8,'B');"
                       "INSERT INTO category_links VALUES(7,1),(8,1),(7,2);"),
              "");
  }
  Expansion_storage_db old_store(Test_support::u16(old_path), u"");
  Raw_db old(old_path);
  // Reopening removes the surplus link and keeps the later of the two: expansion 1 stays in
  // category 8, not 7.
  EXPECT_EQ(old.rows("SELECT category_id, expansion_id FROM category_links ORDER BY expansion_id"),
            (std::vector<std::string>{"8|1", "7|2"}));
  // Without a constraint to lean on, three kinds of writes have to keep the rule in one
  // transaction: a new expansion in A, its overwrite into B, and a move of expansion 1 from B to
  // A.
  ASSERT_TRUE(old_store.begin_transaction());
  old_store.write_expansion(0, u"n", u"c", text(u"z"), Expansion_type::on_key, u"A");
  old_store.write_expansion(0, u"n", u"c", text(u"z"), Expansion_type::on_key, u"B");
  old_store.write_expansion(1, u"n", u"a", text(u"x"), Expansion_type::on_key, u"A");
  old_store.end_transaction();
  // One link each for a, b and c.
  EXPECT_EQ(old.value("SELECT count(*) FROM category_links"), "3");
  EXPECT_EQ(old.value("SELECT count(*) FROM (SELECT expansion_id FROM category_links GROUP BY expansion_id "
                      "HAVING count(*) > 1)"),
            "0");
}

TEST_F(Store, AutoExpansionTakesTheLongestShortcutThatEndsTheTypedText) {
  std::uint32_t mfg = write(0, u"mfg", Expansion_type::auto_expansion).id;
  std::uint32_t fg = write(0, u"fg", Expansion_type::auto_expansion).id;
  std::uint32_t g = write(0, u"g", Expansion_type::auto_expansion).id;
  // The emoji is a surrogate pair, so this shortcut has three UTF-16 units but counts as two
  // characters. The expected length below is 2 for that reason.
  std::uint32_t smile = write(0, u"a\U0001F600", Expansion_type::auto_expansion).id;
  // These two types share the file with the auto expansions but must not be found by this lookup.
  write(0, u"xyz", Expansion_type::word_match);
  write(0, u"kyz", Expansion_type::on_key);
  struct Case {
    std::u16string_view typed;
    std::uint32_t id;
    std::uint32_t length;
  };
  // "Xmfg" also ends in "fg" and "g", and the longest shortcut wins. A single-character shortcut
  // is found only when it is the whole typed text: "g" matches, "Xg" does not. Case counts, so
  // "XMFG" finds nothing.
  const Case cases[] = {
      {u"Xmfg", mfg, 3},
      {u"mfg", mfg, 3},
      {u"Xfg", fg, 2},
      {u"Xmf", 0, 99},
      {u"g", g, 1},
      {u"Xg", 0, 99},
      {u"XMFG", 0, 99},
      {u"xyz", 0, 99},
      {u"kyz", 0, 99},
      {u"", 0, 99},
      {u"Xa\U0001F600", smile, 2},
      {u"\U0001F600", 0, 99},
  };
  for (const auto& c : cases) {
    // The lookup must leave the length alone when nothing matches, and the preset 99 makes that
    // visible.
    std::uint32_t length = 99;
    EXPECT_EQ(auto_match(c.typed, length), c.id) << c.typed.size();
    EXPECT_EQ(length, c.length) << c.typed.size();
  }
}

TEST_F(Store, WordMatchNeedsTheWholeWordOfAWordMatchExpansion) {
  std::uint32_t id = write(0, u"mfg", Expansion_type::word_match).id;
  write(0, u"btw", Expansion_type::auto_expansion);
  // The type is written as given, without a check against the known values, and the row must not
  // be taken for a word match.
  write(0, u"odd", static_cast<Expansion_type>(3));
  struct Case {
    std::u16string_view word;
    std::uint32_t id;
    std::uint32_t length;
  };
  // Unlike the auto expansion, a word has to equal the shortcut from its first character, so
  // "xmfg" does not find "mfg".
  const Case cases[] = {{u"mfg", id, 3}, {u"xmfg", 0, 99}, {u"btw", 0, 99}, {u"odd", 0, 99}, {u"MFG", 0, 99}};
  for (const auto& c : cases) {
    std::uint32_t length = 99;
    EXPECT_EQ(word_match(c.word, length), c.id);
    EXPECT_EQ(length, c.length);
  }
  // The type-3 row stays in the file.
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions WHERE type=3"), "1");
}

TEST_F(Store, ExactLookupsById) {
  std::uint32_t id = write(0, u"mfg", Expansion_type::word_match, u"Work", u"Kind regards", u"Greeting").id;
  EXPECT_EQ(store.find_entry(u"mfg", 3), id);
  EXPECT_EQ(store.find_entry(u"MFG", 3), 0u);
  EXPECT_EQ(store.get_replacement(id).text, u"Kind regards");
  // get_replacement fills in the text but leaves the content's id at 0. Callers that need the id
  // use look_up_expansion.
  EXPECT_EQ(store.get_replacement(id).id, 0u);
  EXPECT_EQ(store.get_replacement(id + 1).text, u"");

  // The presets show which values the call overwrites.
  std::u16string shortcut = u"old", name = u"old";
  Expansion_content_t content = text(u"old");
  Expansion_type type = Expansion_type::auto_expansion;
  store.look_up_expansion(id, shortcut, content, type, name);
  EXPECT_EQ(shortcut, u"mfg");
  EXPECT_EQ(name, u"Greeting");
  EXPECT_EQ(content.text, u"Kind regards");
  EXPECT_EQ(content.id, id);
  EXPECT_EQ(type, Expansion_type::word_match);

  // The call before set the type, so it is preset again. An unknown id empties the texts and sets
  // the content's id to 0 but leaves the type as the caller had it.
  type = Expansion_type::auto_expansion;
  store.look_up_expansion(id + 1, shortcut, content, type, name);
  EXPECT_EQ(shortcut, u"");
  EXPECT_EQ(name, u"");
  EXPECT_EQ(content.text, u"");
  EXPECT_EQ(content.id, 0u);
  EXPECT_EQ(type, Expansion_type::auto_expansion);
}

TEST_F(Store, SuggestionsRankByUseCountPlusMatchesAndLeaveOutFastWrites) {
  std::uint32_t foo = write(0, u"f1", Expansion_type::on_key, u"W", u"text", u"Foo").id;
  std::uint32_t unused = write(0, u"f2", Expansion_type::on_key, u"W", u"food list", u"Other").id;
  std::uint32_t both = write(0, u"fb", Expansion_type::on_key, u"W", u"bar", u"Foo and more").id;
  // Its name matches "foo", but the text contains QA_FastWrite, and such entries are left out of
  // the suggestions.
  write(0, u"qa", Expansion_type::on_key, u"W", u"run QA_FastWrite now", u"Foo action");
  for (int i = 0; i < 3; ++i) store.count_usage(foo, 2, 3);

  std::vector<Suggestion_t> found = store.get_suggestions(u"foo", 3, 10);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, foo);
  // The score is 100 for the matched piece plus the use count of 3. An expansion that was never
  // used counts as used once, hence the 101 of the other two. Their order is a tie and is not
  // checked.
  EXPECT_EQ(found[0].score, 103);
  EXPECT_EQ(found[0].label, u"Foo   [f1]");
  EXPECT_EQ(found[1].score, 101);
  EXPECT_EQ(found[2].score, 101);

  std::vector<Suggestion_t> two_words = store.get_suggestions(u"foo bar", 7, 10);
  ASSERT_EQ(two_words.size(), 3u);
  EXPECT_EQ(two_words[0].id, both);
  // Both pieces match, 2 * 100 + 1, which puts it ahead of the more often used "Foo" with 103.
  EXPECT_EQ(two_words[0].score, 201);

  // An empty term scores 100 for each entry, so the use count alone decides the order.
  std::vector<Suggestion_t> all = store.get_suggestions(u"", 0, 10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].id, foo);
  EXPECT_EQ(all[0].score, 103);
  EXPECT_EQ(all[1].score, 101);

  // The skipped fast-write row still counts against the limit.
  write(0, u"zz", Expansion_type::on_key, u"W", u"qa_fastwrite", u"Top");
  std::uint32_t top = store.find_entry(u"zz", 2);
  // Nine uses give 109, which puts this row before the 103 of "Foo". With a limit of 1 it takes
  // the only place, is then skipped for its text, and the list comes back empty.
  for (int i = 0; i < 9; ++i) store.count_usage(top, 2, 3);
  EXPECT_EQ(store.get_suggestions(u"", 0, 1).size(), 0u);
  EXPECT_EQ(store.get_suggestions(u"nothing", 7, 10).size(), 0u);
  (void)unused;
}

TEST_F(Store, ListingsAndSearch) {
  std::uint32_t a = write(0, u"p50", Expansion_type::auto_expansion, u"W", u"50 percent", u"half").id;
  write(0, u"q", Expansion_type::on_key, u"W", u"plain", u"x");
  // These rows go in directly to get NULLs into the columns. A NULL name is listed as "default", a
  // NULL shortcut or text drops the row, and an empty text is kept.
  ASSERT_EQ(db.exec("INSERT INTO expansions(rowid, shortcut, expanded_text, name, type) VALUES(50,'nn','t',NULL,0),"
                    "(51,NULL,'t','n',0),(52,'e',NULL,'n',0),(53,'empty','','n',0);"),
            "");
  std::vector<Expansion_entry_t> entries;
  store.get_expansions(entries, 0);
  EXPECT_TRUE(entries.empty());
  store.get_expansions(entries, 100);
  // The four are p50, q, nn and empty; rows 51 and 52 are left out.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].id, a);
  EXPECT_EQ(entries[0].shortcut, u"p50");
  EXPECT_EQ(entries[0].content.text, u"50 percent");
  EXPECT_EQ(entries[0].name, u"half");
  EXPECT_EQ(entries[0].type, 1);
  EXPECT_EQ(entries[0].hash_value, static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"p50"))));
  EXPECT_EQ(entries[2].name, u"default");
  EXPECT_EQ(entries[3].content.text, u"");

  // The percent sign works as a wildcard and not as a character: no field contains "50%", yet "50
  // percent" is found. A search also replaces the earlier contents of the list.
  store.search_expansions(entries, u"50%");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, a);
  store.search_expansions(entries, u"PLAIN");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].shortcut, u"q");
  // The underscore stands for any one character, so it finds each entry that can be listed.
  store.search_expansions(entries, u"_");
  EXPECT_EQ(entries.size(), 4u);
}

TEST_F(Store, CategoriesAndMappings) {
  Written_entry_t a = write(0, u"a1", Expansion_type::on_key, u"Work");
  Written_entry_t b = write(0, u"b1", Expansion_type::on_key, u"Home");
  Written_entry_t c = write(0, u"c1", Expansion_type::on_key, u"Work");
  // A category with an empty name exists and takes part in the mappings, but get_categories leaves
  // it out.
  Written_entry_t empty = write(0, u"d1", Expansion_type::on_key, u"");

  std::vector<Category_entry_t> categories;
  store.get_categories(categories);
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories[0].name, u"Work");
  EXPECT_EQ(categories[0].id, a.category_id);
  EXPECT_EQ(categories[1].name, u"Home");

  // For an unknown id get_category_entry leaves the caller's entry untouched, while
  // get_category_name below empties the name. Callers must not treat the two alike.
  Category_entry_t entry{u"untouched", 77, 5};
  store.get_category_entry(9999, entry);
  EXPECT_EQ(entry.name, u"untouched");
  EXPECT_EQ(entry.id, 77u);
  store.get_category_entry(b.category_id, entry);
  EXPECT_EQ(entry.name, u"Home");
  EXPECT_EQ(entry.id, b.category_id);
  EXPECT_EQ(entry.flags, 0);

  std::u16string name = u"x";
  store.get_category_name(a.category_id, name);
  EXPECT_EQ(name, u"Work");
  store.get_category_name(9999, name);
  EXPECT_EQ(name, u"");

  // The preset entry has to disappear: the call replaces the map and does not add to it.
  Category_mappings by_category{{1234, {1}}};
  store.get_category_mappings(by_category);
  EXPECT_EQ(by_category, (Category_mappings{
                             {a.category_id, {a.id, c.id}}, {b.category_id, {b.id}}, {empty.category_id, {empty.id}}}));
  Entry_mappings by_entry;
  store.get_entry_mappings(by_entry);
  EXPECT_EQ(by_entry,
            (Entry_mappings{
                {a.id, a.category_id}, {b.id, b.category_id}, {c.id, a.category_id}, {empty.id, empty.category_id}}));
}

TEST_F(Store, DefaultCategoryName) {
  // An empty name selects the built-in default. A name passed in takes its place, and with an
  // empty name a function passed as the third argument supplies the text instead.
  EXPECT_EQ(std::u16string(store.get_default_category_name()), u"Own expansions");
  Expansion_storage_db named(Test_support::u16(dir / "other.db"), u"Mine");
  EXPECT_EQ(std::u16string(named.get_default_category_name()), u"Mine");
  Expansion_storage_db translated(Test_support::u16(dir / "third.db"), u"", [] { return u"Eigene Erweiterungen"; });
  EXPECT_EQ(std::u16string(translated.get_default_category_name()), u"Eigene Erweiterungen");
  // No category has the id 42 here; the answer does not depend on the category being present.
  EXPECT_TRUE(store.is_category_enabled(42));
}

TEST_F(Store, CountUsageAddsSavedKeysAndCountsEveryUse) {
  struct Step {
    std::uint32_t id, shortcut_length, expansion_length;
    const char* saved_keys;
    const char* row;
  };
  // A use saves the expansion's length minus the shortcut's, here 10 - 3 = 7. When the shortcut is
  // as long or longer, nothing is added. The plain unsigned 10 - 12 would wrap to 4294967294. The
  // use itself is counted in each case.
  const Step steps[] = {
      {7, 3, 10, "7", "1"},
      {7, 3, 10, "14", "2"},
      {7, 10, 10, "14", "3"},
      {7, 12, 10, "14", "4"},
  };
  for (const auto& step : steps) {
    EXPECT_TRUE(store.count_usage(step.id, step.shortcut_length, step.expansion_length));
    EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='saved_keys'"), step.saved_keys);
    EXPECT_EQ(db.value("SELECT count FROM statistics WHERE expansion_id=7"), step.row);
  }
  // The id is taken as unsigned 32-bit.
  EXPECT_TRUE(store.count_usage(static_cast<std::uint32_t>(-1), 1, 1));
  // A signed id would be stored as -1, and this query would not find it.
  EXPECT_EQ(db.value("SELECT count FROM statistics WHERE expansion_id=4294967295"), "1");
}

TEST_F(Store, StatisticsReportTopFiveAndTheCalculator) {
  std::uint32_t mfg = write(0, u"mfg", Expansion_type::on_key, u"W", u"t", u"Greeting").id;
  // The id 2147483653 is 0x80000005, the calculator's entry. The ids from 900 on belong to no
  // expansion, so they test the labels of rows without one.
  ASSERT_EQ(db.exec("INSERT INTO statistics VALUES(" + std::to_string(mfg) +
                    ",9),(2147483653,4),(900,8),(901,1),(902,2),(903,3),(904,0);"
                    "UPDATE meta SET value=1234 WHERE key='statistics_start_date';"),
            "");
  // Raises the count from 9 to 10 and saves 5 - 1 = 4 keys.
  store.count_usage(mfg, 1, 5);
  Statistics_t statistics;
  // get_statistics appends to the list, so this entry has to stay in front of the five it adds.
  statistics.top.push_back({1, u"kept", 1});
  ASSERT_TRUE(store.get_statistics(statistics));
  EXPECT_EQ(statistics.start_date, 1234);
  EXPECT_EQ(statistics.saved_keys, 4);
  ASSERT_EQ(statistics.extras.size(), 1u);
  EXPECT_EQ(statistics.extras[0].id, 0x80000005u);
  EXPECT_EQ(statistics.extras[0].label, u"Calculator");
  EXPECT_EQ(statistics.extras[0].count, 4);
  // After the kept entry come the counts 10, 8, 4, 3 and 2. The rows with 1 and 0 fall outside the
  // top five.
  ASSERT_EQ(statistics.top.size(), 6u);
  EXPECT_EQ(statistics.top[0].label, u"kept");
  EXPECT_EQ(statistics.top[1].id, mfg);
  EXPECT_EQ(statistics.top[1].label, u"mfg - Greeting");
  EXPECT_EQ(statistics.top[1].count, 10);
  EXPECT_EQ(statistics.top[2].label, u" - ");
  // The calculator is reported under extras with its label and also takes a place in the top list,
  // where the label has no shortcut or name to show.
  EXPECT_EQ(statistics.top[3].id, 0x80000005u);
  EXPECT_EQ(statistics.top[3].label, u" - ");
  EXPECT_EQ(statistics.top[5].count, 2);

  // The reset has to remove the meta rows whose key begins with "tb_" as well.
  ASSERT_EQ(db.exec("INSERT INTO meta VALUES('tb_00000001',5);"), "");
  store.reset_statistics();
  EXPECT_EQ(db.value("SELECT count(*) FROM statistics"), "0");
  EXPECT_EQ(db.value("SELECT count(*) FROM meta WHERE key LIKE 'tb_%'"), "0");
  EXPECT_EQ(db.rows("SELECT key, value FROM meta WHERE key <> 'version' ORDER BY key"),
            (std::vector<std::string>{"saved_keys|0", "statistics_start_date|0"}));
  // Reopening does not restart the statistics after a reset.
  { Expansion_storage_db reopened(Test_support::u16(path), u""); }
  // A start date of 0 is a valid state after a reset, and opening the file must not take it for a
  // missing one and fill in the current time.
  EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='statistics_start_date'"), "0");
}

TEST_F(Store, BackupsCopyTheFileBothWays) {
  std::uint32_t kept = write(0, u"kept").id;
  Test_support::Temp_dir backups;
  std::u16string backup_dir = Test_support::u16(backups.path());
  ASSERT_EQ(store.create_backup(backup_dir), 0);
  EXPECT_TRUE(std::filesystem::exists(backups / "word_expansions.db"));
  // The store does not create the backup directory; a missing one makes the copy fail with 1.
  EXPECT_EQ(store.create_backup(Test_support::u16(backups / "missing")), 1);

  // Written after the backup, so it tells the current file from the restored one.
  write(0, u"later");
  EXPECT_EQ(store.restore_backup(Test_support::u16(backups / "missing")), 1);
  EXPECT_NE(store.find_entry(u"later", 5), 0u);  // still open on the unchanged file

  ASSERT_EQ(store.restore_backup(backup_dir), 0);
  // The backup replaces the whole file and is not merged into it, so "later" is gone and "kept"
  // has its old id.
  EXPECT_EQ(store.find_entry(u"later", 5), 0u);
  EXPECT_EQ(store.find_entry(u"kept", 4), kept);
  std::uint32_t length = 0;
  // After a restore the store has to be open again for writing, with tail lists that follow the
  // new file.
  write(0, u"abc", Expansion_type::auto_expansion);
  EXPECT_NE(auto_match(u"xabc", length), 0u);

  // Without a path there is no file to copy in either direction; both calls return 2, apart from
  // the 1 of a failed copy.
  Expansion_storage_db no_path(u"", u"");
  EXPECT_EQ(no_path.create_backup(backup_dir), 2);
  EXPECT_EQ(no_path.restore_backup(backup_dir), 2);
}

TEST(Backup_path, DirectoryAndTheStoresFileName) {
  std::u16string separator(1, Platform::path_separator);
  // Built with the platform's separator, since the file name is what follows the last one.
  std::u16string database = u"data" + separator + u"plugins" + separator + u"word_expansions.db";
  EXPECT_EQ(Util::backup_file_path(u"backup", database), u"backup" + separator + u"word_expansions.db");
  // A database path without a directory is taken as the file name as a whole.
  EXPECT_EQ(Util::backup_file_path(u"backup", u"plain.db"), u"backup" + separator + u"plain.db");
}

}  // namespace

}  // namespace Expansion_storage
