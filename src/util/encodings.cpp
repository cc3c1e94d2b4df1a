// Payload decoders and encoding conversions shared by the command handlers.
#include "util/encodings.h"

#include <array>
#include <stdexcept>

#include "platform/platform.h"

namespace Util {

// A zero count returns before bytes is looked at, so an empty input never reaches the platform
// call.
std::u16string utf8_to_utf16(const char* bytes, size_t count) {
  if (count == 0) return {};
  return Platform::utf8_to_utf16(std::string_view(bytes, count));
}

std::string utf16_to_utf8(std::u16string_view text) { return Platform::utf16_to_utf8(text); }

std::string utf16_to_ansi(const char16_t* text, size_t length) {
  if (length == 0) return {};
  return Platform::utf16_to_ansi(std::u16string_view(text, length));
}

namespace {

// Maps each byte value to its six-bit number, worked out at compile time: 'A' gives 0, 'a' gives
// 26, '0' gives 52. The loops rely on letters and digits being contiguous in the character set.
constexpr std::array<std::int8_t, 256> make_base64_table() {
  std::array<std::int8_t, 256> table{};
  // Zero is the number of 'A', so every other entry has to hold -1 to be told apart from it.
  for (auto& value : table) value = -1;
  for (int i = 0; i < 26; ++i) {
    table['A' + i] = static_cast<std::int8_t>(i);
    table['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<std::int8_t>(52 + i);
  table['+'] = 62;
  table['/'] = 63;
  return table;
}

constexpr auto base64_values = make_base64_table();

// Shifts six bits per character into the accumulator and takes a byte out as soon as eight are
// waiting; bits is the count of waiting bits minus eight. "TWFu" starts with 19 and 22: 19 * 64 +
// 22 = 1238 with bits at 4, and 1238 >> 4 = 77, the byte 'M'.
template <typename Unit>
Byte_vector decode_base64(const Unit* input, size_t count) {
  try {
    Byte_vector result;
    if (count * 3 / 4 != 0) result.reserve(count * 3 / 4);
    std::uint32_t accumulator = 0;
    int bits = -8;
    for (size_t i = 0; i < count; ++i) {
      std::uint32_t unit = input[i];
      // A UTF-16 unit can exceed the table's 256 entries, so the range is checked before the
      // lookup.
      int value = unit < 256 ? base64_values[unit] : -1;
      if (value < 0) {
        // "=" has no number in the table and so arrives here; whatever follows it is not examined.
        if (unit == '=') break;
        throw std::invalid_argument("not a base64 string");
      }
      // Bits already written out are pushed off the top by unsigned wraparound, and the cast to a
      // byte below drops those still there.
      accumulator = accumulator * 64 + static_cast<std::uint32_t>(value);
      bits += 6;
      if (bits >= 0) {
        result.push_back(static_cast<std::uint8_t>(accumulator >> bits));
        bits -= 8;
      }
    }
    // Leftover bits that fill no byte are dropped and padding is not required: "QQ" gives the
    // single byte 65.
    return result;
  } catch (const std::exception&) {
    // Gives other standard exceptions, such as a failed allocation, the same type and text, which
    // damaged_content compares word for word.
    throw std::invalid_argument("not a base64 string");
  }
}

int hex_digit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return -1;
}

}  // namespace

Byte_vector base64_decode(const std::uint8_t* bytes, size_t count) { return decode_base64(bytes, count); }
Byte_vector base64_decode(const char16_t* text, size_t length) { return decode_base64(text, length); }

std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from being sign-extended into the
  // neighbouring bits of chunk.
  auto byte = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned chunk = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(chunk >> shift) & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    // The missing bytes count as zero bits. For "M" chunk is 77 << 16, which gives the numbers 19
    // and 16 and so "TQ==".
    unsigned chunk = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out.push_back(alphabet[(chunk >> 18) & 63]);
    out.push_back(alphabet[(chunk >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(chunk >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::u16string percent_decode(const char16_t* text, size_t length) {
  std::u16string result;
  result.reserve(length);
  std::u16string_view rest(text, length);
  for (;;) {
    size_t percent = rest.find(u'%');
    result.append(rest.substr(0, percent));
    if (percent == std::u16string_view::npos) return result;
    // Both digits must be there before they are read; "%4" at the end is refused here.
    if (rest.size() - percent < 3) throw std::invalid_argument("invalid hex encoding");
    int high = hex_digit(rest[percent + 1]);
    int low = hex_digit(rest[percent + 2]);
    if (high < 0 || low < 0) throw std::invalid_argument("invalid hex encoding");
    result.push_back(static_cast<char16_t>(high * 16 + low));
    // Continues behind the escape in the source, so a decoded "%" is not decoded again: "%2541"
    // becomes "%41".
    rest.remove_prefix(percent + 3);
  }
}

}  // namespace Util
