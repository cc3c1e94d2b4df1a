// The team-account question of the multiuser command.
#include "settings/account_change.h"

#include <fstream>
#include <string>
#include <utility>

#include "text_provider/text_provider.h"
#include "util/encodings.h"

namespace Settings {

namespace {

// A settings file is a few hundred bytes; anything far larger is not an account we wrote.
constexpr std::uintmax_t max_account_file_size = 1 << 20;

std::u16string shown_company(const Team_account& account) {
  nlohmann::json company = account.member("company_id");
  std::string text = company.is_string() ? company.get<std::string>() : company.dump();
  return Question::one_line_excerpt(Util::utf8_to_utf16(text), 60);
}

// The first JSON value of the file; what follows it (a line end, a stray mark an editor added) does
// not count. Nothing for a missing, oversized or blank file; a parse error throws.
std::optional<nlohmann::json> first_json_value(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error) ||
      std::filesystem::file_size(file, error) > max_account_file_size) {
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if ((in >> std::ws).peek() == std::ifstream::traits_type::eof()) return std::nullopt;
  nlohmann::json value;
  in >> value;
  return value;
}

}  // namespace

bool team_settings_damaged(const std::filesystem::path& file) {
  try {
    first_json_value(file);
  } catch (const nlohmann::json::exception&) {
    return true;
  }
  return false;
}

std::optional<Team_account> stored_team_account(const std::filesystem::path& file) {
  std::optional<nlohmann::json> stored;
  try {
    stored = first_json_value(file);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  if (!stored) return std::nullopt;
  if (!stored->is_object() || (!stored->contains("company_id") && !stored->contains("api_secret"))) return std::nullopt;
  return Team_account(std::move(*stored));
}

Question::Question_t account_question(const Team_account& stored, const Team_account& link) {
  std::u16string old_company = shown_company(stored);
  std::u16string new_company = shown_company(link);
  std::u16string text = Text_provider::translate(u"This link replaces your team account.") + u"\n\n" +
                        Text_provider::translate({u"Your company: {company}", {{u"company", old_company}}}) + u"\n" +
                        Text_provider::translate({u"The link's company: {company}", {{u"company", new_company}}});
  if (old_company == new_company)
    text += u"\n\n" + Text_provider::translate(u"The company is the same; the account's secret changes.");
  return {Text_provider::translate(u"Replace your team account?"), text, Text_provider::translate(u"&Replace"),
          Text_provider::translate(u"&Keep mine")};
}

bool confirm_account_change(const std::filesystem::path& file, const Team_account& link) {
  std::optional<Team_account> stored = stored_team_account(file);
  if (!stored || stored->same_login(link)) return true;
  return Question::confirm("handle_multiuser", account_question(*stored, link), u"1 team account replaced");
}

}  // namespace Settings
