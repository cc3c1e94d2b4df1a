// percent_decode: never more code units out than in, text without "%" unchanged, and any text
// escaped by the reference encoder (every "%" and a changing set of other units below 256)
// decodes back to itself.
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "util/encodings.h"

namespace {

std::optional<std::u16string> decode(std::u16string_view text) {
  try {
    return Util::percent_decode(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

// Escapes "%" always and other units below 256 when selected; alternates the digits' case.
std::u16string encode(std::u16string_view text, unsigned selector) {
  static constexpr char16_t upper[] = u"0123456789ABCDEF";
  static constexpr char16_t lower[] = u"0123456789abcdef";
  std::u16string out;
  unsigned position = 0;
  for (char16_t unit : text) {
    bool escape = unit == u'%' || (unit < 256 && ((selector >> (position % 8)) & 1));
    if (escape) {
      const char16_t* digits = position % 2 ? lower : upper;
      out += {u'%', digits[unit >> 4], digits[unit & 15]};
    } else {
      out.push_back(unit);
    }
    ++position;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::u16string text = Fuzz::input_text(data, size);
  auto decoded = decode(text);
  if (decoded) FUZZ_CHECK(decoded->size() <= text.size());
  if (text.find(u'%') == std::u16string::npos) FUZZ_CHECK(decoded == text);
  unsigned selector = size ? data[0] : 0;
  FUZZ_CHECK(decode(encode(text, selector)) == text);
  FUZZ_CHECK(decode(encode(text, 0xFF)) == text);
  return 0;
}
