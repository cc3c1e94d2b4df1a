// The word-expansion commands of the URL handler:
//   we/new/<base64 of a package>      imports the package carried in the link
//   we_import/<package name>          downloads "<name>.json" (or, when that is empty, "<name>.xml")
//                                     from the word-expansion server and imports it
// Both write into "plugins/word_expansions.db" beside the program and log nothing of their own.
#pragma once

#include <string>
#include <string_view>

#include "util/outcome.h"

Outcome handle_we(std::u16string_view payload);
Outcome handle_we_import(std::u16string_view payload);

// A package name that names a file directly below the server's base URL and nothing else: ASCII
// letters, digits, "-", "_", "." and "~", in segments joined by "/", no segment empty, "." or "..".
bool is_safe_package_name(std::u16string_view name);
// Applied for a safe package name; otherwise the reason a we_import link with it fails.
Outcome check_package_name(std::u16string_view name);

// The server's base URL (ends with "/we/"): the environment variable WRENQUILL_WE_BASE_URL when it
// is set and not empty, else the address the program was built with.
std::u16string word_expansion_base_url();
