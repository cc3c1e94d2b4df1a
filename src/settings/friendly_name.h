// Asking the user for the friendly name of a team account: the modal dialog 129 on Windows, a
// prompt on the terminal in the host build.
#pragma once

#include <string>

namespace Settings {

// Shows the question and waits until a non-empty name was given; name holds the default on entry
// and the answer afterwards. False when the question cannot be shown; name is then unchanged.
bool ask_friendly_name(std::u16string& name);

}  // namespace Settings
