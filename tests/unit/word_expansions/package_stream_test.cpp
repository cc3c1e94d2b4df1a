// The element-by-element package reader against the JSON library's own document parser: the same
// elements in the same order, the same notion of an empty document, the same strictness.
#include "word_expansions/package_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Word_expansions {

namespace {

using nlohmann::json;

Util::Byte_vector bytes(const std::string& text) { return Util::Byte_vector(text.begin(), text.end()); }

TEST(PackageStream, HandsOverWhatTheDocumentParserSees) {
  const char* const documents[] = {
      "[]",
      "{}",
      "null",
      "  [ ]  ",
      "[{}]",
      "[null]",
      "[[]]",
      "\"text\"",
      "42",
      "-1.5e3",
      "true",
      R"([{"shortcut":"a","rtf":[72,105],"nested":{"x":[1,{"y":null}]}},2,[3,[4]],null,"s"])",
      R"({"shortcut":"one","expansion":"single","type":"key"})",
      R"({"a":1,"a":2})",
      R"([{"deep":[[[[[[[[[[1]]]]]]]]]]}])",
  };
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    json document = json::parse(text);
    std::vector<json> expected;
    if (document.is_array()) {
      expected.assign(document.begin(), document.end());
    } else if (!document.empty()) {
      expected.push_back(document);
    }
    std::vector<json> seen;
    bool found = for_each_package_element(bytes(text), [&](json&& element) { seen.push_back(std::move(element)); });
    EXPECT_EQ(found, !document.empty());
    EXPECT_EQ(seen, expected);
  }
}

TEST(PackageStream, RejectsWhatTheDocumentParserRejects) {
  // A number beyond the range of a double too: the library reports that as out_of_range.
  for (const char* text :
       {"", "[1,2", "// note\n[]", "[1,]", "{\"a\"}", "[] []", "[\"\xff\"]", R"([{"type":"key","x":888e77777}])"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(for_each_package_element(bytes(text), [](json&&) {}), json::parse_error);
  }
}

TEST(PackageStream, ReadsEveryEntryOrRefusesThePackage) {
  std::vector<Package_entry_t> entries;
  EXPECT_TRUE(read_package_entries(bytes(R"([{"shortcut":"a","type":"key"},{"shortcut":"b","type":"key"}])"), entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].shortcut, u"b");

  entries.clear();
  EXPECT_THROW(
      read_package_entries(
          bytes(
              R"([{"shortcut":"a","type":"key"},{"shortcut":"b","name":3,"type":"key"},{"shortcut":"c","type":"key"}])"),
          entries),
      Malformed_entry);
  // The failure names the entry the user can look for.
  entries.clear();
  size_t malformed = 0;
  try {
    read_package_entries(bytes(R"([{"shortcut":"a","type":"key"},{"shortcut":"b","rtf":"x","type":"key"}])"), entries);
  } catch (const Malformed_entry& error) {
    malformed = error.number();
  }
  EXPECT_EQ(malformed, 2u);

  entries.clear();
  EXPECT_FALSE(read_package_entries(bytes("{}"), entries));
  EXPECT_TRUE(entries.empty());
  // A body that turns out not to be JSON fails as a whole, whatever came before.
  EXPECT_THROW(read_package_entries(bytes(R"([{"shortcut":"a","type":"key"},)"), entries), json::parse_error);
}

}  // namespace

}  // namespace Word_expansions
