// Reading a baseline configure link: base64 of a JSON object with the synchronisation path
// ("path"), the synchronisation frequency in seconds ("frequency") and the statistics path
// ("stats_path"). The handler stores what it reads; the link maker describes it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/step.h"

namespace Settings {

struct Baseline_settings {
  std::u16string sync_path;
  std::int32_t frequency = 7200;  // when the link gives none
  std::u16string statistics_path;  // empty when the link has none: the one set before stays
};

// The settings of a configure link's data, read and checked without touching a file. Goes on with
// settings that can be written; otherwise stops with the reason the link fails (damaged content, no
// synchronisation path).
Util::Step_or<Baseline_settings> read_baseline_settings(std::u16string_view data);

// "frequency" as the 32-bit integer the main application reads: integers keep their low 32 bits,
// floating-point numbers are truncated toward zero, booleans give 1 and 0. Throws the JSON
// library's type error for any other type.
std::int32_t baseline_frequency(const nlohmann::json& value);

}  // namespace Settings
