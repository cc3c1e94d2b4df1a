// The baseline command's JSON reader: the input is the JSON text, sent base64-encoded into a fresh
// key/value store. When the command reports success the store must hold exactly what the document
// says: the path and the statistics path as UTF-16LE, the frequency as the 32-bit value that
// baseline_frequency gives (7200 when absent).
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "settings/baseline_command.h"
#include "settings/kv_store.h"
#include "util/encodings.h"

namespace {
std::filesystem::path app_dir;

class Collect : public Settings::KV_value_receiver {
 public:
  void on_value(const std::uint8_t* bytes, size_t count) override { value.assign(bytes, bytes + count); }
  std::vector<std::uint8_t> value;
};

std::vector<std::uint8_t> stored(Settings::KV_store_if& store, std::u16string_view key) {
  Collect collect;
  store.get_key_value_pair(key, collect);
  return collect.value;
}

std::vector<std::uint8_t> utf16le(const std::string& utf8) {
  std::vector<std::uint8_t> bytes;
  for (char16_t unit : Util::utf8_to_utf16(utf8)) {
    bytes.push_back(static_cast<std::uint8_t>(unit));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> int32le(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  return {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
}

void check_store(const std::filesystem::path& store_path, const nlohmann::json& document) {
  std::unique_ptr<Settings::KV_store_if> store = Settings::create_kv_store(store_path.u16string());
  FUZZ_CHECK(stored(*store, u"baseline_client.sync_path") == utf16le(document.at("path").get<std::string>()));
  auto frequency = document.find("frequency");
  std::int32_t expected = frequency == document.end() ? 7200 : Settings::baseline_frequency(*frequency);
  FUZZ_CHECK(stored(*store, u"baseline_client.frequency") == int32le(expected));
  std::string statistics = document.value("stats_path", std::string());
  // An empty value is not stored, so an empty statistics path leaves nothing.
  FUZZ_CHECK(stored(*store, u"baseline_client.statistics_path") == utf16le(statistics));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (document.is_object() && document.contains("frequency")) {
    try {
      Settings::baseline_frequency(document["frequency"]);
    } catch (const nlohmann::json::type_error&) {
    }
  }
  std::string encoded = Fuzz::base64_encode(data, size);
  std::filesystem::path store_path = app_dir / "kv_store.db";
  bool configured =
      Settings::configure_baseline_at(store_path.u16string(), std::u16string(encoded.begin(), encoded.end()))
          .is_applied();
  if (configured) {
    FUZZ_CHECK(!document.is_discarded());
    check_store(store_path, document);
  }
  return 0;
}
