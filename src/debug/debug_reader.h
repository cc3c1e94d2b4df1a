// Reading a debug link: its payload names a marker switch ("trace/activate", "session/deactivate"),
// a crash dump ("dumpfile") or the end of the main application ("terminate"). The handler carries
// out what it reads; the link maker describes it.
#pragma once

#include <string_view>

#include "util/step.h"

namespace Debug {

// What a debug link asks for, read from its payload ("trace/activate", "dumpfile", ...).
enum class Debug_request { trace_on, trace_off, session_on, session_off, switch_nothing, dump, terminate, unknown };
Debug_request read_debug_request(std::u16string_view payload);

// Whether a link with the request goes on to be carried out: it goes on with a request that does
// something, and stops with nothing to change for a switch without "activate" or "deactivate",
// failed for an unknown request. The handler and the link maker check requests with it.
Util::Step check_debug_request(Debug_request request);

}  // namespace Debug
