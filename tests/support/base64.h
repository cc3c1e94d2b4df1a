// Base64 encoding (standard alphabet, "=" padding) for building command payloads in tests.
#pragma once

#include <string>
#include <string_view>

namespace Test_support {

inline std::string base64_encode(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned chunk = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(chunk >> shift) & 63]);
  }
  size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned chunk = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) chunk |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(alphabet[(chunk >> 18) & 63]);
    out.push_back(alphabet[(chunk >> 12) & 63]);
    out.push_back(rest == 2 ? alphabet[(chunk >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// The same as UTF-16 text, as payloads arrive in the handlers (the encoding is ASCII).
inline std::u16string base64_encode_u16(std::string_view bytes) {
  std::string text = base64_encode(bytes);
  return std::u16string(text.begin(), text.end());
}

}  // namespace Test_support
