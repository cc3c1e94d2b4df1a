// The question's text cleaning: what a link or a store brings in is shown without hidden,
// control or reordering characters, on one line, cut at the given length without splitting a
// character, and a shorter cut shows the start of what a longer one shows.
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "question/question.h"

namespace {

constexpr char16_t ellipsis = u'\u2026';

bool is_hidden_or_control(char16_t unit) {
  return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x200B && unit <= 0x200F) ||
         (unit >= 0x2028 && unit <= 0x202E) || (unit >= 0x2060 && unit <= 0x206F) || unit == 0xFEFF;
}

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void check_one_safe_line(std::u16string_view shown) {
  for (char16_t unit : shown) FUZZ_CHECK(!is_hidden_or_control(unit));
  FUZZ_CHECK(shown.find(u"  ") == std::u16string_view::npos);
  FUZZ_CHECK(shown.empty() || (shown.front() != u' ' && shown.back() != u' '));
}

void check_excerpt(std::u16string_view text, size_t max_length) {
  std::u16string whole = Question::one_line_excerpt(text, text.size() + 1);
  std::u16string shown = Question::one_line_excerpt(text, max_length);
  check_one_safe_line(whole);
  check_one_safe_line(shown);
  if (shown == whole) return;
  // Cut: the start of the whole excerpt, at most max_length units, then the ellipsis, and never
  // the first half of a pair whose second half was cut off.
  FUZZ_CHECK(!shown.empty() && shown.back() == ellipsis);
  std::u16string_view start = std::u16string_view(shown).substr(0, shown.size() - 1);
  FUZZ_CHECK(start.size() <= max_length);
  FUZZ_CHECK(start.size() < whole.size());  // the ellipsis stands for something left out
  FUZZ_CHECK(whole.compare(0, start.size(), start) == 0);
  if (!start.empty() && is_high_surrogate(start.back())) {
    FUZZ_CHECK(start.size() == whole.size() || !is_low_surrogate(whole[start.size()]));
  }
}

void check_first_lines(std::u16string_view text, size_t max_lines, size_t max_length) {
  const std::u16string_view indent = u"  ";
  std::u16string shown = Question::first_lines(text, max_lines, max_length, indent);
  size_t lines = 0;
  for (size_t begin = 0; begin < shown.size(); ++lines) {
    size_t end = shown.find(u'\n', begin);
    FUZZ_CHECK(end != std::u16string::npos);  // every line ends with its line break
    std::u16string_view line = std::u16string_view(shown).substr(begin, end - begin);
    FUZZ_CHECK(line.substr(0, indent.size()) == indent);
    line.remove_prefix(indent.size());
    FUZZ_CHECK(!line.empty());
    check_one_safe_line(line);
    FUZZ_CHECK(line.size() <= max_length + 1);
    begin = end + 1;
  }
  FUZZ_CHECK(lines <= max_lines + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t max_length = data[0] % 64;
  size_t max_lines = data[1] % 8;
  std::u16string text = Fuzz::input_text(data + 2, size - 2);
  check_excerpt(text, max_length);
  check_first_lines(text, max_lines, max_length);
  return 0;
}
