// The baseline command: stores the statistics client's synchronisation path, synchronisation
// frequency and statistics path, carried in the link as base64 of a JSON object, in the key/value
// store of the application directory.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "settings/kv_store.h"
#include "util/outcome.h"

Outcome handle_baseline(std::u16string_view payload);

// Decodes the data and writes the settings into "kv_store.db" of the application directory.
Outcome configure_baseline(std::u16string_view data);
// The same, into the store file at store_path.
Outcome configure_baseline_at(const std::u16string& store_path, std::u16string_view data);

// The values a configure link sets, as the store keeps them (synchronisation path, frequency,
// statistics path, which is empty when the link has none), read and checked without touching a
// file. Applied when they can be written; otherwise the reason the link fails (damaged content, no
// synchronisation path). The handler and the link maker read links with it.
Outcome read_baseline_settings(std::u16string_view data, std::vector<KV_pair_t>& values);

// "frequency" as the 32-bit integer the main application reads: integers keep their low 32 bits,
// floating-point numbers are truncated toward zero, booleans give 1 and 0. Throws the JSON
// library's type error for any other type.
std::int32_t baseline_frequency(const nlohmann::json& value);
