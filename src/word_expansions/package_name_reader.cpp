// The we_import link's reader and the server it names packages on.
#include "word_expansions/package_name_reader.h"

#include <cstdlib>

#include "util/encodings.h"
#include "util/path_segments.h"
#include "word_expansions/we_base_url.h"

bool is_safe_package_name(std::u16string_view name) { return is_safe_segment_path(name, Empty_segments::refused); }

Step check_package_name(std::u16string_view name) {
  if (is_safe_package_name(name)) return Step::go_on();
  return Payload_refusal{Payload_refusal_kind::package_name_refused};
}

std::u16string word_expansion_base_url() {
  const char* configured = std::getenv("WRENQUILL_WE_BASE_URL");
  if (configured && *configured) return utf8_to_utf16(configured);
  return built_in_we_base_url;
}
