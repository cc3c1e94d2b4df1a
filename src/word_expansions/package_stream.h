// Reads a downloaded package element by element. The whole document is never built: the JSON
// library's SAX parser feeds a small builder that hands over each element of a top-level array
// (or the top-level value itself when it is not an array) as soon as it is complete, so an import
// holds the body, one element and the entries read so far instead of a document several times the
// body's size.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "util/encodings.h"
#include "word_expansions/package_reader.h"

namespace Word_expansions {

// Parses the body as strict JSON (comments are an error) and calls on_element for each element.
// Returns false, without any call, when the document is empty: null, an object without members or
// an array without elements. Throws the JSON library's parse_error for a body that is not JSON
// (a number beyond the range of a double included), possibly after some elements were handed over.
bool for_each_package_element(const Util::Byte_vector& body, const std::function<void(nlohmann::json&&)>& on_element);

// Reads the package's entries with read_package_entry, in order. False when the document is empty.
// Throws parse_error for a body that is not JSON, and Malformed_entry (logged) for the first
// element that cannot be read, so that a package with one malformed entry imports nothing.
bool read_package_entries(const Util::Byte_vector& body, std::vector<Package_entry_t>& entries);

}  // namespace Word_expansions
