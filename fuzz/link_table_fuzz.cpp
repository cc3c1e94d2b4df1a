// From a spreadsheet table to a link and back. The input is a table's rows after one byte that picks
// the separator (";", a tab, else ",") of a header row of the five package columns put in front.
// Whatever the CSV reader accepts, the link maker turns into a "we" link; the handler's dispatcher
// and package reader read that link back, and the entries must be the table's rows cell for cell,
// with the package's defaults for empty cells. A row without a type is the one entry the handler
// refuses, and the refusal must lead back to that row's line.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link_maker/link_maker.h"
#include "link_maker/spreadsheet_csv.h"
#include "url_handler/dispatch.h"
#include "util/encodings.h"
#include "util/path_segments.h"
#include "word_expansions/package_reader.h"

namespace {

using Link_maker::Csv_row;

std::string table_of(const std::uint8_t* data, size_t size) {
  char separator = data[0] == ';' || data[0] == '\t' ? static_cast<char>(data[0]) : ',';
  std::string header = std::string("shortcut") + separator + "expansion" + separator + "name" + separator +
                       "category" + separator + "type\n";
  return header + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
}

std::u16string cell(const Csv_row& row, size_t column, std::u16string_view empty) {
  if (column >= row.cells.size() || row.cells[column].empty()) return std::u16string(empty);
  return Util::utf8_to_utf16(row.cells[column]);
}

Expansion_storage::Expansion_type type_of(const std::string& text) {
  if (text == "key") return Expansion_storage::Expansion_type::on_key;
  if (text == "delimiter") return Expansion_storage::Expansion_type::word_match;
  return Expansion_storage::Expansion_type::auto_expansion;
}

void check_entry(const Word_expansions::Package_entry_t& entry, const Csv_row& row) {
  FUZZ_CHECK(entry.shortcut == cell(row, 0, u""));
  FUZZ_CHECK(entry.content.text == cell(row, 1, u""));
  FUZZ_CHECK(entry.name == cell(row, 2, u"?"));
  FUZZ_CHECK(entry.category == cell(row, 3, u"?"));
  FUZZ_CHECK(entry.type == type_of(row.cells.at(4)));
}

// The package the handler reads from the link, through the dispatcher as the program finds it.
Util::Step_or<std::vector<Word_expansions::Package_entry_t>> read_back(const std::string& link) {
  std::u16string line = Util::utf8_to_utf16(link);
  Url_handler::Command_match_t match = Url_handler::match_command(Url_handler::trim_command_line(line));
  FUZZ_CHECK(match.entry && match.entry->name == u"we");
  std::u16string_view payload = match.remainder;
  FUZZ_CHECK(Util::consume_segment(payload, u"new"));
  return Word_expansions::read_link_package(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string table = table_of(data, size);
  std::vector<Csv_row> rows;
  try {
    rows = Link_maker::read_spreadsheet_csv(table);
  } catch (const Link_maker::Csv_error&) {
    return 0;
  }
  FUZZ_CHECK(!rows.empty() && rows[0].cells.size() == 5);
  std::vector<Csv_row> entries_rows(rows.begin() + 1, rows.end());

  std::vector<std::u16string> words = {u"we", u"table.csv"};
  auto read_file = [&](const std::u16string&) { return table; };
  Link_maker::Made_link made;
  try {
    made = Link_maker::make_link(words, read_file);
  } catch (const Link_maker::Cannot_make&) {
    FUZZ_CHECK(false);  // a table the reader accepts always becomes a package
  }

  if (entries_rows.empty()) {
    FUZZ_CHECK(made.refused() && made.link.empty());
    return 0;
  }
  size_t first_untyped = 0;
  while (first_untyped < entries_rows.size() && !cell(entries_rows[first_untyped], 4, u"").empty()) ++first_untyped;
  if (first_untyped < entries_rows.size()) {
    FUZZ_CHECK(made.refused());
    FUZZ_CHECK(made.detail == "entry " + std::to_string(first_untyped + 1) + " is line " +
                                  std::to_string(entries_rows[first_untyped].line) + " of table.csv");
    return 0;
  }
  FUZZ_CHECK(!made.refused());
  Util::Step_or<std::vector<Word_expansions::Package_entry_t>> read = read_back(made.link);
  FUZZ_CHECK(!read.stopped());
  const std::vector<Word_expansions::Package_entry_t>& entries = *read;
  FUZZ_CHECK(entries.size() == entries_rows.size());
  for (size_t i = 0; i < entries.size(); ++i) check_entry(entries[i], entries_rows[i]);
  return 0;
}
