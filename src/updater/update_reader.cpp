// The update and install links' readers. Anything that could split the updater's word or lead its
// address elsewhere is refused.
#include "updater/update_reader.h"

#include <cstdlib>

#include "trace/trace.h"
#include "updater/update_server.h"
#include "util/path_segments.h"

namespace Update_commands {

namespace {

bool breaks_the_word(std::u16string_view payload) {
  return payload.find_first_of(u" \t\r\n\"") != std::u16string_view::npos;
}

bool is_usable_base_url(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  constexpr std::string_view path = "/update/";
  if (url.size() <= scheme.size() + path.size()) return false;
  if (url.substr(0, scheme.size()) != scheme || url.substr(url.size() - path.size()) != path) return false;
  for (char c : url) {
    if (c <= ' ' || c >= 0x7f || c == '"') return false;  // one word of the command line, ASCII only
  }
  return true;
}

// An install value is one word for the updater, never an option of its own ("-kill_target") nor a
// path or address of a program to run ("\\host\share\setup.exe", "C:\x.exe", "file:///c:/x.exe").
bool is_option_or_path(std::u16string_view payload) {
  return payload.front() == u'-' || payload.front() == u'/' ||
         payload.find_first_of(u"\\:") != std::u16string_view::npos;
}

}  // namespace

std::u16string update_base_url() {
  const char* variable = std::getenv("WRENQUILL_UPDATE_BASE_URL");
  std::string_view configured = variable ? variable : "";
  if (!configured.empty()) {
    if (is_usable_base_url(configured)) return std::u16string(configured.begin(), configured.end());  // ASCII
    Trace::warning("update_base_url", "WRENQUILL_UPDATE_BASE_URL is not an https address ending in /update/; ",
                   "using the built-in address");
  }
  return std::u16string(built_in_update_base_url);
}

bool is_safe_update_folder(std::u16string_view payload) {
  return Util::is_safe_segment_path(payload, Util::Empty_segments::allowed);
}

// An empty payload names nothing to update or install: the link is valid and changes nothing.
Util::Step check_update_folder(std::u16string_view payload) {
  if (payload.empty()) return Util::Outcome::nothing_to_change(u"This link names no update.");
  if (breaks_the_word(payload) || !is_safe_update_folder(payload)) {
    return Util::Payload_refusal{Util::Payload_refusal_kind::update_folder_refused};
  }
  return Util::Step::go_on();
}

Util::Step check_install_value(std::u16string_view payload) {
  if (payload.empty()) return Util::Outcome::nothing_to_change(u"This link names nothing to install.");
  if (breaks_the_word(payload) || is_option_or_path(payload)) {
    return Util::Payload_refusal{Util::Payload_refusal_kind::install_value_refused};
  }
  return Util::Step::go_on();
}

}  // namespace Update_commands
