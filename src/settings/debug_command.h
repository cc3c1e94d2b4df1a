// The debug command: switches the trace and debug-session marker files, writes a crash dump of the
// running main application, or ends it.
#pragma once

#include <string_view>

#include "util/outcome.h"

Outcome handle_debug(std::u16string_view payload);

// What a debug link asks for, read from its payload ("trace/activate", "dumpfile", ...).
enum class Debug_request { trace_on, trace_off, session_on, session_off, switch_nothing, dump, terminate, unknown };
Debug_request read_debug_request(std::u16string_view payload);

// What a link with the request comes to before it is carried out: applied for a request that does
// something, nothing to change for a switch without "activate" or "deactivate", failed for an unknown
// request. The handler and the link maker check requests with it.
Outcome check_debug_request(Debug_request request);

// Dumps the process into the "crashdumps" folder of the application directory.
bool write_crash_dump(unsigned process_id);
