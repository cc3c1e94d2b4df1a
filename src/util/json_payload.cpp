// Depth-limited parsing of JSON payloads.
#include "util/json_payload.h"

#include <stdexcept>
#include <string>

nlohmann::json parse_json_payload(const Byte_vector& bytes) {
  auto limit_depth = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    bool opens = event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start;
    if (opens && depth >= max_json_payload_depth) {
      throw nlohmann::json::out_of_range::create(
          406, "JSON nested deeper than " + std::to_string(max_json_payload_depth) + " levels", nullptr);
    }
    return true;
  };
  return nlohmann::json::parse(bytes.begin(), bytes.end(), limit_depth);
}

Outcome damaged_payload(const std::exception& error) {
  if (dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    return Outcome::failed(u"The link's content is damaged: it is not valid JSON.");
  }
  bool too_deep = std::string(error.what()).find("nested deeper") != std::string::npos;
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&error) && too_deep) {
    return Outcome::failed(u"The link's content is damaged: it is nested too deeply.");
  }
  if (dynamic_cast<const nlohmann::json::exception*>(&error)) {
    return Outcome::failed(u"The link's content is damaged: a field is missing or has the wrong type.");
  }
  std::string message = error.what();
  if (message == "invalid hex encoding") {
    return Outcome::failed(u"The link's content is damaged: it has an invalid percent escape.");
  }
  if (message == "not a base64 string") {
    return Outcome::failed(u"The link's content is damaged: it is not valid base64.");
  }
  return Outcome::failed(u"The link's content could not be read.");
}
