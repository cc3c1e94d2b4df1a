// The language file that ships beside the program: every English text the program hands to the
// text provider has a base row and a German row, the German keeps the same placeholders, notices fit
// the balloon, and the file holds no text the program no longer uses. The texts are found in the
// sources as the first literal argument of the calls that take a user text.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text_provider/text_provider.h"

namespace Text_provider {

namespace {

// Every call that takes a user text, and those that make a link's outcome (shown in the balloon).
constexpr const char* user_text_calls = "get_string|translate|User_text|ui_text|failed|nothing_to_change|action_failure";
constexpr const char* outcome_calls = "failed|nothing_to_change|action_failure";

std::vector<std::string> texts_in_sources(const std::string& calls = user_text_calls) {
  const std::regex call(R"re(\b()re" + calls + R"re()\(\s*\{?\s*u"((?:[^"\\]|\\.)*)")re");
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(WQ_SOURCE_DIR "/src")) {
    std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    std::ifstream file(entry.path());
    std::stringstream content;
    content << file.rdbuf();
    std::string source = content.str();
    for (auto it = std::sregex_iterator(source.begin(), source.end(), call); it != std::sregex_iterator(); ++it) {
      std::string text = std::regex_replace((*it)[2].str(), std::regex(R"(\\")"), "\"");
      if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(text);
    }
  }
  return texts;
}

std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> names;
  const std::regex placeholder(R"(\{[a-z]+\})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), placeholder); it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

// UTF-16 code units of a UTF-8 text: the unit the balloon's limit counts.
size_t utf16_length(const std::string& utf8) {
  size_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  return units;
}

class Shipped_texts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open_v2(WQ_LANGUAGE_FILE, &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << WQ_LANGUAGE_FILE;
  }
  void TearDown() override { sqlite3_close(db_); }

  // The German text of a base text; "" when either row is missing.
  std::string german(const std::string& english) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT lang_de.text FROM base_lang JOIN lang_de USING (word_id) WHERE base_lang.text = ?1",
                       -1, &statement, nullptr);
    sqlite3_bind_text(statement, 1, english.c_str(), -1, SQLITE_TRANSIENT);
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return text;
  }
  std::vector<std::string> base_texts() {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, "SELECT text FROM base_lang", -1, &statement, nullptr);
    std::vector<std::string> texts;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return texts;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(Shipped_texts, EveryTextOfTheProgramHasABaseRowAndAGermanRowWithItsPlaceholders) {
  std::vector<std::string> texts = texts_in_sources();
  for (const char* known : {"Successfully applied", "Own expansions", "&Keep mine", "Not applied: {reason}",
                            "The disk is full: nothing could be written to {folder}.", "on a whole word"}) {
    EXPECT_NE(std::find(texts.begin(), texts.end(), known), texts.end()) << "the scan misses " << known;
  }
  for (const std::string& english : texts) {
    std::string translation = german(english);
    EXPECT_FALSE(translation.empty()) << "no base row or no German row for: " << english;
    EXPECT_EQ(placeholders(translation), placeholders(english)) << english << " -> " << translation;
  }
}

TEST_F(Shipped_texts, TheFileHoldsOnlyTextsTheProgramUses) {
  std::vector<std::string> used = texts_in_sources();
  for (const std::string& text : base_texts()) {
    EXPECT_NE(std::find(used.begin(), used.end(), text), used.end()) << "unused base text: " << text;
  }
}

// The balloon shows 255 characters of its text and 63 of its title; a reason that names a folder
// must keep room for a folder of 80 characters. The question's buttons hold about 14 characters.
TEST_F(Shipped_texts, GermanNoticesAndButtonsFitWhereTheyAreShown) {
  const std::string folder(80, 'x');
  for (const std::string& english : texts_in_sources(outcome_calls)) {
    std::string shown = std::regex_replace(german(english), std::regex(R"(\{[a-z]+\})"), folder);
    EXPECT_LE(utf16_length(shown), 255u) << english;
  }
  for (const char* title : {"Link not applied", "Nothing to change", "Add friendly username"}) {
    EXPECT_LE(utf16_length(german(title)), 63u) << title;
  }
  for (const char* button : {"&Replace", "&Keep mine", "&Add", "&Delete", "&Cancel", "&OK"}) {
    std::string shown = german(button);
    shown.erase(std::remove(shown.begin(), shown.end(), '&'), shown.end());  // the mnemonic's mark
    EXPECT_LE(utf16_length(shown), 14u) << button;
  }
}

// The program's own reading of the file: the code it asks for reaches the German table.
TEST(ShippedLanguageFile, TheTextProviderServesGermanForDeDe) {
  Textprovider provider;
  provider.load_language(std::filesystem::path(WQ_LANGUAGE_FILE).u16string(), u"de_de");
  EXPECT_EQ(provider.get_language(), u"lang_de");
  EXPECT_EQ(std::u16string(provider.get_string(u"Successfully applied")), u"Erfolgreich \u00fcbernommen");
  provider.load_language(std::filesystem::path(WQ_LANGUAGE_FILE).u16string(), u"en_en");
  EXPECT_EQ(provider.get_language(), u"base_lang");
}

}  // namespace

}  // namespace Text_provider
