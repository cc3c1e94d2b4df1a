// UTF-8 to UTF-16 and back for the host build.
#include "mishapmail/posix/utf8.h"

#include <cstdint>

namespace Mishapmail {

namespace {

// Both directions put this in place of input they cannot convert, so neither has an error result
// for callers to check.
constexpr char32_t replacement_character = 0xFFFD;

// Decodes one code point at `bytes[i]` and advances `i`; an invalid or overlong sequence yields
// U+FFFD and consumes one byte.
char32_t decode_one(std::string_view bytes, size_t& i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  unsigned char lead = byte(i);
  // 0 marks a byte that cannot start a sequence: a continuation byte (0x80 to 0xBF) or 0xF8 and
  // above.
  int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 1) return bytes[i++];
  // A sequence cut off by the end of the input stops here, before the loop could read past it.
  if (length == 0 || i + length > bytes.size()) return ++i, replacement_character;
  char32_t code_point = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    // Skipping only the lead byte lets the byte that broke the sequence be decoded afresh: C3 41
    // gives U+FFFD, then "A".
    if ((byte(i + k) & 0xC0) != 0x80) return ++i, replacement_character;
    code_point = (code_point << 6) | (byte(i + k) & 0x3F);
  }
  // Indexed by length: C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is
  // rejected as overlong.
  constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  bool valid = code_point >= smallest[length] && code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF);
  if (!valid) return ++i, replacement_character;
  i += length;
  return code_point;
}

}  // namespace

std::u16string from_utf8(std::string_view bytes) {
  std::u16string text;
  for (size_t i = 0; i < bytes.size();) {
    char32_t code_point = decode_one(bytes, i);
    if (code_point < 0x10000) {
      text.push_back(static_cast<char16_t>(code_point));
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits give 0xD83D, the lower ten
      // 0xDE00.
      text.push_back(static_cast<char16_t>(0xD800 + ((code_point - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((code_point - 0x10000) & 0x3FF)));
    }
  }
  return text;
}

std::string to_utf8(std::u16string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code_point = text[i];
    bool high = code_point >= 0xD800 && code_point <= 0xDBFF;
    bool paired = high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (paired) {
      // The increment also consumes the low surrogate, so the loop does not meet it again as an
      // unpaired one.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      code_point = replacement_character;
    }
    if (code_point < 0x80) {
      bytes.push_back(static_cast<char>(code_point));
      continue;
    }
    int length = code_point < 0x800 ? 2 : code_point < 0x10000 ? 3 : 4;
    constexpr unsigned char lead_marks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    // U+20AC takes three bytes: 0xE0 | 0x2 gives E2, then the loop adds 82 and AC, six bits each.
    bytes.push_back(static_cast<char>(lead_marks[length] | (code_point >> (6 * (length - 1)))));
    for (int k = length - 2; k >= 0; --k) bytes.push_back(static_cast<char>(0x80 | ((code_point >> (6 * k)) & 0x3F)));
  }
  return bytes;
}

}  // namespace Mishapmail
