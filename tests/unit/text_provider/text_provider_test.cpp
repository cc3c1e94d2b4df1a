// Loading translations from a language database, with its fallbacks.
#include "text_provider/text_provider.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/temp_dir.h"

namespace Text_provider {

namespace {

// A failed open is fatal, and since SetUp calls this, googletest then skips the test body. A
// failing statement only records its message, so the cleanup below still runs.
void run_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.string().c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

class TextProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    // In meta the key 'language' lists table names, while a code such as 'de_de' points to one of
    // them. The rows plant awkward cases: word 2 has a NULL translation, word 3 has two, word 4
    // has a NULL base text, and one table name contains a double quote.
    run_sql(database, R"sql(
      CREATE TABLE meta(key TEXT, value TEXT);
      INSERT INTO meta VALUES ('language', 'german'), ('de_de', 'german'), ('en_en', 'base_lang'),
                              ('language', 'odd"name'), ('xx_xx', 'odd"name'), ('language', NULL);
      CREATE TABLE base_lang(word_id INTEGER, text TEXT);
      INSERT INTO base_lang VALUES (1, 'Successfully applied'), (2, 'Own expansions'), (3, 'Twice'), (4, NULL);
      CREATE TABLE german(word_id INTEGER, text TEXT);
      INSERT INTO german VALUES (1, 'Erfolgreich angewendet'), (2, NULL), (3, 'Erst'), (3, 'Zweit'), (4, 'Nichts');
      CREATE TABLE "odd""name"(word_id INTEGER, text TEXT);
      INSERT INTO "odd""name" VALUES (1, 'odd');
    )sql");
  }

  // Members are initialised in declaration order, so dir must stay above database, whose path is
  // built from it.
  Test_support::Temp_dir dir;
  std::filesystem::path database = dir / "WrenquillUrl.lng";
  Textprovider provider;
};

TEST_F(TextProvider, LoadsTheLanguageThatMetaNames) {
  provider.load_language(Test_support::u16(database), u"de_de");
  EXPECT_EQ(provider.get_language(), u"german");
  EXPECT_EQ(std::u16string(provider.get_string(u"Successfully applied")), u"Erfolgreich angewendet");
  EXPECT_EQ(std::u16string(provider.get_string(u"Twice")), u"Zweit");  // the later row wins
}

TEST_F(TextProvider, FallsBackToTheEnglishTextAndRemembersTheMiss) {
  provider.load_language(Test_support::u16(database), u"DE_DE");
  const char16_t* text = u"Own expansions";  // NULL translation: skipped
  // Comparing char16_t pointers compares addresses, not characters: the first miss hands back the
  // caller's own pointer.
  EXPECT_EQ(provider.get_string(text), text);
  const char16_t* second = provider.get_string(text);
  EXPECT_NE(second, text);  // now a stored copy
  EXPECT_EQ(std::u16string(second), text);
}

TEST_F(TextProvider, BaseLanguageLoadsNothing) {
  for (std::u16string code : {u"", u"en_en"}) {
    provider.load_language(Test_support::u16(database), code);
    EXPECT_EQ(provider.get_language(), u"base_lang");
    const char16_t* text = u"Successfully applied";
    // The first pass already missed this text, yet the second gets the caller's pointer again, so
    // load_language must also drop remembered misses.
    EXPECT_EQ(provider.get_string(text), text);
  }
}

TEST_F(TextProvider, UnknownCodeKeepsTheCurrentLanguage) {
  provider.load_language(Test_support::u16(database), u"de_de");
  provider.load_language(Test_support::u16(database), u"fr_fr");
  // A code without a meta row leaves name and texts out of step: german is still reported though
  // its translations are gone.
  EXPECT_EQ(provider.get_language(), u"german");
  const char16_t* text = u"Successfully applied";
  EXPECT_EQ(provider.get_string(text), text);  // the map was cleared
}

TEST_F(TextProvider, QuotesInCodesAreValuesOrQuotedNames) {
  provider.load_language(Test_support::u16(database), u"xx_xx");
  EXPECT_EQ(provider.get_language(), u"odd\"name");
  EXPECT_EQ(std::u16string(provider.get_string(u"Successfully applied")), u"odd");
  // The whole code is compared as one value and matches no key. The list read afterwards leaves
  // out the NULL entry.
  provider.load_language(Test_support::u16(database), u"x'; DROP TABLE meta; --");
  std::list<std::u16string> languages;
  provider.get_language_list(languages);
  EXPECT_EQ(languages, (std::list<std::u16string>{u"german", u"odd\"name"}));
}

TEST_F(TextProvider, NamesLanguages) {
  std::u16string out;
  provider.load_language(Test_support::u16(database), u"de_de");
  // Two meta rows hold the value german, under 'language' and 'de_de'; the answer must be the
  // code. A name without a code comes back unchanged.
  provider.get_language_name(u"german", out);
  EXPECT_EQ(out, u"de_de");
  provider.get_language_name(u"klingon", out);
  EXPECT_EQ(out, u"klingon");
}

// The language file is only read: a missing one gives the English texts and is not created.
TEST_F(TextProvider, MissingDatabaseGivesEnglishTexts) {
  provider.load_language(Test_support::u16(dir / "absent.lng"), u"de_de");
  const char16_t* text = u"Successfully applied";
  EXPECT_EQ(provider.get_string(text), text);
  // With no file the name stays empty instead of becoming base_lang.
  EXPECT_TRUE(provider.get_language().empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.lng"));
}

// Searching the filled-in text again would turn "{count}, b" into "2, b".
TEST(Translate, PlaceholdersAreFilledOnceAndValuesAreNotSearchedAgain) {
  EXPECT_EQ(translate({u"This link replaces {count} of your expansions: {names}",
                       {{u"count", u"2"}, {u"names", u"{count}, b"}}}),
            u"This link replaces 2 of your expansions: {count}, b");
}

}  // namespace

}  // namespace Text_provider
