// The actions command: installs quick actions from a link (actions/new/<base64 JSON>), binds a key
// chord to an action (actions/bind/<base64 JSON>) or deletes an action (actions/deleted/<ident>).
#pragma once

#include <string_view>

#include "util/outcome.h"

namespace Quick_actions {

Util::Outcome handle_quick_act(std::u16string_view payload);

// data: base64 of a UTF-8 JSON list of action objects. Applied when every action and binding was
// stored; otherwise nothing of the link is.
Util::Outcome handle_action_creation(std::u16string_view data);

// data: base64 of a UTF-8 JSON object {"id", "key", "name"}.
Util::Outcome handle_action_to_key_binding(std::u16string_view data);

}  // namespace Quick_actions
