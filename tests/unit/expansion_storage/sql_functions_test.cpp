// The shortcut hash, the suggestion score and the text helpers behind it, directly and as SQL.
#include "expansion_storage/sql_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_helpers.h"

namespace {

TEST(Murmur3, KnownValuesOfTheStoresSeed) {
  EXPECT_EQ(murmur3_32(std::u16string_view()), 0xAD259C54u);
  EXPECT_EQ(static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"abc"))), -733543931);
  const unsigned char abc_le[] = {'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(murmur3_32(abc_le, sizeof abc_le), 0xD4470205u);
}

TEST(Murmur3, TextFormHashesTheLittleEndianBytesForEveryTailLength) {
  for (std::u16string text : {u"a", u"ab", u"abc", u"abcd", u"\u00e4\u20ac\U0001F600x", u"mfg"}) {
    std::vector<unsigned char> bytes;
    for (char16_t unit : text) {
      bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
      bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    EXPECT_EQ(murmur3_32(std::u16string_view(text)), murmur3_32(bytes.data(), bytes.size()));
  }
  // Odd byte counts exercise the one- and three-byte tails of the byte form.
  EXPECT_NE(murmur3_32("abc", 3), murmur3_32("ab", 2));
  EXPECT_NE(murmur3_32("a", 1), murmur3_32("", 0));
}

std::vector<std::u16string> pieces(std::u16string_view text) {
  std::vector<std::u16string> result;
  split_text(text, u" ", [&](std::u16string_view piece) { result.emplace_back(piece); });
  return result;
}

TEST(SplitText, PiecesBetweenBlanks) {
  struct Case {
    std::u16string_view text;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {u"a b", {u"a", u"b"}},   {u"a  b", {u"a", u"", u"b"}}, {u" a", {u"", u"a"}},
      {u"a ", {u"a", u""}},     {u"", {}},                    {u"foo bar baz", {u"foo", u"bar", u"baz"}},
      {u" ", {u"", u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(pieces(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
}

TEST(ContainsIgnoringCase, FoldsAsciiAndUmlautsOnly) {
  struct Case {
    std::u16string_view text, pattern;
    bool expected;
  };
  const Case cases[] = {
      {u"Foobar", u"BAR", true},      {u"\u00e4rger", u"\u00c4RGER", true}, {u"\u00e9", u"\u00c9", false},
      {u"stra\u00dfe", u"STRASSE", false}, {u"abc", u"", true},                 {u"", u"", false},
      {u"ab", u"abc", false},        {u"a@b", u"a`b", true},               {u"x_y", u"x\x7fy", true},
      {u"abcabd", u"abd", true},     {u"abc", u"abd", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_ignoring_case(c.text, c.pattern), c.expected)
        << std::string(c.text.begin(), c.text.end()) << " / " << std::string(c.pattern.begin(), c.pattern.end());
  }
}

class Sql_functions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(register_match_score(db.get()), SQLITE_OK);
    ASSERT_EQ(register_murmur_hash(db.get()), SQLITE_OK);
  }
  Test_support::Temp_dir dir;
  Test_support::Raw_db db{dir / "f.db"};
};

TEST_F(Sql_functions, MatchScoreCountsTermPiecesFoundInAnyField) {
  struct Case {
    const char* arguments;
    const char* expected;
  };
  const Case cases[] = {
      {"'', 'x', 'y', 'z'", "100"},
      {"NULL, NULL, NULL, NULL", "100"},
      {"'foo bar', 'Foobar', '', 'fb'", "200"},
      {"'\xc3\x84RGER', '\xc3\xa4rger', NULL, NULL", "100"},
      {"'\xc3\x89', '\xc3\xa9', NULL, NULL", "0"},
      {"'foo ', 'nothing', 'here', 'x'", "100"},  // the empty piece is in every non-empty field
      {"'foo ', NULL, NULL, NULL", "0"},
      {"'a  b', 'a', 'b', ''", "300"},
      {"'sig addr', 'Signature', 'Main Street', 'addr1'", "200"},
      {"'sig sig', 'Signature', NULL, NULL", "200"},
      {"'zz', 'Signature', 'text', 'sig'", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(db.value(std::string("SELECT match_score(") + c.arguments + ")"), c.expected) << c.arguments;
  }
}

TEST_F(Sql_functions, MurmurHashOfShortcuts) {
  EXPECT_EQ(db.value("SELECT murmur_hash('abc')"), "-733543931");
  EXPECT_EQ(db.value("SELECT murmur_hash('')"), "-1390044076");
  EXPECT_EQ(db.value("SELECT murmur_hash(NULL)"), "NULL");
  EXPECT_EQ(db.value("SELECT murmur_hash('mfg')"),
            std::to_string(static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"mfg")))));
}

}  // namespace
