// The baseline link's reader. A value the JSON library cannot give as the type asked for is damaged
// content, as is data that is no base64 of JSON.
#include "settings/baseline_reader.h"

#include <cmath>
#include <exception>

#include "trace/trace.h"
#include "util/encodings.h"
#include "util/json_payload.h"

namespace Settings {

namespace {

std::u16string string_member(const nlohmann::json& object, const char* name) {
  std::string utf8 = object.value(name, std::string());
  return Util::utf8_to_utf16(utf8);
}

// Truncation toward zero; a value outside the 32-bit range (or not a number) gives the integer
// the 32-bit Windows conversion yields there, 0x80000000, instead of undefined behaviour.
std::int32_t truncate_to_int32(double value) {
  double truncated = std::trunc(value);
  if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return INT32_MIN;
  return static_cast<std::int32_t>(truncated);
}

Util::Step_or<Baseline_settings> read_settings(std::u16string_view data) {
  Util::Byte_vector decoded = Util::base64_decode(data);
  nlohmann::json object = nlohmann::json::parse(decoded.begin(), decoded.end());

  Baseline_settings read;
  read.sync_path = string_member(object, "path");
  if (read.sync_path.empty()) return Util::Payload_refusal{Util::Payload_refusal_kind::no_sync_path};
  auto frequency = object.find("frequency");
  if (frequency != object.end()) read.frequency = baseline_frequency(*frequency);
  read.statistics_path = string_member(object, "stats_path");
  return read;
}

}  // namespace

std::int32_t baseline_frequency(const nlohmann::json& value) {
  if (value.is_number_float()) return truncate_to_int32(value.get<double>());
  if (value.is_number_unsigned()) return static_cast<std::int32_t>(value.get<std::uint64_t>());
  return value.get<std::int32_t>();  // signed integers (low 32 bits), booleans; type error otherwise
}

Util::Step_or<Baseline_settings> read_baseline_settings(std::u16string_view data) {
  try {
    return read_settings(data);
  } catch (const std::exception& error) {
    Trace::error("configure_baseline", "cannot configure: ", error.what());
    return Util::damaged_content(error);
  }
}

}  // namespace Settings
