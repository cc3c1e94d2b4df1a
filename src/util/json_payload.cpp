// Depth-limited parsing of JSON payloads.
#include "util/json_payload.h"

#include <stdexcept>
#include <string>

#include "util/payload_refusal.h"

namespace Util {

nlohmann::json parse_json_payload(const Byte_vector& bytes) {
  auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    bool opens = event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start;
    // The outermost object or array is reported at depth 0, so 256 nested levels pass and the
    // opening of the 257th is refused.
    if (opens && depth >= max_json_payload_depth) {
      // damaged_content recognises this error by the words "nested deeper"; the two places must
      // change together.
      throw nlohmann::json::out_of_range::create(
          406, "JSON nested deeper than " + std::to_string(max_json_payload_depth) + " levels", nullptr);
    }
    // Returning false would make the parser discard the value.
    return true;
  };
  return nlohmann::json::parse(bytes.begin(), bytes.end(), limit_depth);
}

Outcome damaged_payload(const std::exception& error) { return refusal_outcome(damaged_content(error)); }

}  // namespace Util
