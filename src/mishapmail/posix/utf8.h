// UTF-8 to UTF-16 and back for the host build, whose arguments, paths and output are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace Mishapmail {

// Bytes that are not valid UTF-8 become U+FFFD.
std::u16string from_utf8(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::u16string_view text);

}  // namespace Mishapmail
