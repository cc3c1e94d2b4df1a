// Reading a multiuser link: the team account it carries. The payload holds the account's secret, so
// a reason the reader gives never quotes it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "util/step.h"

// The team account a link carries: percent-encoded base64 of a JSON object with the members
// "company_id", "api_secret", "obfuscator" and "type". Goes on with the object read; otherwise stops
// with the reason the link fails (damaged content, an incomplete account), never quoting the payload.
Step_or<nlohmann::json> read_team_account(std::u16string_view payload);
