// Reading a multiuser link: the team account it carries. The payload holds the account's secret, so
// a reason the reader gives never quotes it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/step.h"

namespace Settings {

// A team account: the settings object of a link or of "multiuser.json". It is kept whole, since the
// file gets every member the link carries, not only those this program reads.
class Team_account {
 public:
  explicit Team_account(nlohmann::json settings) : settings_(std::move(settings)) {}

  const nlohmann::json& settings() const { return settings_; }

  // A member's value; null when the account has none.
  nlohmann::json member(const char* name) const;

  // Whether both name the same login: the same company and the same secret.
  bool same_login(const Team_account& other) const;

  // The content of "multiuser.json" for this account with the user's friendly name added.
  std::string file_content(std::u16string_view friendly_name) const;

 private:
  nlohmann::json settings_;
};

// The team account a link carries: percent-encoded base64 of a JSON object with the members
// "company_id", "api_secret", "obfuscator" and "type". Goes on with the account read; otherwise
// stops with the reason the link fails (damaged content, an incomplete account), never quoting the
// payload.
Util::Step_or<Team_account> read_team_account(std::u16string_view payload);

}  // namespace Settings
