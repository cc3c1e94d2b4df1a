// Files written by every older version, built here from SQL scripts, are brought to the current
// layout by opening them: same rowids, hashes filled, old use counts moved into `statistics`,
// unlinked expansions put into "Allgemein", the page size set. Steps whose table copy would lose
// rows stop the chain without recording the next version.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "db_helpers.h"
#include "expansion_storage/converters.h"
#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/sql_functions.h"

namespace Expansion_storage {

namespace {

using Test_support::Raw_db;
using Test_support::Temp_dir;

// The current layout, as Raw_db::layout describes it.
const std::vector<std::string> current_layout = {
    "table categories: rowid|INTEGER|0||1 category_name|TEXT|0||0",
    "unique categories(category_name)",
    "table category_links: category_id|INTEGER|1||0 expansion_id|INTEGER|1||0",
    "unique category_links(expansion_id)",
    "table expansions: rowid|INTEGER|0||1 hash_value|INTEGER|0||0 type|INTEGER|0|0|0 tail|TEXT|0||0 "
    "shortcut|TEXT|0||0 expanded_text|TEXT|0||0 name|TEXT|0||0 last_change|INTEGER|0||0",
    "unique expansions(shortcut)",
    "table meta: key|TEXT|0||0 value|INTEGER|0||0",
    "unique meta(key)",
    "table statistics: expansion_id|INTEGER|0||1 count|INTEGER|0||0",
    "index tail_lookup(tail,type) WHERE tail NOT NULL AND type=1",
};

// Files that began at version 1 or older keep category_links without the UNIQUE constraint.
std::vector<std::string> layout_without_unique_links() {
  // std::erase removes elements equal to the given text, so this string must match its entry in
  // current_layout character for character. If the two drift apart, nothing is removed and the
  // cases that use this layout fail at the layout comparison.
  std::vector<std::string> layout = current_layout;
  std::erase(layout, "unique category_links(expansion_id)");
  return layout;
}

// The same three expansions in every fixture: rowids 5, 9, 12.
const char* const rows_v0 =
    "INSERT INTO expansions(rowid, shortcut, expanded_text) VALUES(5,'abc','Alpha Beta'),(9,'x','ex'),"
    "(12,'mfg','Mit freundlichen Gr\xc3\xbc\xc3\x9f" "en');";
// Columns are named in the INSERT, so the rows fit any layout that has them, whatever its column
// order. The literal is split before "en" because a hex escape takes in as many hex digits as
// follow: without the split, the "e" would become part of \x9f.
const char* const rows_v3 =
    "INSERT INTO expansions(rowid, shortcut, expanded_text, name, type, tail) VALUES(5,'abc','Alpha Beta','first',1,"
    "'bc'),(9,'x','ex',NULL,0,NULL),(12,'mfg','Mit freundlichen Gr\xc3\xbc\xc3\x9f" "en','greeting',2,'fg');";
// A VALUES list used as a subquery names its columns column1, column2 and so on. The hash is
// computed from the shortcut by the SQL function murmur_hash, so the script only runs on a
// connection where build_fixture has registered it. last_change is not set and stays NULL in the
// layouts that have it.
const char* const rows_v5 =
    "INSERT INTO expansions(rowid, hash_value, shortcut, expanded_text, name, type, tail) SELECT column1, "
    "murmur_hash(column2), column2, column3, column4, column5, column6 FROM (VALUES(5,'abc','Alpha Beta','first',1,"
    "'bc'),(9,'x','ex',NULL,0,NULL),(12,'mfg','Mit freundlichen Gr\xc3\xbc\xc3\x9f" "en','greeting',2,'fg'));";

// The page size must be set before the first CREATE TABLE, since SQLite applies it directly only
// while the database is still empty. This layout also serves the version 0 case, which differs by
// having no version row in meta.
const std::string layout_v1 =
    "PRAGMA page_size=1024;"
    "CREATE TABLE expansions (shortcut TEXT UNIQUE, expanded_text TEXT);"
    "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);";
// category_links already has its UNIQUE constraint here, so files from this version on are
// compared with the full current_layout. category_name is still NOT NULL, which the current layout
// no longer has.
const std::string layout_v2 =
    "PRAGMA page_size=1024;"
    "CREATE TABLE expansions (shortcut TEXT UNIQUE, expanded_text TEXT, name TEXT);"
    "CREATE TABLE categories (category_name TEXT NOT NULL UNIQUE);"
    "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);"
    "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);";
// The rowid is implicit in this layout, yet category_links refers to it by number. A table copy
// during the upgrade has to carry the rowids over explicitly, or links such as 4|12 would point to
// another expansion or to none.
const std::string layout_v3 =
    "PRAGMA page_size=1024;"
    "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
    "CREATE TABLE expansions (shortcut TEXT UNIQUE, name TEXT, expanded_text TEXT, type INTEGER, tail TEXT);"
    "CREATE INDEX tail_lookup ON expansions (tail) WHERE tail NOT NULL;"
    "CREATE TABLE categories (category_name TEXT UNIQUE);"
    "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);";
// Differs from version 3 only in tail_lookup, which now covers type as well as tail.
const std::string layout_v4 =
    "PRAGMA page_size=1024;"
    "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
    "CREATE TABLE expansions (shortcut TEXT UNIQUE, name TEXT, expanded_text TEXT, type INTEGER, tail TEXT);"
    "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;"
    "CREATE TABLE categories (category_name TEXT UNIQUE);"
    "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);";
// From here rowid is a declared primary key and hash_value is stored. The index hashed_word_lookup
// exists in this layout only and is absent from current_layout, so the upgrade has to get rid of
// it.
const std::string layout_v5 =
    "PRAGMA page_size=1024;"
    "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
    "CREATE TABLE expansions ( rowid INTEGER PRIMARY KEY, hash_value INTEGER, type INTEGER DEFAULT 0, shortcut TEXT "
    "UNIQUE, expanded_text TEXT, name TEXT, tail TEXT );"
    "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;"
    "CREATE INDEX hashed_word_lookup ON expansions( hash_value ) WHERE type = 2;"
    "CREATE TABLE categories (rowid INTEGER PRIMARY KEY, category_name TEXT UNIQUE);"
    "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);";
// Against version 5, tail has moved in front of shortcut and tail_lookup is limited to type 1.
// Column order counts because the layout comparison lists columns in order. The page size is
// already the final 4096.
const std::string layout_v6 =
    "PRAGMA page_size=4096;"
    "CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
    "CREATE TABLE expansions ( rowid INTEGER PRIMARY KEY, hash_value INTEGER, type INTEGER DEFAULT 0, tail TEXT, "
    "shortcut TEXT UNIQUE, expanded_text TEXT, name TEXT );"
    "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL AND type=1;"
    "CREATE TABLE categories (rowid INTEGER PRIMARY KEY, category_name TEXT UNIQUE);"
    "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);";
// ADD COLUMN appends last_change at the end, the same place it has in current_layout. These
// strings are built from one another at start-up in the order they are defined, so layout_v6 has
// to stay above this line.
const std::string layout_v7 = layout_v6 + "ALTER TABLE expansions ADD COLUMN last_change INTEGER;";
// Has the same tables, columns and indexes as current_layout, so a version 8 case tests what
// happens to the data rather than to the structure.
const std::string layout_v8 =
    layout_v7 + "CREATE TABLE statistics (expansion_id INTEGER PRIMARY KEY, count INTEGER);";

// Cases that include these settings expect them back unchanged, 1500000000 and 42. Cases without
// them expect a fresh start date and a saved_keys of 0.
const std::string stats_meta = "INSERT INTO meta VALUES('statistics_start_date',1500000000),('saved_keys',42);";

// The cases fill this struct by position, so a new field belongs at the end with a default value,
// as last_change has, or every case must be adjusted. The vectors hold rows as Raw_db::rows
// returns them, with columns joined by "|" and a missing value written as NULL, in the order of
// the test's queries.
struct Upgrade_case {
  const char* name;
  std::string script;
  std::vector<std::string> layout;
  std::vector<std::string> names;       // rowid|name of the three expansions
  std::vector<std::string> types;       // rowid|type|tail
  std::vector<std::string> links;       // category_id|expansion_id
  std::vector<std::string> statistics;  // expansion_id|count
  std::vector<std::string> meta;        // key|value apart from version and the start date
  const char* start_date;               // "now" when set by the upgrade or the opening
  const char* last_change = "now";      // of every expansion
};

// The layouts of versions 0 and 1 have no name column, so the upgraded rows must show NULL and not
// an empty text.
const std::vector<std::string> no_names = {"5|NULL", "9|NULL", "12|NULL"};
const std::vector<std::string> names = {"5|first", "9|NULL", "12|greeting"};
// Version 2 and older have neither type nor tail. The upgrade must give such rows type 0, not
// NULL, and leave tail NULL.
const std::vector<std::string> untyped = {"5|0|NULL", "9|0|NULL", "12|0|NULL"};
// Row 12 has a tail but type 2, so it lies outside the final partial index, which takes type 1
// only. Its tail must survive all the same.
const std::vector<std::string> typed = {"5|1|bc", "9|0|NULL", "12|2|fg"};

// Old use counts sit in meta under keys with a hexadecimal expansion id. From version 5 on they
// are copied to statistics and the keys stay in meta: tb_0000000C with value 7 gives the row 12|7.
// Up to version 4 the keys are dropped and statistics stays empty. If a statistics row already
// exists it wins: id 42 keeps 11 although tb_0000002A says 5.
std::vector<Upgrade_case> upgrade_cases() {
  // In the LIKE case, "_" stands for any one character and ASCII case is ignored, so TB_00000003
  // and tbX00000007 count as keys too and give 3|1 and 7|9. tb_0x0000c gives 12|2, since the 0x
  // prefix is accepted. For links, the version 2 case has only 12 linked, so 5 and 9 join category
  // 3, while the version 3 case has no Allgemein and keeps just 4|12.
  return {
      {"v0: meta without a version row; old keys are dropped",
       layout_v1 + rows_v0 + "INSERT INTO meta VALUES('tb_00000005',3);", layout_without_unique_links(), no_names,
       untyped, {}, {}, {"saved_keys|0"}, "now"},
      {"v1", layout_v1 + rows_v0 + "INSERT INTO meta VALUES('version',1),('tb_00000005',3);",
       layout_without_unique_links(), no_names, untyped, {}, {}, {"saved_keys|0"}, "now"},
      {"v2: unlinked expansions go to Allgemein",
       layout_v2 + rows_v0 +
           "UPDATE expansions SET name='first' WHERE rowid=5; UPDATE expansions SET name='greeting' WHERE rowid=12;"
           "INSERT INTO categories(rowid, category_name) VALUES(3,'Allgemein'),(4,'Work');"
           "INSERT INTO category_links VALUES(4,12); INSERT INTO meta VALUES('version',2);",
       current_layout, names, untyped, {"3|5", "3|9", "4|12"}, {}, {"saved_keys|0"}, "now"},
      {"v3: without Allgemein nothing is linked",
       layout_v3 + rows_v3 +
           "INSERT INTO categories(rowid, category_name) VALUES(4,'Work'); INSERT INTO category_links VALUES(4,12);"
           "INSERT INTO meta VALUES('version',3);",
       current_layout, names, typed, {"4|12"}, {}, {"saved_keys|0"}, "now"},
      {"v4: old use counts are dropped, statistics settings kept",
       layout_v4 + rows_v3 + stats_meta +
           "INSERT INTO categories(rowid, category_name) VALUES(4,'Work'); INSERT INTO category_links VALUES(4,12);"
           "INSERT INTO meta VALUES('version',4),('tb_0000000C',7);",
       current_layout, names, typed, {"4|12"}, {}, {"saved_keys|42"}, "1500000000"},
      {"v5: use counts move into statistics",
       layout_v5 + rows_v5 + stats_meta +
           "INSERT INTO categories(rowid, category_name) VALUES(4,'Allgemein'); INSERT INTO category_links "
           "VALUES(4,12); INSERT INTO meta VALUES('version',5),('tb_0000000C',7);",
       current_layout, names, typed, {"4|5", "4|9", "4|12"}, {"12|7"}, {"saved_keys|42", "tb_0000000C|7"},
       "1500000000"},
      {"v6", layout_v6 + rows_v5 + stats_meta + "INSERT INTO meta VALUES('version',6);", current_layout, names, typed,
       {}, {}, {"saved_keys|42"}, "1500000000"},
      {"v7: keys matched by LIKE, hex ids with prefix",
       layout_v7 + rows_v5 + stats_meta +
           "INSERT INTO meta VALUES('version',7),('tb_0000002A',5),('TB_00000003',1),('tbX00000007',9),"
           "('tb_0x0000c',2);",
       current_layout, names, typed, {}, {"3|1", "7|9", "12|2", "42|5"},
       {"TB_00000003|1", "saved_keys|42", "tbX00000007|9", "tb_0000002A|5", "tb_0x0000c|2"}, "1500000000"},
      {"v7: an existing statistics row keeps its count",
       layout_v8 + rows_v5 + stats_meta +
           "INSERT INTO statistics VALUES(42,11); INSERT INTO meta VALUES('version',7),('tb_0000002A',5);",
       current_layout, names, typed, {}, {"42|11"}, {"saved_keys|42", "tb_0000002A|5"}, "1500000000"},
      {"v8: Allgemein collects the unlinked",
       layout_v8 + rows_v5 + stats_meta +
           "INSERT INTO statistics VALUES(12,4); INSERT INTO categories(rowid, category_name) "
           "VALUES(2,'Allgemein'),(6,'Work'); INSERT INTO category_links VALUES(6,12);"
           "UPDATE expansions SET last_change=1600000000; INSERT INTO meta VALUES('version',8);",
       current_layout, names, typed, {"2|5", "2|9", "6|12"}, {"12|4"}, {"saved_keys|42"}, "1500000000", "1600000000"},
  };
}

// Returns void because ASSERT_EQ leaves a function with a plain return and does not compile in one
// that returns a value.
void build_fixture(const std::filesystem::path& path, const std::string& script) {
  Raw_db db(path);
  // SQL functions belong to one connection, so murmur_hash has to be registered on this one before
  // the script runs.
  ASSERT_EQ(register_murmur_hash(db.get()), SQLITE_OK);
  ASSERT_EQ(db.exec(script), "");
}

// Calls murmur3_32 directly rather than through SQL, so the expected value does not depend on the
// registered function. The cast to a signed type matters for hashes with the top bit set: the bit
// pattern 0xFFFFFFFF is expected as -1.
std::string hash_of(const char16_t* shortcut) {
  return std::to_string(static_cast<std::int32_t>(murmur3_32(std::u16string_view(shortcut))));
}

// Each case gets its own directory and is opened once; the upgrade happens inside the store's
// constructor. The results are then read over a separate plain connection, so the checks see what
// reached the file and not what the store holds in memory.
TEST(Upgrade, EveryOlderVersionEndsAtTheCurrentLayout) {
  for (const auto& c : upgrade_cases()) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    auto path = dir / "word_expansions.db";
    build_fixture(path, c.script);
    { Expansion_storage_db store(Test_support::u16(path), u""); }

    Raw_db db(path);
    EXPECT_EQ(db.layout(), c.layout);
    EXPECT_EQ(db.value("PRAGMA page_size"), "4096");
    EXPECT_EQ(db.value("PRAGMA encoding"), "UTF-16le");
    // The number is written out and does not follow current_expansion_db_version. A new version
    // needs this line, current_layout and the limits in the chain test changed as well.
    EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='version'"), "9");
    // Layouts before version 5 have no hash column, so for them the upgrade must compute the
    // values. For later ones this shows that the stored hashes came through the copying unchanged.
    EXPECT_EQ(db.rows("SELECT rowid, shortcut, hash_value FROM expansions ORDER BY rowid"),
              (std::vector<std::string>{"5|abc|" + hash_of(u"abc"), "9|x|" + hash_of(u"x"),
                                        "12|mfg|" + hash_of(u"mfg")}));
    EXPECT_EQ(db.rows("SELECT rowid, name FROM expansions ORDER BY rowid"), c.names);
    EXPECT_EQ(db.rows("SELECT rowid, type, tail FROM expansions ORDER BY rowid"), c.types);
    // Wrapping the pointer in std::string compares the characters; two const char pointers would
    // be compared by address. The query needs its IS NULL part because a comparison with NULL is
    // not true, so a row without a date would otherwise go uncounted.
    if (std::string(c.last_change) == "now") {
      EXPECT_EQ(db.value("SELECT count(*) FROM expansions WHERE last_change IS NULL OR last_change < "
                         "strftime('%s','now') - 60"),
                "0");
    } else {
      // DISTINCT folds equal dates into one, so the result is the single expected number only if
      // the dates agree. One refreshed row would add a second number after a comma.
      EXPECT_EQ(db.value("SELECT group_concat(DISTINCT last_change) FROM expansions"), c.last_change);
    }
    EXPECT_EQ(db.rows("SELECT category_id, expansion_id FROM category_links ORDER BY expansion_id"), c.links);
    EXPECT_EQ(db.rows("SELECT expansion_id, count FROM statistics ORDER BY expansion_id"), c.statistics);
    // The order is by byte value: capitals come before small letters and "X" before "_", so
    // TB_00000003 precedes saved_keys and tbX00000007 precedes tb_0000002A. The expected lists
    // must follow it.
    EXPECT_EQ(db.rows("SELECT key, value FROM meta WHERE key NOT IN ('version','statistics_start_date') ORDER BY key"),
              c.meta);
    std::string start = db.value("SELECT value FROM meta WHERE key='statistics_start_date'");
    if (std::string(c.start_date) == "now") {
      // The 60 seconds leave room for a slow run between the upgrade and this check. If the row
      // were missing, stoll would most likely find no number and throw, which also fails the test.
      EXPECT_NEAR(std::stoll(start), Test_support::now_seconds(), 60);
    } else {
      EXPECT_EQ(start, c.start_date);
    }
  }
}

TEST(Upgrade, NewFileIsCreatedAtTheCurrentLayout) {
  Temp_dir dir;
  auto path = dir / "new.db";
  { Expansion_storage_db store(Test_support::u16(path), u""); }
  Raw_db db(path);
  EXPECT_EQ(db.layout(), current_layout);
  EXPECT_EQ(db.value("PRAGMA page_size"), "4096");
  // Apart from the start date, a new file holds exactly these two rows, so any setting written at
  // creation has to be added here.
  EXPECT_EQ(db.rows("SELECT key, value FROM meta WHERE key <> 'statistics_start_date' ORDER BY key"),
            (std::vector<std::string>{"saved_keys|0", "version|9"}));
  EXPECT_NEAR(std::stoll(db.value("SELECT value FROM meta WHERE key='statistics_start_date'")),
              Test_support::now_seconds(), 60);
  EXPECT_EQ(db.value("SELECT count(*) FROM statistics"), "0");
}

// The clean-up of links without their expansion and of categories without links runs over the
// whole file once it was upgraded (a current file's own writes clean up after themselves).
TEST(Upgrade, AnUpgradedFileLosesOrphanedLinksAndEmptyCategories) {
  Temp_dir dir;
  auto path = dir / "f.db";
  // Link 6|99 has no expansion 99 and category 7 has no links, so both must go. Allgemein has no
  // links in the script either, but it receives 5 and 9 during the upgrade and therefore has to be
  // filled before empty categories are removed.
  build_fixture(path, layout_v8 + rows_v5 +
                          "INSERT INTO categories(rowid, category_name) VALUES(2,'Allgemein'),(6,'Work'),(7,'Empty');"
                          "INSERT INTO category_links VALUES(6,12),(6,99); INSERT INTO meta VALUES('version',8);");
  { Expansion_storage_db store(Test_support::u16(path), u""); }
  Raw_db db(path);
  EXPECT_EQ(db.rows("SELECT category_id, expansion_id FROM category_links ORDER BY expansion_id"),
            (std::vector<std::string>{"2|5", "2|9", "6|12"}));
  EXPECT_EQ(db.rows("SELECT category_name FROM categories ORDER BY rowid"),
            (std::vector<std::string>{"Allgemein", "Work"}));
}

TEST(Upgrade, CurrentAndNewerFilesAreLeftAlone) {
  // 9 is the current version and 12 stands for a file from a newer program. Both must keep their
  // number: writing 9 into the second would mislabel it.
  for (const char* version : {"9", "12"}) {
    Temp_dir dir;
    auto path = dir / "f.db";
    // A layout no step would leave: any upgrade step would change it.
    build_fixture(path, layout_v3 + rows_v3 + "INSERT INTO meta VALUES('version'," + version + ");");
    { Expansion_storage_db store(Test_support::u16(path), u""); }
    Raw_db db(path);
    EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='version'"), version);
    // Setting the page size belongs to the upgrade as well, so a file that needs no upgrade keeps
    // its 1024.
    EXPECT_EQ(db.value("PRAGMA page_size"), "1024");
    EXPECT_EQ(db.value("SELECT group_concat(name) FROM pragma_table_info('expansions')"),
              "shortcut,name,expanded_text,type,tail");
  }
}

// Two rows with the same shortcut in a table without the UNIQUE constraint: the copy into the new
// table fails on its constraint and keeps no row.
TEST(Upgrade, ACopyThatLosesRowsStopsTheChainAtItsVersion) {
  // version, columns and tail_index describe the file before the opening and must still hold after
  // it, because the step that stops has to leave the old table and its index in place.
  struct Case {
    const char* name;
    std::string script;
    const char* version;
    const char* columns;
    const char* tail_index;
  };
  // Both fixtures leave UNIQUE off the shortcut column and store "dup" twice, in rows 5 and 6.
  // They differ in the starting version, so each reaches the failing copy in a different step.
  const Case cases[] = {
      {"4 to 5",
       "PRAGMA page_size=1024; CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
       "CREATE TABLE expansions (shortcut TEXT, name TEXT, expanded_text TEXT, type INTEGER, tail TEXT);"
       "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;"
       "CREATE TABLE categories (category_name TEXT UNIQUE);"
       "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);"
       "INSERT INTO expansions(rowid, shortcut, expanded_text) VALUES(5,'dup','one'),(6,'dup','two');"
       "INSERT INTO meta VALUES('version',4),('tb_00000005',3);",
       "4", "shortcut,name,expanded_text,type,tail",
       "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL"},
      {"5 to 6",
       "PRAGMA page_size=1024; CREATE TABLE meta (key TEXT UNIQUE, value INTEGER);"
       "CREATE TABLE expansions ( rowid INTEGER PRIMARY KEY, hash_value INTEGER, type INTEGER DEFAULT 0, shortcut "
       "TEXT, expanded_text TEXT, name TEXT, tail TEXT );"
       "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL;"
       "CREATE TABLE categories (rowid INTEGER PRIMARY KEY, category_name TEXT UNIQUE);"
       "CREATE TABLE category_links (category_id INTEGER NOT NULL, expansion_id INTEGER NOT NULL UNIQUE);"
       "INSERT INTO expansions(rowid, shortcut, expanded_text) VALUES(5,'dup','one'),(6,'dup','two');"
       "INSERT INTO meta VALUES('version',5),('tb_00000005',3);",
       "5", "rowid,hash_value,type,shortcut,expanded_text,name,tail",
       "CREATE INDEX tail_lookup ON expansions( tail, type ) WHERE tail NOT NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Temp_dir dir;
    auto path = dir / "f.db";
    build_fixture(path, c.script);
    // The second opening starts from what the first one left. It must run into the same failure
    // and stop in the same state, so a leftover table or a half-done change from the first attempt
    // would show up here.
    for (int opening = 0; opening < 2; ++opening) {
      { Expansion_storage_db store(Test_support::u16(path), u""); }
      Raw_db db(path);
      EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='version'"), c.version);
      EXPECT_EQ(db.value("SELECT group_concat(name) FROM pragma_table_info('expansions')"), c.columns);
      EXPECT_EQ(db.rows("SELECT rowid, shortcut, expanded_text FROM expansions ORDER BY rowid"),
                (std::vector<std::string>{"5|dup|one", "6|dup|two"}));
      // Finds any helper table whose name begins with "expansions" that was left behind. Automatic
      // indexes do not match, as their names begin with sqlite_autoindex.
      EXPECT_EQ(db.rows("SELECT name FROM sqlite_master WHERE name LIKE 'expansions%'"),
                std::vector<std::string>{"expansions"});
      // SQLite stores the text of the CREATE INDEX statement, and it is compared character by
      // character, spaces included. The index text in the script and in tail_index must be changed
      // together.
      EXPECT_EQ(db.value("SELECT sql FROM sqlite_master WHERE name='tail_lookup'"), c.tail_index);
      // A successful upgrade from version 4 drops this key, as the v4 case above shows. When the
      // copy fails, the count must still be there, so it may not be lost ahead of the copy.
      EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='tb_00000005'"), "3");
    }
  }
}

// The key matches the pattern for use counts, but "zz000001" is not a hexadecimal number, so the
// conversion throws and the exception must reach whoever opens the store.
TEST(Upgrade, MalformedLegacyCountKeyRaisesAndLeavesTheFileClosedAtVersion7) {
  Temp_dir dir;
  auto path = dir / "f.db";
  build_fixture(path, layout_v7 + rows_v5 + "INSERT INTO meta VALUES('version',7),('tb_zz000001',3);");
  try {
    // When a constructor throws, the destructor of that object does not run. The connection must
    // therefore be released by members already built or by the constructor itself, which the lock
    // check below relies on.
    Expansion_storage_db store(Test_support::u16(path), u"");
    FAIL() << "no error raised";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "invalid stoull argument");
  }
  Raw_db db(path);
  // The version may be raised only after the counts were moved; otherwise the next opening would
  // skip the step that failed.
  EXPECT_EQ(db.value("SELECT value FROM meta WHERE key='version'"), "7");
  // Nobody holds the file any more: an exclusive lock is granted at once.
  sqlite3_busy_timeout(db.get(), 0);
  // A connection still inside a transaction would block the exclusive lock, and with the timeout
  // at 0 SQLite reports that at once instead of waiting. exec returns the error text, so an empty
  // string means success.
  EXPECT_EQ(db.exec("BEGIN EXCLUSIVE; COMMIT;"), "");
}

// Checks the chain without a database: a cascade runs its own step and goes on to the next cascade
// only if that step returned 0.
TEST(Upgrade, ChainHasOneStepPerVersion) {
  struct Counting_step : Expansion_db_converter_if {
    explicit Counting_step(int& runs, std::int32_t result) : runs(runs), result(result) {}
    // The comma operator counts the run first and then returns the preset result. The connection
    // is not used, which is why the test can pass a null pointer.
    std::int32_t convert(sqlite3*) override { return ++runs, result; }
    // Both steps count into the same variable through this reference, so it must outlive them. In
    // the test, runs is declared before the cascade and is destroyed after it.
    int& runs;
    std::int32_t result;
  };
  int runs = 0;
  // The first step returns 3 and the second would return 0. The cascade must hand back the 3 and
  // leave the second step alone, so runs ends at 1; had the chain gone on, it would be 2.
  Database_converter_cascade stopped(std::make_unique<Counting_step>(runs, 3),
                                     std::make_unique<Database_converter_cascade>(
                                         std::make_unique<Counting_step>(runs, 0), nullptr));
  EXPECT_EQ(stopped.convert(nullptr), 3);
  EXPECT_EQ(runs, 1);
  // From the current version upwards there is nothing to do and the result is a null pointer, not
  // an empty chain, so callers have to test it before calling convert.
  EXPECT_EQ(build_converter_chain(9), nullptr);
  EXPECT_EQ(build_converter_chain(100), nullptr);
  EXPECT_NE(build_converter_chain(8), nullptr);
}

}  // namespace

}  // namespace Expansion_storage
