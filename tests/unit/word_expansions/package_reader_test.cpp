// Reading package entries (member defaults, the older "shorthand", kinds, byte arrays, malformed
// entries) and importing documents: a package is checked whole before its one transaction, any
// failure rolls everything back, generated shortcuts are new to the store, and what lands in a real
// store.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "unit/expansion_storage/db_helpers.h"
#include "util/encodings.h"
#include "word_expansions/package_reader.h"

namespace Word_expansions {

namespace {

using nlohmann::json;
using Test_support::Raw_db;
using Test_support::Temp_dir;

// Each UTF-16 unit gives one byte, and units from 0x80 up become a question mark, so a surrogate
// pair turns into two. That is enough for the digits and plain shortcuts it is used on here.
std::string narrow(const std::u16string& text) {
  std::string result;
  for (char16_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
  return result;
}

// A generated shortcut is "<" followed by decimal digits. The expectation does not stop the
// function: if the prefix is wrong, the conversion still runs on whatever follows the first
// character, and std::stoll throws when no number is there.
std::int64_t generated_number(const std::u16string& shortcut) {
  EXPECT_EQ(shortcut.substr(0, 1), u"<");
  return std::stoll(narrow(shortcut.substr(1)));
}

// A missing text becomes empty, while a missing name or category becomes "?"; one that is present
// but empty stays empty. The older "shorthand" counts only when "shortcut" is absent, so even an
// empty "shortcut" wins over it. Unknown members such as "extra" are ignored.
TEST(ReadPackageEntry, MembersAndTheirDefaults) {
  struct Case {
    const char* element;
    std::u16string shortcut;  // empty: one is generated when the entry is written
    std::u16string text, name, category;
  };
  const Case cases[] = {
      {R"({"shortcut":"abc","expansion":"Alpha","name":"N","category":"C","type":"key","extra":[1]})", u"abc",
       u"Alpha", u"N", u"C"},
      {R"({"type":"key"})", u"", u"", u"?", u"?"},
      {R"({"shorthand":"old","type":"key"})", u"old", u"", u"?", u"?"},
      {R"({"shortcut":"new","shorthand":"old","type":"key"})", u"new", u"", u"?", u"?"},
      {R"({"shortcut":"","shorthand":"old","type":"key"})", u"", u"", u"?", u"?"},
      {R"({"shortcut":"gr\u00fc\u00df","expansion":"\u20ac \ud83d\ude00","name":"","category":"","type":"key"})",
       u"gr\u00fc\u00df", u"\u20ac \U0001F600", u"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    Package_entry_t entry = read_package_entry(json::parse(c.element));
    EXPECT_EQ(entry.shortcut, c.shortcut);
    EXPECT_EQ(entry.content.text, c.text);
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.category, c.category);
    EXPECT_EQ(entry.content.id, 0u);
    // No case has an "rtf" or "html" member, so their absence must give empty byte vectors and not
    // an error.
    EXPECT_TRUE(entry.content.rtf.empty());
    EXPECT_TRUE(entry.content.html.empty());
  }
}

// The number is the second times 100 plus a counter, so dividing by 100 gives the second back as
// long as the counter is below 100. With second 0 the number is the counter alone. Two calls in a
// row are compared with each other, because other tests in the same process may already have
// advanced it.
TEST(ReadPackageEntry, GeneratedShortcutsCountPerProcess) {
  EXPECT_EQ(generated_number(generate_shortcut(1700000000)) / 100, 1700000000);
  std::int64_t first = generated_number(generate_shortcut(0));
  EXPECT_EQ(generated_number(generate_shortcut(0)), first + 1);
}

// Only the exact strings "key" and "delimiter" select a kind of their own. Any other value,
// whether a different spelling, a number, null or an array holding "key", falls back to
// auto_expansion and does not make the entry malformed.
TEST(ReadPackageEntry, TypeComparesTheWholeJsonValue) {
  const std::pair<const char*, Expansion_storage::Expansion_type> cases[] = {
      {R"("key")", Expansion_storage::Expansion_type::on_key},
      {R"("delimiter")", Expansion_storage::Expansion_type::word_match},
      {R"("Key")", Expansion_storage::Expansion_type::auto_expansion},
      {R"("Delimiter")", Expansion_storage::Expansion_type::auto_expansion},
      {R"("")", Expansion_storage::Expansion_type::auto_expansion},
      {"3", Expansion_storage::Expansion_type::auto_expansion},
      {"true", Expansion_storage::Expansion_type::auto_expansion},
      {"null", Expansion_storage::Expansion_type::auto_expansion},
      {R"(["key"])", Expansion_storage::Expansion_type::auto_expansion},
      {R"({"key":1})", Expansion_storage::Expansion_type::auto_expansion},
  };
  for (const auto& [type, expected] : cases) {
    // The type is parsed from JSON text so that the table can hold values of every JSON kind. The
    // library turns a braced list of pairs that start with a string into an object.
    json element = {{"shortcut", "s"}, {"type", json::parse(type)}};
    EXPECT_EQ(read_package_entry(element).type, expected) << type;
  }
}

TEST(ReadPackageEntry, ByteArraysTakeTheLowEightBitsOfTheIntegerPart) {
  struct Case {
    const char* array;
    Util::Byte_vector bytes;
  };
  const Case cases[] = {
      {"[72,105]", {'H', 'i'}},
      {"[]", {}},
      {"[300,-1,256,-256,18446744073709551615,-9223372036854775808]", {44, 255, 0, 0, 255, 0}},
      {"[1.9,-1.5,255.99,1e3,-0.5]", {1, 255, 255, 232, 0}},
      {"[true,false]", {1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.array);
    json element = {{"shortcut", "s"}, {"type", "key"}, {"rtf", json::parse(c.array)}, {"html", json::parse(c.array)}};
    Package_entry_t entry = read_package_entry(element);
    EXPECT_EQ(entry.content.rtf, c.bytes);
    EXPECT_EQ(entry.content.html, c.bytes);
  }
}

// A member that is present with the wrong type fails and does not get the default of a missing
// one: "shortcut" set to null is an error, although leaving it out is allowed. In byte arrays each
// item is checked as well, so a string, null or nested array among them fails.
TEST(ReadPackageEntry, MalformedEntriesFail) {
  const char* type_errors[] = {
      "[1]", R"("text")", "5", "null", "true",
      R"({"name":5,"type":"key"})", R"({"category":null,"type":"key"})", R"({"shortcut":1,"type":"key"})",
      R"({"shortcut":null,"type":"key"})", R"({"shorthand":[],"type":"key"})", R"({"expansion":{},"type":"key"})",
      R"({"rtf":"text","type":"key"})", R"({"rtf":{},"type":"key"})", R"({"rtf":null,"type":"key"})",
      R"({"rtf":["a"],"type":"key"})", R"({"html":[null],"type":"key"})", R"({"html":[[1]],"type":"key"})",
  };
  for (const char* element : type_errors) {
    EXPECT_THROW(read_package_entry(json::parse(element)), json::type_error) << element;
  }
  // An entry without "type" is malformed as well.
  EXPECT_THROW(read_package_entry(json::parse(R"({"shortcut":"s"})")), json::exception);
}

// Records the calls an import makes; rejects or throws for chosen shortcuts, and can fail the commit.
class Recording_store final : public Expansion_storage::Expansion_modification_if {
 public:
  // Calls are kept in the order they arrive, and an empty list shows that an import ended without
  // even beginning a transaction.
  std::vector<std::string> calls;
  std::set<std::u16string> rejected;
  // Compared with the shortcut of each write. The default, an empty string, never matches in the
  // cases below, because every entry that gets as far as a write has a shortcut.
  std::u16string throws_on;
  bool commit_fails = false;

  bool begin_transaction() override {
    calls.push_back("begin");
    return true;
  }
  bool end_transaction() override {
    calls.push_back("end");
    // The call is recorded even when the commit is made to fail, so a failed commit shows up as
    // "end" in the list together with a false result of the import.
    return !commit_fails;
  }
  void roll_back_transaction() override { calls.push_back("rollback"); }
  Expansion_storage::Written_entry_t write_expansion(std::uint32_t id, std::u16string_view,
                                                     std::u16string_view shortcut,
                                                     const Expansion_storage::Expansion_content_t&,
                                                     Expansion_storage::Expansion_type, std::u16string) override {
    // The write is recorded before it can be refused or throw, so the failing write itself appears
    // in the list, just before the rollback. The suffix "with id" would reveal an import that
    // passes an existing id instead of 0.
    calls.push_back("write " + narrow(std::u16string(shortcut)) + (id ? " with id" : ""));
    if (shortcut == throws_on) throw std::runtime_error("store failure");
    // The two ways a write can fail are kept apart: an empty result is a refusal, the exception
    // above is an error in the store. Accepted writes get ids counting up from 1.
    if (rejected.count(std::u16string(shortcut))) return {};
    return {++last_id_, 1};
  }

  // The overrides from here on only fill in the interface. They record nothing and give fixed
  // answers, so an import that calls them leaves no trace in the list of calls.
  void set_input_context(std::uint32_t) override {}
  std::uint32_t find_entry(const char16_t*, size_t) override { return 0; }
  std::uint32_t find_word_match(std::int32_t, const char16_t*, size_t, std::uint32_t&) override { return 0; }
  std::uint32_t find_auto_expansion(const char16_t*, size_t, std::uint32_t&) override { return 0; }
  std::vector<Expansion_storage::Suggestion_t> get_suggestions(const char16_t*, size_t, std::int32_t) override {
    return {};
  }
  Expansion_storage::Expansion_content_t get_replacement(std::uint32_t) override { return {}; }
  bool count_usage(std::uint32_t, std::uint32_t, std::uint32_t) override { return false; }
  bool get_statistics(Expansion_storage::Statistics_t&) override { return false; }
  void reset_statistics() override {}
  int create_backup(const std::u16string&) override { return 2; }
  int restore_backup(const std::u16string&) override { return 2; }
  bool add_expansion_to_category(std::uint32_t, std::uint32_t) override { return false; }
  bool delete_expansion(std::uint32_t) override { return false; }
  bool delete_category_by_name(std::u16string) override { return false; }
  bool delete_category(std::uint32_t) override { return false; }
  void look_up_expansion(std::uint32_t, std::u16string&, Expansion_storage::Expansion_content_t&,
                         Expansion_storage::Expansion_type&, std::u16string&) override {}
  void search_expansions(std::vector<Expansion_storage::Expansion_entry_t>&, const std::u16string&) override {}
  void get_expansions(std::vector<Expansion_storage::Expansion_entry_t>&, std::int32_t) override {}
  void get_categories(std::vector<Expansion_storage::Category_entry_t>&) override {}
  void get_category_entry(std::uint32_t, Expansion_storage::Category_entry_t&) override {}
  void get_category_name(std::uint32_t, std::u16string&) override {}
  void get_category_mappings(Expansion_storage::Category_mappings&) override {}
  void get_entry_mappings(Expansion_storage::Entry_mappings&) override {}
  bool is_category_enabled(std::uint32_t) override { return true; }
  const char16_t* get_default_category_name() override { return u""; }

 private:
  std::uint32_t last_id_ = 0;
};

// A malformed entry, even the last one, must be found before "begin", so its list of calls is
// empty. A refused or throwing write ends in "rollback" without "end", and the entries after it
// are not tried. After a failed commit the importer makes no rollback call of its own.
TEST(ImportPackage, ChecksEveryEntryFirstAndCommitsAllOrRollsBack) {
  struct Case {
    const char* what;
    const char* document;
    std::set<std::u16string> rejected;
    std::u16string throws_on;
    bool commit_fails;
    std::vector<std::string> calls;
    bool result;
  };
  // The failing cases pick the middle entry "b", so the list shows both that "a" had already been
  // written and that "c" was no longer attempted.
  const char* three = R"([{"shortcut":"a","type":"key"},{"shortcut":"b","type":"key"},{"shortcut":"c","type":"key"}])";
  // An object that is not an array counts as a package with one entry. Documents without any
  // entry, such as an empty array, an empty object or null, give false and open no transaction,
  // and so do a bare string and a number.
  const Case cases[] = {
      {"all written", three, {}, u"", false, {"begin", "write a", "write b", "write c", "end"}, true},
      {"a rejected write rolls back", three, {u"b"}, u"", false, {"begin", "write a", "write b", "rollback"}, false},
      {"a throwing write rolls back", three, {}, u"b", false, {"begin", "write a", "write b", "rollback"}, false},
      {"a failed commit", three, {}, u"", true, {"begin", "write a", "write b", "write c", "end"}, false},
      {"malformed last entry",
       R"([{"shortcut":"a","type":"key"},{"shortcut":"b","type":"key"},
                                   {"shortcut":"c","name":5,"type":"key"}])",
       {},
       u"",
       false,
       {},
       false},
      {"entry without type", R"([{"shortcut":"a","type":"key"},{"shortcut":"b"}])", {}, u"", false, {}, false},
      {"element that is no object", R"([{"shortcut":"a","type":"key"},7])", {}, u"", false, {}, false},
      {"empty array", "[]", {}, u"", false, {}, false},
      {"single object",
       R"({"shortcut":"one","type":"delimiter"})",
       {},
       u"",
       false,
       {"begin", "write one", "end"},
       true},
      {"single rejected object",
       R"({"shortcut":"one","type":"key"})",
       {u"one"},
       u"",
       false,
       {"begin", "write one", "rollback"},
       false},
      {"empty object", "{}", {}, u"", false, {}, false},
      {"null", "null", {}, u"", false, {}, false},
      {"string", R"("text")", {}, u"", false, {}, false},
      {"number", "42", {}, u"", false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Recording_store store;
    store.rejected = c.rejected;
    store.throws_on = c.throws_on;
    store.commit_fails = c.commit_fails;
    EXPECT_EQ(import_package(json::parse(c.document), store), c.result);
    EXPECT_EQ(store.calls, c.calls);
  }
}

class ImportIntoStore : public ::testing::Test {
 protected:
  Temp_dir dir_;
  // Built from dir_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path path_ = dir_ / "word_expansions.db";
  std::u16string wide_path() const { return path_.u16string(); }
};

// The store lives in an inner block, so it is closed before the raw connection reads the file and
// the rows checked are those left on disk.
TEST_F(ImportIntoStore, WritesRecordsCategoriesAndKinds) {
  {
    Expansion_storage::Expansion_storage_db store(wide_path(), u"");
    const char* package = R"([
      {"shortcut":"mfg","expansion":"Mit freundlichen Gr\u00fc\u00dfen","name":"Greeting","category":"Work",
       "type":"delimiter","rtf":[72,105]},
      {"shorthand":"btw","expansion":"by the way","type":"key"},
      {"shortcut":"sig","expansion":"Signature","name":"Sig","category":"Work","type":"anything"}])";
    EXPECT_TRUE(import_package(json::parse(package), store));
  }
  Raw_db db(path_);
  // Columns are joined with "|". The stored kind is 2 for "delimiter", 0 for "key" and 1 for the
  // unknown word "anything". The expected text is split after \x9f because a hex escape takes in
  // every hex digit that follows, and the "e" of the next part is one.
  EXPECT_EQ(db.rows("SELECT e.shortcut, e.expanded_text, e.name, e.type, c.category_name FROM expansions e "
                    "JOIN category_links l ON l.expansion_id = e.rowid JOIN categories c ON c.rowid = l.category_id "
                    "ORDER BY e.rowid"),
            (std::vector<std::string>{"mfg|Mit freundlichen Gr\xc3\xbc\xc3\x9f"
                                      "en|Greeting|2|Work",
                                      "btw|by the way|?|0|?", "sig|Signature|Sig|1|Work"}));
  // Two of the three entries share "Work" and the third falls under "?", so a category must be
  // reused by name and not created once per entry.
  EXPECT_EQ(db.value("SELECT count(*) FROM categories"), "2");
}

TEST_F(ImportIntoStore, APackageWithAMalformedLastEntryWritesNothingAndAGoodOneOverwrites) {
  std::uint32_t existing = 0;
  Expansion_storage::Expansion_storage_db store(wide_path(), u"");
  Expansion_storage::Expansion_content_t old_content;
  old_content.text = u"old text";
  existing =
      store.write_expansion(0, u"old", u"abc", old_content, Expansion_storage::Expansion_type::on_key, u"Old").id;
  ASSERT_NE(existing, 0u);
  std::string entries = R"({"shortcut":"abc","expansion":"new text","type":"key"},
                           {"shortcut":"def","expansion":"second","type":"key"})";
  Raw_db db(path_);
  // The bad entry stands last, after one that would overwrite "abc" and one that would add "def".
  // Finding only the old row shows that neither was written.
  EXPECT_FALSE(
      import_package(json::parse("[" + entries + R"(,{"shortcut":"ghi","rtf":"not bytes","type":"key"}])"), store));
  EXPECT_EQ(db.rows("SELECT shortcut, expanded_text FROM expansions"), std::vector<std::string>{"abc|old text"});

  EXPECT_TRUE(import_package(json::parse("[" + entries + "]"), store));
  // The overwritten expansion keeps its row id, here the value of existing, and only the new
  // shortcut gets the next one.
  EXPECT_EQ(db.rows("SELECT rowid, shortcut, expanded_text FROM expansions ORDER BY shortcut"),
            (std::vector<std::string>{std::to_string(existing) + "|abc|new text",
                                      std::to_string(existing + 1) + "|def|second"}));
  // The link of the overwritten expansion was replaced; its old category had no expansion left.
  EXPECT_EQ(db.rows("SELECT category_name FROM categories"), std::vector<std::string>{"?"});
  EXPECT_EQ(db.value("SELECT count(*) FROM category_links"), "2");
}

TEST_F(ImportIntoStore, GeneratedShortcutsAreNewToTheStoreAndCountOnByOne) {
  Expansion_storage::Expansion_storage_db store(wide_path(), u"");
  // The next numbers this process would generate, in this second and the next, are taken already.
  std::int64_t counter = generated_number(generate_shortcut(0)) + 1;
  std::int64_t now = Test_support::now_seconds();
  Raw_db db(path_);
  // Both seconds are blocked because the clock may move on before the import runs. With the second
  // 1700000000 and a counter of 7, the shortcuts taken are "<170000000007" and "<170000000107".
  for (std::int64_t second : {now, now + 1}) {
    std::string taken = "<" + std::to_string(second * 100 + counter);
    ASSERT_NE(store
                  .write_expansion(0, u"taken", std::u16string(taken.begin(), taken.end()), {0, u"kept", {}, {}},
                                   Expansion_storage::Expansion_type::on_key, u"Old")
                  .id,
              0u);
  }
  ASSERT_TRUE(
      import_package(json::parse(R"([{"expansion":"one","type":"key"},{"expansion":"two","type":"key"}])"), store));
  // Writing to a shortcut that exists replaces its text, so an import that used a taken number
  // without checking would leave fewer than two rows with "kept".
  EXPECT_EQ(db.value("SELECT count(*) FROM expansions WHERE expanded_text='kept'"), "2");
  // SQL counts characters from 1, so substr from 2 drops the leading "<" and leaves only the
  // digits for std::stoll.
  std::vector<std::string> generated =
      db.rows("SELECT substr(shortcut, 2) FROM expansions WHERE expanded_text IN ('one','two') ORDER BY rowid");
  ASSERT_EQ(generated.size(), 2u);
  // The counter part of the numbers (also when the second changed in between).
  EXPECT_EQ((std::stoll(generated[1]) - std::stoll(generated[0])) % 100, 1);
}

}  // namespace

}  // namespace Word_expansions
