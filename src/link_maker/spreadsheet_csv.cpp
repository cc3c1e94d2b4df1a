// The CSV reader: the file is first brought to UTF-8, then split into rows and cells.
#include "link_maker/spreadsheet_csv.h"

#include <algorithm>
#include <array>

#include "util/encodings.h"

namespace Link_maker {

namespace {

// Code page 1252 from 0x80 to 0x9F; the rest of its upper half is Latin-1. The five unassigned
// places become U+FFFD.
constexpr std::array<char16_t, 32> cp1252_high = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                                  0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

bool starts_with(std::string_view bytes, std::string_view prefix) { return bytes.substr(0, prefix.size()) == prefix; }

bool is_utf8(std::string_view bytes) {
  return Util::utf16_to_utf8(Util::utf8_to_utf16(bytes)) == bytes;  // malformed sequences would have become U+FFFD
}

std::string from_utf16(std::string_view bytes, bool big_endian) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    text.push_back(static_cast<char16_t>(big_endian ? first << 8 | second : second << 8 | first));
  }
  return Util::utf16_to_utf8(text);
}

std::string from_cp1252(std::string_view bytes) {
  std::u16string text;
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    text.push_back(byte >= 0x80 && byte < 0xA0 ? cp1252_high[byte - 0x80] : byte);
  }
  return Util::utf16_to_utf8(text);
}

std::string to_utf8(std::string_view bytes) {
  // Malformed sequences after a UTF-8 mark become U+FFFD: the text must be UTF-8 to go into JSON.
  if (starts_with(bytes, "\xEF\xBB\xBF")) return Util::utf16_to_utf8(Util::utf8_to_utf16(bytes.substr(3)));
  if (starts_with(bytes, "\xFF\xFE")) return from_utf16(bytes.substr(2), false);
  if (starts_with(bytes, "\xFE\xFF")) return from_utf16(bytes.substr(2), true);
  if (is_utf8(bytes)) return std::string(bytes);
  return from_cp1252(bytes);
}

// The separator that occurs most often on the first line outside quotes; "," when none does.
char separator_of(std::string_view text) {
  size_t counts[3] = {0, 0, 0};
  constexpr char candidates[3] = {',', ';', '\t'};
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == '\n' || c == '\r')) break;
    for (int i = 0; i < 3; ++i) counts[i] += !quoted && c == candidates[i];
  }
  size_t best = std::max_element(counts, counts + 3) - counts;
  return counts[best] == 0 ? ',' : candidates[best];
}

class Row_reader {
 public:
  explicit Row_reader(std::string text) : text_(std::move(text)), separator_(separator_of(text_)) {}

  std::vector<Csv_row> rows() {
    std::vector<Csv_row> rows;
    while (at_ < text_.size()) {
      Csv_row row{line_, {}};
      read_row(row.cells);
      bool blank =
          std::all_of(row.cells.begin(), row.cells.end(), [](const std::string& cell) { return cell.empty(); });
      if (!blank) rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  // Reads cells up to and including the line end.
  void read_row(std::vector<std::string>& cells) {
    while (true) {
      cells.push_back(read_cell());
      if (at_ >= text_.size()) return;
      char c = text_[at_++];
      if (c == separator_) continue;
      if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') ++at_;
      ++line_;
      return;
    }
  }

  // A cell up to the next separator or line end (not consumed).
  std::string read_cell() {
    std::string cell;
    if (at_ < text_.size() && text_[at_] == '"') {
      size_t start_line = line_;
      ++at_;
      while (true) {
        if (at_ >= text_.size())
          throw Csv_error("line " + std::to_string(start_line) + ": a quoted cell is not closed");
        char c = text_[at_++];
        if (c == '"') {
          if (at_ < text_.size() && text_[at_] == '"') {
            cell.push_back('"');
            ++at_;
            continue;
          }
          break;
        }
        if (c == '\n' || (c == '\r' && (at_ >= text_.size() || text_[at_] != '\n'))) ++line_;
        cell.push_back(c);
      }
    }
    // Unquoted text, or what follows a closing quote, is taken as it stands.
    while (at_ < text_.size() && text_[at_] != separator_ && text_[at_] != '\n' && text_[at_] != '\r') {
      cell.push_back(text_[at_++]);
    }
    return cell;
  }

  std::string text_;
  char separator_;
  size_t at_ = 0;
  size_t line_ = 1;
};

}  // namespace

std::vector<Csv_row> read_spreadsheet_csv(std::string_view bytes) { return Row_reader(to_utf8(bytes)).rows(); }

}  // namespace Link_maker
