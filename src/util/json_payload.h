// Parsing of JSON documents that arrive in links and are later written out again (logged or
// stored). Writing a document out recurses once per nesting level, and a link of 32,767
// characters can carry some 12,000 levels: enough to overflow the 1 MB stack of a Windows
// program. Such documents are refused while parsing, which itself needs no deep stack.
#pragma once

#include <nlohmann/json.hpp>

#include "util/encodings.h"
#include "util/outcome.h"

namespace Util {

// Far deeper than any settings or action object, far shallower than a stack can hold.
inline constexpr int max_json_payload_depth = 256;

// Parses like nlohmann::json::parse; a document nested deeper than max_json_payload_depth raises
// nlohmann::json::out_of_range, as other documents the library cannot take do.
nlohmann::json parse_json_payload(const Byte_vector& bytes);

// The failed outcome of a link whose payload could not be decoded or read, for the commands that
// meet such an error after their reader (payload_refusal.h words it).
Outcome damaged_payload(const std::exception& error);

}  // namespace Util
