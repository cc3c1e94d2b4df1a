// Reading a multiuser link: the team account it carries. The payload holds the account's secret, so
// a reason the reader gives never quotes it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/outcome.h"

// The team account a link carries: percent-encoded base64 of a JSON object with the members
// "company_id", "api_secret", "obfuscator" and "type". Applied with the object read; otherwise the
// reason the link fails (damaged content, an incomplete account), never quoting the payload.
Outcome read_team_account(std::u16string_view payload, nlohmann::json& settings);
