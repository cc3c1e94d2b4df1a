// The debug link's reader.
#include "debug/debug_reader.h"

#include "util/path_segments.h"

namespace Debug {

namespace {

// The request of a marker switch: its second word.
Debug_request switch_request(std::u16string_view payload, Debug_request on, Debug_request off) {
  if (Util::consume_segment(payload, u"activate")) return on;
  if (Util::consume_segment(payload, u"deactivate")) return off;
  // "trace" alone, or followed by some other word, ends here and not as unknown, so
  // check_debug_request can answer that nothing is switched.
  return Debug_request::switch_nothing;
}

}  // namespace

Debug_request read_debug_request(std::u16string_view payload) {
  // A match takes the word off this function's own copy of the payload, so switch_request starts
  // at the second word: "trace/activate" leaves "activate" and gives trace_on.
  if (Util::consume_segment(payload, u"trace"))
    return switch_request(payload, Debug_request::trace_on, Debug_request::trace_off);
  if (Util::consume_segment(payload, u"session")) {
    return switch_request(payload, Debug_request::session_on, Debug_request::session_off);
  }
  if (Util::consume_segment(payload, u"dumpfile")) return Debug_request::dump;
  if (Util::consume_segment(payload, u"terminate")) return Debug_request::terminate;
  return Debug_request::unknown;
}

Util::Step check_debug_request(Debug_request request) {
  // handle_debug has no action for this request or for unknown, so both must stop here, before its
  // switch.
  if (request == Debug_request::switch_nothing)
    return Util::Outcome::nothing_to_change(u"This link switches nothing on or off.");
  if (request == Debug_request::unknown) return Util::unknown_command();
  return Util::Step::go_on();
}

}  // namespace Debug
