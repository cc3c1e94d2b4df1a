// The word-expansion commands of the URL handler:
//   we/new/<base64 of a package>      imports the package carried in the link
//   we_import/<package name>          downloads "<name>.json" (or, when that is empty, "<name>.xml")
//                                     from the word-expansion server and imports it
// Both write into "plugins/word_expansions.db" beside the program and log nothing of their own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/encodings.h"
#include "util/outcome.h"
#include "util/step.h"
#include "word_expansions/package_name_reader.h"
#include "word_expansions/package_reader.h"

namespace Word_expansions {

Util::Outcome handle_we(std::u16string_view payload);
Util::Outcome handle_we_import(std::u16string_view payload);

// The entries of one package body as the server sends it for we_import. Goes on with every entry
// read; otherwise stops with the reason the handler gives: an empty package, a body that is not
// JSON, or the number of the first malformed entry. The handler and the link maker read packages
// with it.
Util::Step_or<std::vector<Package_entry_t>> read_served_package(const Util::Byte_vector& body);

}  // namespace Word_expansions
