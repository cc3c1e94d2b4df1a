// Reading a link back: what the handler would do with a "wrenquill://" link, found with the
// handler's own dispatcher and payload readers, for the person who must know what a click does
// before anyone clicks. The explanation is one JSON object (for scripts) that is also rendered as
// plain English. Nothing is written, downloaded or run, the payload itself is never repeated, and a
// team account's secret is shown only as a mask.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace Link_maker {

// What stands for a team account's secret.
inline constexpr const char* hidden_secret = "\u2022\u2022\u2022\u2022";

// The explanation of one link, trimmed as the handler trims its command line. Its "verdict" is
// "applied", "nothing to change" or "refused" (with the handler's "reason"), and "exit_status" the
// status the handler returns for it when nothing on the user's machine stands in the way.
nlohmann::ordered_json explain_link(std::u16string_view link);

// The explanation as English lines for a person, starting with the command (never the payload); control and direction-changing characters of
// the link's texts are shown as escapes, so that a link cannot disguise what it carries.
std::string explanation_text(const nlohmann::ordered_json& explanation);

}  // namespace Link_maker
