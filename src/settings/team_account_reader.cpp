// The team account reader.
#include "settings/team_account_reader.h"

#include <exception>

#include "util/encodings.h"
#include "util/json_payload.h"

namespace {

constexpr const char* required_members[] = {"company_id", "api_secret", "obfuscator", "type"};

bool has_required_members(const nlohmann::json& settings) {
  if (!settings.is_object()) return false;
  for (const char* name : required_members) {
    if (!settings.contains(name)) return false;
  }
  return true;
}

}  // namespace

Step_or<nlohmann::json> read_team_account(std::u16string_view payload) {
  nlohmann::json settings;
  try {
    std::u16string base64_text = percent_decode(payload);
    Byte_vector json_bytes = base64_decode(base64_text);
    settings = parse_json_payload(json_bytes);  // written out again when the account is stored
  } catch (const std::exception& error) {
    return damaged_content(error);  // a fixed text: the error's own message could quote the secret
  }
  if (!has_required_members(settings)) return Payload_refusal{Payload_refusal_kind::team_account_incomplete};
  return settings;
}
