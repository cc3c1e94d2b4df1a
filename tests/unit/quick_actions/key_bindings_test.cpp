// Key-chord parsing and the key-binding store.
#include "quick_actions/key_bindings.h"

#include <gtest/gtest.h>

#include "support/sqlite_rows.h"
#include "support/temp_dir.h"

namespace Quick_actions {

namespace {

using Test_support::query_rows;
using Test_support::Rows;

TEST(ParseKeyChord, GivesTheHotKeyValueWithThePrefixFlag) {
  const std::pair<std::u16string, std::uint32_t> cases[] = {
      {u"ctrl+shift+k", 0x1034B},
      {u"k", 0x1004B},
      {u"K", 0x1004B},
      {u"space", 0x10020},
      {u"f1", 0x10070},
      {u"f9", 0x10078},
      {u"f10", 0x10079},
      {u"f12", 0x1007B},
      {u"alt+f4", 0x10473},
      {u"altgr+q", 0x10651},
      {u"ctrl+alt+shift+7", 0x10737},
      {u"wq+k", 0x0004B},       // the prefix key clears the flag and adds no code
      {u"ctrl+wq+k", 0x0024B},  // wherever it stands
      {u"WQ+k", 0x1004B},       // names are case-sensitive
      {u"ctrl++", 0x1022B},     // the second plus sign is the key
      {u"+", 0x1002B},
      {u"ctrl+", 0x10200},        // a trailing plus sign is dropped
      {u"Ctrl+K", 0x1004B},       // "Ctrl" is no modifier and too long to be a key
      {u"ctrl+foo", 0x10200},     // an unknown name adds nothing
      {u"a+b", 0x10043},          // two keys mix their bits
      {u"ctrl+\u00e4", 0x102E4},  // only a to z are upper-cased
      {u"\u20ac", 0x120AC},       // a key outside Latin-1 keeps all 16 bits
      {u"", 0x0000FFFF},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parse_key_chord(text).value, value) << std::string(text.begin(), text.end());
  }
}

TEST(ParseKeyChord, OnlyTheEmptyTextAndAnAllOnesCodeAreInvalid) {
  EXPECT_FALSE(parse_key_chord(u"").is_valid());
  EXPECT_FALSE(parse_key_chord(u"\uffff").is_valid());
  for (std::u16string text : {u"foo", u"wq", u"Ctrl", u"k"}) {
    EXPECT_TRUE(parse_key_chord(text).is_valid()) << std::string(text.begin(), text.end());
  }
}

class ShortcutDatabase : public ::testing::Test {
 protected:
  Rows bindings() { return query_rows(file, "SELECT key, ident, name FROM key_bindings ORDER BY key;"); }

  Test_support::Temp_dir dir;
  std::filesystem::path file = dir / "quick_act.db";
};

TEST_F(ShortcutDatabase, OneBindingPerKeyAndAnyNumberPerAction) {
  {
    auto db = Shortcut_database::open(Test_support::u16(file));
    ASSERT_TRUE(db.ok());
    (*db)->store(parse_key_chord(u"ctrl+k"), u"qa_1", u"first");
    (*db)->store(parse_key_chord(u"ctrl+k"), u"qa_2", u"second");  // replaces: same key
    (*db)->store(parse_key_chord(u"wq+j"), u"qa_2", u"second");    // adds: same action, other key
    (*db)->store(parse_key_chord(u"f1"), u"", u"no ident");
    (*db)->store(parse_key_chord(u"f2"), u"qa_3", u"");
  }
  EXPECT_EQ(bindings(), (Rows{{"74", "qa_2", "second"}, {"66123", "qa_2", "second"}}));

  // A second store object on the same file keeps what the first wrote.
  Shortcut_database::open(Test_support::u16(file))
      .value()
      ->store(parse_key_chord(u"space"), u"qa_\u00e4", u"n\u00e4me");
  EXPECT_EQ(query_rows(file, "SELECT ident, name FROM key_bindings WHERE key=65568;"),
            (Rows{{"qa_\xc3\xa4", "n\xc3\xa4me"}}));
}

// A file that cannot serve is the cause of the failure to open, named with its kind and file.
TEST_F(ShortcutDatabase, OpeningFailsWithTheCauseWhenTheFileCannotServe) {
  Test_support::write_file(dir / "garbage.db", std::string(4096, 'x'));
  Test_support::run_sql(dir / "other_layout.db", "CREATE TABLE key_bindings (key INTEGER PRIMARY KEY, name TEXT);");
  const struct {
    std::u16string path;
    Util::Storage_fault_kind kind;
  } cases[] = {
      {u"", Util::Storage_fault_kind::other},
      {Test_support::u16(dir / "missing" / "quick_act.db"), Util::Storage_fault_kind::cannot_open},
      {Test_support::u16(dir / "garbage.db"), Util::Storage_fault_kind::damaged},     // no SQLite header: never opened
      {Test_support::u16(dir / "other_layout.db"), Util::Storage_fault_kind::other},  // its statements do not prepare
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    auto db = Shortcut_database::open(c.path);
    ASSERT_FALSE(db.ok());
    ASSERT_NE(db.status().storage_fault(), nullptr);
    EXPECT_EQ(db.status().storage_fault()->kind, c.kind);
    EXPECT_EQ(db.status().storage_fault()->file, c.path);
  }
}

}  // namespace

}  // namespace Quick_actions
