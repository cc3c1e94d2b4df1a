// The spreadsheet CSV reader: encodings, separators, quoting, line ends and the line each row
// starts on, shown as "LINE[cell|cell]" per row.
#include "link_maker/spreadsheet_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace Link_maker {
namespace {

// Runs raw CSV bytes through read_spreadsheet_csv and compares what comes out with plain text. One
// table covers input that can be read, whose rows are turned into a single string by the helper
// below; the other covers input that must raise Csv_error. Both tables use the same case type, so
// the last field holds either the rendered rows or the exact error message.
std::string shown(const std::vector<Csv_row>& rows) {
  std::string text;
  for (const Csv_row& row : rows) {
    text += (text.empty() ? "" : " ") + std::to_string(row.line) + "[";
    // The bar goes before each cell but the first, so empty cells stay visible: "a,,c," gives
    // "a||c|", four cells.
    for (size_t i = 0; i < row.cells.size(); ++i) text += (i ? "|" : "") + row.cells[i];
    text += "]";
  }
  return text;
}

struct Csv_case {
  const char* what;
  // A std::string because the UTF-16 cases contain zero bytes. They pass the length 10 (two bytes
  // of mark, four units of two bytes), since a plain literal would end at its first zero.
  std::string bytes;
  const char* rows;
};

TEST(SpreadsheetCsv, ReadsRowsAndCells) {
  const Csv_case cases[] = {
      {"empty file", "", ""},
      {"commas, LF", "a,b\nc,d\n", "1[a|b] 2[c|d]"},
      {"CR LF and a last line without end", "a,b\r\nc", "1[a|b] 2[c]"},
      {"CR alone", "a\rb\r", "1[a] 2[b]"},
      {"blank rows left out, lines still counted", "a\n\n,,\nb\n", "1[a] 4[b]"},
      {"empty cells kept", "a,,c,\n", "1[a||c|]"},
      {"semicolons when the first line has more", "a;b;c,d\ne;f\n", "1[a|b|c,d] 2[e|f]"},
      {"a tie goes to the comma", "a;b,c\n", "1[a;b|c]"},
      {"tabs", "a\tb\n", "1[a|b]"},
      {"a separator in quotes does not count", "\"a;b;c\",d\n", "1[a;b;c|d]"},
      {"comma when the first line has none", "abc\nd;e\n", "1[abc] 2[d;e]"},
      {"doubled quote", "\"say \"\"hi\"\"\",x\n", "1[say \"hi\"|x]"},
      {"line break in quotes: the row keeps its first line", "\"a\nb\",c\nd\n", "1[a\nb|c] 3[d]"},
      {"CR LF in quotes counts once", "\"a\r\nb\"\r\nc\r\n", "1[a\r\nb] 3[c]"},
      {"text after a closing quote is kept", "\"ab\"c,d\n", "1[abc|d]"},
      {"quote inside an unquoted cell is text", "a\"b,c\n", "1[a\"b|c]"},
      {"UTF-8 byte order mark dropped", "\xEF\xBB\xBF" "a,\xC3\xA9\n", "1[a|\xC3\xA9]"},
      {"malformed UTF-8 after the mark", "\xEF\xBB\xBF" "a\xFF\n", "1[a\xEF\xBF\xBD]"},
      {"UTF-16LE", std::string("\xFF\xFE" "a\0,\0\xE9\0\n\0", 10), "1[a|\xC3\xA9]"},
      {"UTF-16BE", std::string("\xFE\xFF\0a\0,\0b\0\n", 10), "1[a|b]"},
      {"code page 1252", "\x80,\xE9,\x9F\n", "1[\xE2\x82\xAC|\xC3\xA9|\xC5\xB8]"},
      {"code page 1252 place without a character", "\x81\n", "1[\xEF\xBF\xBD]"},
  };
  for (const Csv_case& c : cases) EXPECT_EQ(shown(read_spreadsheet_csv(c.bytes)), c.rows) << c.what;
}

TEST(SpreadsheetCsv, UnclosedQuoteNamesItsLine) {
  const Csv_case cases[] = {
      {"at the start", "\"abc\n", "line 1: a quoted cell is not closed"},
      {"after rows with line breaks in quotes", "\"a\nb\",c\nd,\"e\n", "line 3: a quoted cell is not closed"},
  };
  for (const Csv_case& c : cases) {
    try {
      read_spreadsheet_csv(c.bytes);
      // Reached only when the call returns normally; without it a reader that accepted the open
      // quote would pass unnoticed.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Csv_error& error) {
      EXPECT_STREQ(error.what(), c.rows) << c.what;
    }
  }
}

}  // namespace
}  // namespace Link_maker
