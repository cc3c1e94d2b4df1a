// The mail program that receives the crash report. On Windows this is Simple MAPI with the mail
// program's compose dialog; the host build hands the mail to the desktop's mail composer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "mishapmail/options.h"

namespace Mishapmail {

// Results of a send in Simple MAPI's terms; any other non-zero value is an error of the mail program.
inline constexpr unsigned long mapi_success = 0;
inline constexpr unsigned long mapi_user_abort = 1;
inline constexpr unsigned long mapi_failure = 2;
inline constexpr unsigned long mapi_attachment_not_found = 11;

class Mail_provider_if {
 public:
  virtual ~Mail_provider_if() = default;
  // Offers the mail to the user and returns when the user has sent or dismissed it.
  virtual unsigned long send(const Crash_mail& mail) = 0;
};

// The provider ready for one send, or null when no mail program can be reached on this machine
// (nothing is offered then, and the user is told). Whatever the provider set up for the send stays
// until it is destroyed.
std::unique_ptr<Mail_provider_if> open_mail_provider();

// The absolute form of a path, relative to the current directory; the file is not looked at. A path
// that cannot be made absolute is returned as given.
std::u16string absolute_path(std::u16string_view path);

// Writes wide text to standard output: to a console as it is, to a file or pipe in the platform's
// narrow encoding.
void write_wide(std::u16string_view text);

}  // namespace Mishapmail
