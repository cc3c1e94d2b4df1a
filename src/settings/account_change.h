// Whether a multiuser link would replace a team account the user already has, and the question
// that asks first. An account is the object in "multiuser.json" with a "company_id" or an
// "api_secret"; it is replaced when either differs from the link's. The secret is compared, never
// shown.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "question/question.h"
#include "settings/team_account_reader.h"

namespace Settings {

// Whether the file holds something that is not JSON: a damaged file of the user's, which a link
// must leave as it is rather than write over. A missing, empty or blank file is not damaged.
bool team_settings_damaged(const std::filesystem::path& file);

// The account stored in the file, or nothing when there is none (no file, not JSON, not an object,
// neither member present).
std::optional<Team_account> stored_team_account(const std::filesystem::path& file);

// Names the old and the new company id.
Question::Question_t account_question(const Team_account& stored, const Team_account& link);

// True when nothing the user has is replaced, or the user said to go ahead.
bool confirm_account_change(const std::filesystem::path& file, const Team_account& link);

}  // namespace Settings
