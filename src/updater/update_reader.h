// Reading update and install links: the payload becomes one word of the updater's command line
// (and, for update, part of the address the updater fetches). The handlers hand what passes to the
// updater; the link maker describes it.
#pragma once

#include <string>
#include <string_view>

#include "util/step.h"

namespace Update_commands {

// The update server's base URL: WRENQUILL_UPDATE_BASE_URL when it holds a usable address, else the
// address the program was built with. Always an "https://" address ending in "/update/".
std::u16string update_base_url();

// Whether a payload may become part of the updater's address: segments of ASCII letters, digits,
// "-", "_", "." and "~" joined by "/", none of them "." or ".." (the rule of package names, except
// that a segment may be empty: a trailing "/" is kept).
bool is_safe_update_folder(std::u16string_view payload);

// Whether an update or install link with the payload goes on to close and start anything: it goes
// on with a payload that is handed to the updater, and stops with nothing to change for an empty
// one, failed for one that is refused.
Util::Step check_update_folder(std::u16string_view payload);
Util::Step check_install_value(std::u16string_view payload);

}  // namespace Update_commands
