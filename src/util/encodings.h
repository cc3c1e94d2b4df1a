// The conversions that command payloads and JSON documents need: UTF-8 to UTF-16, UTF-16 to the
// ANSI code page, base64 coding and percent-escape decoding. Free functions without state; the
// two decoders raise std::invalid_argument with a fixed message at the first malformed place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Util {

using Byte_vector = std::vector<std::uint8_t>;

// Unpaired surrogates become U+FFFD; never fails.
std::string utf16_to_utf8(std::u16string_view text);

// Malformed sequences become U+FFFD; never fails.
std::u16string utf8_to_utf16(const char* bytes, size_t count);
inline std::u16string utf8_to_utf16(std::string_view bytes) { return utf8_to_utf16(bytes.data(), bytes.size()); }

// Characters the ANSI code page lacks are replaced; never fails.
std::string utf16_to_ansi(const char16_t* text, size_t length);
inline std::string utf16_to_ansi(std::u16string_view text) { return utf16_to_ansi(text.data(), text.size()); }

// Standard alphabet only; decoding stops at the first "="; anything else outside the alphabet
// raises std::invalid_argument("not a base64 string").
Byte_vector base64_decode(const std::uint8_t* bytes, size_t count);
Byte_vector base64_decode(const char16_t* text, size_t length);
inline Byte_vector base64_decode(std::u16string_view text) { return base64_decode(text.data(), text.size()); }

// Standard alphabet with "=" padding: what base64_decode reads back; for the links the tools make.
std::string base64_encode(std::string_view bytes);

// ASCII letters in lower case, every other unit as it is: for names and schemes that are compared
// without regard to case, the same on every locale.
template <typename Unit>
constexpr Unit ascii_lower(Unit unit) {
  return unit >= 'A' && unit <= 'Z' ? static_cast<Unit>(unit - 'A' + 'a') : unit;
}
template <typename Text>
Text lower_ascii(Text text) {
  for (auto& unit : text) unit = ascii_lower(unit);
  return text;
}

// Each "%" and two hexadecimal digits becomes one code unit of that value; a malformed escape
// raises std::invalid_argument("invalid hex encoding").
std::u16string percent_decode(const char16_t* text, size_t length);
inline std::u16string percent_decode(std::u16string_view text) { return percent_decode(text.data(), text.size()); }

}  // namespace Util
