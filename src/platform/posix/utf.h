// Text helpers of the host stand-in: the UTF-8 conversions Windows performs for CP_UTF8 (which is
// also the host's ANSI code page), and the Windows rules for splitting a command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Platform::Posix {

// Malformed sequences become one U+FFFD per maximal invalid subpart, as on Windows.
std::u16string decode_utf8(std::string_view bytes);
// Unpaired surrogates become U+FFFD.
std::string encode_utf8(std::u16string_view text);
// Splits a command line as CommandLineToArgvW does; the parts come back as UTF-8.
std::vector<std::string> split_command_line(std::u16string_view line);

}  // namespace Platform::Posix
