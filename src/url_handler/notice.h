// The notice that tells the user what a link came to: on Windows a balloon from the notification
// area (the program's icon for success, the information icon when nothing was to change, the error
// icon with the reason when the link failed); on the host one line on standard error.
#pragma once

#include <string>

namespace Url_handler {

enum class Notice_kind { success, information, failure };

struct Notice_t {
  Notice_kind kind = Notice_kind::success;
  std::u16string title;  // the balloon's title; empty for success
  std::u16string text;   // the balloon's text (cut to 255 characters)
  std::u16string line;   // the host's line: "Successfully applied", "Not applied: <reason>", ...
};

// Shows the notice and returns once it has been removed again (Windows: a balloon after its time,
// a click or the shell hiding it; a failure shown in a window of its own once the user closed it)
// or written (host).
void show_notice(const Notice_t& notice);

// The success notice alone: "Successfully applied" in the user's language.
inline void show_completion_notice(std::u16string text) {
  show_notice(Notice_t{Notice_kind::success, {}, text, text});
}

}  // namespace Url_handler
