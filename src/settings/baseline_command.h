// The baseline command: stores the statistics client's synchronisation path, synchronisation
// frequency and statistics path, carried in the link as base64 of a JSON object, in the key/value
// store of the application directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "settings/baseline_reader.h"
#include "settings/kv_store.h"
#include "util/outcome.h"

namespace Settings {

Util::Outcome handle_baseline(std::u16string_view payload);

// Decodes the data and writes the settings into "kv_store.db" of the application directory.
Util::Outcome configure_baseline(std::u16string_view data);
// The same, into the store file at store_path.
Util::Outcome configure_baseline_at(const std::u16string& store_path, std::u16string_view data);

// The values a configure link sets as the store keeps them (UTF-16LE text, a little-endian 32-bit
// integer); an empty statistics path is an empty value, which the store skips.
std::vector<KV_pair_t> baseline_store_values(const Baseline_settings& settings);

}  // namespace Settings
