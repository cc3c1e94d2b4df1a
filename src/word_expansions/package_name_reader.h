// Reading a we_import link: its payload is the name of a package on the word-expansion server, which
// becomes part of the address the handler downloads from. The handler fetches what passes; the link
// maker describes it.
#pragma once

#include <string>
#include <string_view>

#include "util/step.h"

namespace Word_expansions {

// A package name that names a file directly below the server's base URL and nothing else: ASCII
// letters, digits, "-", "_", "." and "~", in segments joined by "/", no segment empty, "." or "..".
bool is_safe_package_name(std::u16string_view name);
// Goes on for a safe package name; otherwise stops with the reason a we_import link with it fails.
Util::Step check_package_name(std::u16string_view name);

// The server's base URL (ends with "/we/"): the environment variable WRENQUILL_WE_BASE_URL when it
// is set and not empty, else the address the program was built with.
std::u16string word_expansion_base_url();

}  // namespace Word_expansions
