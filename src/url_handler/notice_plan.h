// The decisions behind the notice on Windows, apart from the calls that carry them out: which
// notification-area entry it uses, whether a notice is shown as a balloon, in a window of its own
// or not at all while the shell holds notifications back, and how long a balloon stays.
#pragma once

#include "url_handler/notice.h"

namespace Url_handler {

// The program's one notification-area entry. The shell remembers every (program path, id) pair it
// has seen as a row of its settings, so the id never changes; two handlers at once do not collide,
// as each has a window of its own.
inline constexpr unsigned notice_entry_id = 1;

// What the shell says of notifications now (SHQueryUserNotificationState).
enum class Notification_state {
  shown,      // a balloon reaches the user now
  held_back,  // quiet hours, a full-screen program, presentation mode, a locked screen: held back
  unknown,    // the shell could not be asked
};

enum class Notice_form { balloon, window, none };

// A failure must reach the user: while notifications are held back it is shown in a window of its
// own, which the user closes. Success and "nothing to change" stay quiet then. When the shell
// cannot be asked, the balloon is the best guess.
Notice_form notice_form(Notice_kind kind, Notification_state state);

// The state the test hook pretends ("held_back"); any other hook leaves the shell's answer. The
// hook can only make failures show as a window, never hide a notice.
Notification_state pretended_notification_state(Notification_state real, const char* hook);

// How long a balloon stays at most: long enough for its kind (success briefly, a reason long
// enough to be read) and never shorter than the user's accessibility setting for notifications
// (message_duration_seconds, SPI_GETMESSAGEDURATION; 0 when unknown). The test hook (milliseconds)
// may shorten any notice, never lengthen one: scenarios under Wine read the notice from the log
// and would otherwise sleep out every balloon.
int notice_milliseconds(Notice_kind kind, unsigned message_duration_seconds, const char* hook);

}  // namespace Url_handler
