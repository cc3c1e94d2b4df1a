// The shortcut hash, the suggestion score and the text helpers behind it, directly and as SQL.
#include "expansion_storage/sql_functions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "db_helpers.h"

namespace Expansion_storage {

namespace {

// The empty input leaves just the seed and the final mixing, so its non-zero value fixes the seed.
// The hashes of stored shortcuts depend on it.
TEST(Murmur3, KnownValuesOfTheStoresSeed) {
  EXPECT_EQ(murmur3_32(std::u16string_view()), 0xAD259C54u);
  // The signed value has the same bits as 0xD4470205 below, so the text form and the byte form
  // agree on "abc".
  EXPECT_EQ(static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"abc"))), -733543931);
  const unsigned char abc_le[] = {'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(murmur3_32(abc_le, sizeof abc_le), 0xD4470205u);
}

TEST(Murmur3, TextFormHashesTheLittleEndianBytesForEveryTailLength) {
  // A UTF-16 unit is two bytes, so these texts leave tails of zero or two bytes: "ab" is one full
  // block of four, "abc" is a block and two bytes.
  for (std::u16string text : {u"a", u"ab", u"abc", u"abcd", u"\u00e4\u20ac\U0001F600x", u"mfg"}) {
    std::vector<unsigned char> bytes;
    for (char16_t unit : text) {
      // The low byte goes first whatever the byte order of the machine, so a stored hash stays
      // valid on another one.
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
  // The callback gets views into the text; each piece is copied so that the result does not depend
  // on the caller's buffer.
  split_text(text, u" ", [&](std::u16string_view piece) { result.emplace_back(piece); });
  return result;
}

TEST(SplitText, PiecesBetweenBlanks) {
  struct Case {
    std::u16string_view text;
    std::vector<std::u16string> expected;
  };
  // Each blank separates two pieces, so n blanks give n + 1 pieces, empty ones included: a single
  // blank gives two. Empty text is the exception and gives none.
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
  // The pairs @ and ` (0x40, 0x60) and _ and 0x7F differ in bit 0x20 like letters do, and match
  // too. The empty pattern is found in any text here but the empty one. In "abcabd" the search has
  // to go on after the partial match "ab".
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

// The prepared pattern and the term scorer against the plain search, over every unit whose
// folding matters (ASCII, the Latin-1 letters, the umlauts) and some beyond.
TEST(FoldedPattern, FindsWhatContainsIgnoringCaseFinds) {
  std::vector<char16_t> units;
  for (char16_t unit = 0; unit < 0x100; ++unit) units.push_back(unit);
  for (char16_t unit : {u'\u0100', u'\u01c4', u'\u20ac', u'\xd83d', u'\xde00', u'\xffff'}) units.push_back(unit);
  // The standard fixes the sequence of mt19937, so seed 5 gives the same cases in each run and the
  // printed index identifies a failing one.
  std::mt19937 random(5);
  auto text_of_length = [&](size_t length) {
    std::u16string text;
    for (size_t i = 0; i < length; ++i) text += units[random() % units.size()];
    return text;
  };
  for (int i = 0; i < 20000; ++i) {
    std::u16string text = text_of_length(random() % 8);
    std::u16string pattern = text_of_length(random() % 3);
    // Independent random patterns would seldom match, so about half of the non-empty texts get a
    // pattern cut from themselves. The length may come out as 0, which covers the empty pattern as
    // well.
    if (!text.empty() && random() % 2) {  // a piece of the text with its case changed
      size_t from = random() % text.size();
      pattern = text.substr(from, random() % (text.size() - from + 1));
      for (char16_t& unit : pattern) {
        // Flipping the bit also turns "0" (0x30) into 0x10, which is no change of case. That does
        // no harm, as the two searches are compared with each other and not with a fixed answer.
        if (unit < 0x80 && random() % 2) unit ^= 0x20;
        if ((unit == 0xC4 || unit == 0xE4 || unit == 0xD6 || unit == 0xF6) && random() % 2) unit ^= 0x20;
      }
    }
    EXPECT_EQ(Folded_pattern(pattern).found_in(text), contains_ignoring_case(text, pattern)) << i;
  }
  // The plain search itself, on the cases that decide it.
  EXPECT_TRUE(contains_ignoring_case(u"\u00dcBER", u"\u00fcber"));
  EXPECT_TRUE(Folded_pattern(u"\u00dcber").found_in(u"\u00fcBER"));
  EXPECT_FALSE(Folded_pattern(u"\u00e9").found_in(u"\u00c9"));
}

TEST(MatchTerm, ScoresAsMatchScoreDefinesIt) {
  struct Case {
    std::u16string_view term, name, text, shortcut;
    int expected;
  };
  // Each piece of the term that occurs in at least one field adds 100, and repeated pieces count
  // again. "foo " splits into "foo" and an empty piece; the latter is found in the field "x" (100)
  // but not when all fields are empty (0). An empty term has no pieces and scores a flat 100.
  const Case cases[] = {
      {u"", u"", u"", u"", 100},
      {u"foo bar", u"Foobar", u"", u"fb", 200},
      {u"foo ", u"", u"", u"", 0},
      {u"foo ", u"x", u"", u"", 100},
      {u"a  b", u"a", u"b", u"", 300},
      {u"sig sig", u"Signature", u"", u"", 200},
      {u"zz", u"Signature", u"text", u"sig", 0},
      {u"MFG", u"", u"", u"mfg", 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Match_term(c.term).score(c.name, c.text, c.shortcut), c.expected)
        << std::string(c.term.begin(), c.term.end());
  }
}

class Sql_functions : public ::testing::Test {
 protected:
  // SQLite keeps application functions per connection, so they have to be registered on the
  // connection that runs the queries.
  void SetUp() override {
    ASSERT_EQ(register_match_score(db.get()), SQLITE_OK);
    ASSERT_EQ(register_murmur_hash(db.get()), SQLITE_OK);
  }
  // Members are destroyed in reverse order, so the database goes before the directory that holds
  // its file.
  Test_support::Temp_dir dir;
  Test_support::Raw_db db{dir / "f.db"};
};

TEST_F(Sql_functions, MatchScoreCountsTermPiecesFoundInAnyField) {
  struct Case {
    const char* arguments;
    const char* expected;
  };
  // The arguments are the term, then three fields. A NULL behaves like empty text, and the escaped
  // bytes are the UTF-8 forms of the umlauts and of the accented e, which is not folded.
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

TEST_F(Sql_functions, MatchScoreTakesEachRowsTermWhenTheTermIsAColumn) {
  // A term prepared for the first row and kept for the rest would give 100 four times. Against
  // "foo bar" the rows score one piece, none, two and none.
  EXPECT_EQ(db.value("SELECT group_concat(match_score(term, 'foo bar', '', ''), ',') FROM (SELECT 'foo' AS term "
                     "UNION ALL SELECT 'zz' UNION ALL SELECT 'bar foo' UNION ALL SELECT 'x')"),
            "100,0,200,0");
}

TEST_F(Sql_functions, MurmurHashOfShortcuts) {
  EXPECT_EQ(db.value("SELECT murmur_hash('abc')"), "-733543931");
  // SQL sees the hash as a signed number: -1390044076 has the bits of 0xAD259C54. NULL stays NULL
  // and does not count as empty text.
  EXPECT_EQ(db.value("SELECT murmur_hash('')"), "-1390044076");
  EXPECT_EQ(db.value("SELECT murmur_hash(NULL)"), "NULL");
  EXPECT_EQ(db.value("SELECT murmur_hash('mfg')"),
            std::to_string(static_cast<std::int32_t>(murmur3_32(std::u16string_view(u"mfg")))));
}

}  // namespace

}  // namespace Expansion_storage
