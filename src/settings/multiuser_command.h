// The multiuser command: connects the installation to a team account. The link carries the
// account's settings as percent-encoded base64 of a JSON object; the user picks a friendly name,
// which is added to the object, and the result replaces "multiuser.json" in the application
// directory, where the main application reads it.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "settings/team_account_reader.h"
#include "util/outcome.h"

namespace Settings {

Util::Outcome handle_multiuser(std::u16string_view payload);

// Asks the user for the friendly name; name holds the default on entry. False when no name could be
// asked for (name then keeps its default).
using Friendly_name_asker = bool (*)(std::u16string& name);

// The work of handle_multiuser on the given file, with the given way of asking for the name.
Util::Outcome write_multiuser_settings(const std::u16string& file_path, std::u16string_view payload,
                                       Friendly_name_asker ask);

}  // namespace Settings
