// The notice's decisions, free of the platform so that they are tested on every build.
#include "url_handler/notice_plan.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace Url_handler {

Notice_form notice_form(Notice_kind kind, Notification_state state) {
  if (state != Notification_state::held_back) return Notice_form::balloon;
  return kind == Notice_kind::failure ? Notice_form::window : Notice_form::none;
}

Notification_state pretended_notification_state(Notification_state real, const char* hook) {
  if (hook && std::string_view(hook) == "held_back") return Notification_state::held_back;
  return real;
}

int notice_milliseconds(Notice_kind kind, unsigned message_duration_seconds, const char* hook) {
  int milliseconds = kind == Notice_kind::failure ? 8000 : kind == Notice_kind::information ? 5000 : 3000;
  // An absurd setting must not keep the program waiting for hours: the shell hides the balloon
  // after the same setting and ends the wait then.
  unsigned accessible_seconds = std::min(message_duration_seconds, 600u);
  milliseconds = std::max(milliseconds, static_cast<int>(accessible_seconds) * 1000);
  if (hook) {
    int shorter = std::atoi(hook);
    if (shorter > 0 && shorter < milliseconds) milliseconds = shorter;
  }
  return milliseconds;
}

}  // namespace Url_handler
