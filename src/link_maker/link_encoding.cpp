// Percent and HTML escaping for the link maker, and the forms its reports give codes.
#include "link_maker/link_encoding.h"

#include <cstdio>

#include "util/encodings.h"

namespace Link_maker {

// Turns text into ASCII forms for links, pages and reports. The functions share no state;
// percent_encode works on single bytes, while html_escape goes through UTF-16 to find whole
// characters.
std::string percent_encode(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : bytes) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '_' || c == '.' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      // Unsigned, as a negative char would index outside the digits: byte 0xC3 gives "%C3".
      auto value = static_cast<unsigned char>(c);
      out += {'%', hex[value >> 4], hex[value & 15]};
    }
  }
  return out;
}

std::string html_escape(std::string_view utf8) {
  std::u16string text = Util::utf8_to_utf16(utf8);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A surrogate pair is one character reference.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Advancing the index skips the low half. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600, written "&#128512;". A lone surrogate keeps its own value.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else {
          out += "&#" + std::to_string(static_cast<unsigned long>(c)) + ";";
        }
    }
  }
  return out;
}

std::string hex(std::uint32_t value) {
  // The longest result, "0x" with eight digits and the terminator, takes 11 chars.
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

}  // namespace Link_maker
