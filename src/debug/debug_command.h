// The debug command: switches the trace and debug-session marker files, writes a crash dump of the
// running main application, or ends it.
#pragma once

#include <string_view>

#include "debug/debug_reader.h"
#include "util/outcome.h"

namespace Debug {

Util::Outcome handle_debug(std::u16string_view payload);

// Dumps the process into the "crashdumps" folder of the application directory.
bool write_crash_dump(unsigned process_id);

}  // namespace Debug
