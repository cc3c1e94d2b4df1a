// The baseline command. All three settings are read and checked first and then written in one
// transaction: a bad field writes nothing, and true means the values reached the file.
#include "settings/baseline_command.h"

#include <cmath>
#include <exception>
#include <vector>

#include "settings/kv_store.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/path_segments.h"

namespace {

constexpr std::int32_t default_frequency = 7200;

// The main application reads these as UTF-16LE without terminator and as a little-endian int32.
std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> int32le_bytes(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 24)};
}

std::u16string string_member(const nlohmann::json& object, const char* name) {
  std::string utf8 = object.value(name, std::string());
  return utf8_to_utf16(utf8);
}

// Truncation toward zero; a value outside the 32-bit range (or not a number) gives the integer
// the 32-bit Windows conversion yields there, 0x80000000, instead of undefined behaviour.
std::int32_t truncate_to_int32(double value) {
  double truncated = std::trunc(value);
  if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) return INT32_MIN;
  return static_cast<std::int32_t>(truncated);
}

bool configure(const std::u16string& store_path, std::u16string_view data) {
  Byte_vector decoded = base64_decode(data);
  nlohmann::json object = nlohmann::json::parse(decoded.begin(), decoded.end());

  std::u16string sync_path = string_member(object, "path");
  if (sync_path.empty()) return false;

  auto frequency = object.find("frequency");
  std::int32_t frequency_value = frequency == object.end() ? default_frequency : baseline_frequency(*frequency);
  // An empty statistics path is skipped by the store, so an earlier one stays.
  std::vector<KV_pair_t> values = {
      {u"baseline_client.sync_path", utf16le_bytes(sync_path)},
      {u"baseline_client.frequency", int32le_bytes(frequency_value)},
      {u"baseline_client.statistics_path", utf16le_bytes(string_member(object, "stats_path"))},
  };
  std::unique_ptr<KV_store_if> kv_store = create_kv_store(store_path);
  return kv_store->store_key_value_pairs(values);
}

}  // namespace

std::int32_t baseline_frequency(const nlohmann::json& value) {
  if (value.is_number_float()) return truncate_to_int32(value.get<double>());
  if (value.is_number_unsigned()) return static_cast<std::int32_t>(value.get<std::uint64_t>());
  return value.get<std::int32_t>();  // signed integers (low 32 bits), booleans; type error otherwise
}

bool configure_baseline_at(const std::u16string& store_path, std::u16string_view data) {
  try {
    return configure(store_path, data);
  } catch (const std::exception& error) {
    Trace::error("configure_baseline", "cannot configure: ", error.what());
    return false;
  }
}

bool configure_baseline(std::u16string_view data) {
  return configure_baseline_at(application_file(App_files::kv_store_db), data);
}

bool handle_baseline(std::u16string_view payload) {
  Trace::debug("handle_baseline", "parameters", payload);
  if (!consume_segment(payload, u"configure")) return false;
  return configure_baseline(payload);
}
