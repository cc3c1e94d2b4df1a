// The we_import link's reader and the server it names packages on.
#include "word_expansions/package_name_reader.h"

#include <cstdlib>

#include "util/encodings.h"
#include "util/path_segments.h"
#include "word_expansions/we_base_url.h"

namespace Word_expansions {

// Checks a package name against the path-segment rules, turns a refusal into the reason a link
// fails, and supplies the base URL that such a name is appended to.
bool is_safe_package_name(std::u16string_view name) {
  return Util::is_safe_segment_path(name, Util::Empty_segments::refused);
}

Util::Step check_package_name(std::u16string_view name) {
  if (is_safe_package_name(name)) return Util::Step::go_on();
  return Util::Payload_refusal{Util::Payload_refusal_kind::package_name_refused};
}

std::u16string word_expansion_base_url() {
  const char* configured = std::getenv("WRENQUILL_WE_BASE_URL");
  // A variable that is set but empty counts as unset, so the built-in address applies.
  if (configured && *configured) return Util::utf8_to_utf16(configured);
  return built_in_we_base_url;
}

}  // namespace Word_expansions
