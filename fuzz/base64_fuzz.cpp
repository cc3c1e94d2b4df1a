// base64_decode in both forms: the byte and the UTF-16 form agree on every input, and whatever the
// reference encoder writes decodes back to the original bytes, with or without its padding.
#include <optional>
#include <stdexcept>
#include <string>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "util/encodings.h"

namespace {

std::optional<Util::Byte_vector> decode_bytes(const std::uint8_t* data, size_t size) {
  try {
    return Util::base64_decode(data, size);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::optional<Util::Byte_vector> decode_text(std::u16string_view text) {
  try {
    return Util::base64_decode(text);
  } catch (const std::invalid_argument&) {
    return std::nullopt;
  }
}

std::u16string widen(std::string_view bytes) { return {bytes.begin(), bytes.end()}; }

void check_round_trip(const Util::Byte_vector& original) {
  std::string encoded = Fuzz::base64_encode(original.data(), original.size());
  auto from_bytes = decode_bytes(reinterpret_cast<const std::uint8_t*>(encoded.data()), encoded.size());
  FUZZ_CHECK(from_bytes && *from_bytes == original);
  FUZZ_CHECK(decode_text(widen(encoded)) == original);
  std::string unpadded = encoded.substr(0, encoded.find('='));
  FUZZ_CHECK(decode_text(widen(unpadded)) == original);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto narrow = decode_bytes(data, size);
  FUZZ_CHECK(decode_text(widen(bytes)) == narrow);
  // Code units beyond one byte are outside the alphabet: they fail unless they follow the "=".
  std::u16string units = Fuzz::input_text(data, size);
  if (auto wide = decode_text(units)) {
    std::u16string_view decoded_part = std::u16string_view(units).substr(0, units.find(u'='));
    for (char16_t unit : decoded_part) FUZZ_CHECK(unit < 0x80);
  }
  check_round_trip(Util::Byte_vector(data, data + size));
  if (narrow) check_round_trip(*narrow);
  return 0;
}
