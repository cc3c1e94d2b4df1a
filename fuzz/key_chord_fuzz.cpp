// parse_key_chord on any text: only the high word's prefix flag and the 16-bit code are set, the
// empty text alone is invalid among ASCII texts, and a leading "wq" prefix key clears the flag.
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "quick_actions/key_bindings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::u16string text = Fuzz::input_text(data, size);
  Quick_actions::Key_chord chord = Quick_actions::parse_key_chord(text);
  FUZZ_CHECK((chord.value >> 16) <= 1);
  if (text.empty()) FUZZ_CHECK(!chord.is_valid());
  bool ascii = true;
  for (char16_t unit : text) ascii = ascii && unit < 0x80;
  if (!text.empty() && ascii) FUZZ_CHECK(chord.is_valid());
  if (!text.empty()) FUZZ_CHECK(Quick_actions::parse_key_chord(u"wq+" + text).unprefixed() == false);
  return 0;
}
