// Reading the CSV files that spreadsheets write: UTF-8 with or without a byte order mark, UTF-16
// with one (a spreadsheet's "Unicode text"), or else the Windows code page 1252 that a plain
// "CSV" export uses; cells separated by "," or, as in many European settings, ";" or a tab (the
// first line's separator counts); cells in double quotes may hold separators, line breaks and
// doubled quotes; lines end in CR LF, LF or CR.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Link_maker {

struct Csv_row {
  size_t line = 0;                 // where the row starts in the file, from 1
  std::vector<std::string> cells;  // UTF-8
};

// Raised for a file that cannot be read as CSV; the message names the line.
class Csv_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Every row of the file, blank rows (only empty cells) left out.
std::vector<Csv_row> read_spreadsheet_csv(std::string_view bytes);

}  // namespace Link_maker
