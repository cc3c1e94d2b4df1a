// utf8_to_utf16 and its inverse on the host (UTF-8 is the host's ANSI code page): the result is
// always well-formed UTF-16, encoding it again and decoding gives the same text, and valid UTF-8
// comes back byte for byte.
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "util/encodings.h"

namespace {

bool well_formed(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = Util::utf8_to_utf16(bytes);
  FUZZ_CHECK(well_formed(text));
  FUZZ_CHECK(text.size() <= size);
  std::string again = Util::utf16_to_ansi(text);
  FUZZ_CHECK(Util::utf8_to_utf16(again) == text);
  if (text.find(u'\uFFFD') == std::u16string::npos) FUZZ_CHECK(again == bytes);

  // Any UTF-16, unpaired surrogates included, survives the way out and back once made well-formed.
  std::u16string units = Fuzz::input_text(data, size);
  std::u16string repaired = Util::utf8_to_utf16(Util::utf16_to_ansi(units));
  FUZZ_CHECK(well_formed(repaired));
  if (well_formed(units)) FUZZ_CHECK(repaired == units);
  return 0;
}
