// The team account reader.
#include "settings/team_account_reader.h"

#include <exception>
#include <utility>

#include "util/encodings.h"
#include "util/json_payload.h"

namespace Settings {

namespace {

constexpr const char* required_members[] = {"company_id", "api_secret", "obfuscator", "type"};

// The object check comes first, so an array, string or number payload is refused at once. Only
// presence counts: a member holding null or an unexpected type still passes.
bool has_required_members(const nlohmann::json& settings) {
  if (!settings.is_object()) return false;
  for (const char* name : required_members) {
    if (!settings.contains(name)) return false;
  }
  return true;
}

}  // namespace

nlohmann::json Team_account::member(const char* name) const {
  auto found = settings_.find(name);
  return found == settings_.end() ? nlohmann::json() : *found;
}

// A member absent on both sides compares equal, as null to null. Accounts from read_team_account
// carry both members, but one built directly from a file's JSON may not.
bool Team_account::same_login(const Team_account& other) const {
  return member("company_id") == other.member("company_id") && member("api_secret") == other.member("api_secret");
}

std::string Team_account::file_content(std::u16string_view friendly_name) const {
  // Working on a copy leaves the account unchanged; a "friendly_name" the link already carried is
  // overwritten.
  nlohmann::json content = settings_;
  content["friendly_name"] = Util::utf16_to_utf8(friendly_name);
  return content.dump();
}

Util::Step_or<Team_account> read_team_account(std::u16string_view payload) {
  nlohmann::json settings;
  try {
    std::u16string base64_text = Util::percent_decode(payload);
    Util::Byte_vector json_bytes = Util::base64_decode(base64_text);
    settings = Util::parse_json_payload(json_bytes);  // written out again when the account is stored
  } catch (const std::exception& error) {
    return Util::damaged_content(error);  // a fixed text: the error's own message could quote the secret
  }
  // Well-formed JSON such as {"type":1} gets past the try block and stops here, as incomplete
  // rather than damaged.
  if (!has_required_members(settings))
    return Util::Payload_refusal{Util::Payload_refusal_kind::team_account_incomplete};
  return Team_account(std::move(settings));
}

}  // namespace Settings
