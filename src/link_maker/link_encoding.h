// The encodings a link maker writes, the inverses of what the handler decodes: percent escapes and
// the escaping of text placed in an HTML page (base64 is in util/encodings.h); and the forms its
// reports give texts and codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/encodings.h"

namespace Link_maker {

// Every byte but ASCII letters, digits, "-", "_", "." and "~" as "%" and two upper-case hexadecimal
// digits, so that "+", "/" and "=" of base64 survive any tool that decodes them on the way.
std::string percent_encode(std::string_view bytes);

// "&", "<", ">", '"' and "'" as character references; characters beyond ASCII as numeric ones, so
// that the page needs no particular encoding. The text is UTF-8 (malformed bytes become U+FFFD).
std::string html_escape(std::string_view utf8);

// The UTF-8 of a text, for printing and JSON.
inline std::string utf8(std::u16string_view text) { return Util::utf16_to_utf8(text); }

// A key chord's code as it is written in reports: "0x" and upper-case hexadecimal digits.
std::string hex(std::uint32_t value);

}  // namespace Link_maker
