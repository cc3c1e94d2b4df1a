// One run of the crash report mailer: read the options, offer the mail once and tell what became
// of it. Exit code 0 means the mail program took the mail or the user chose not to send it; any
// other end (no mail program, an attachment it could not find, an error of the mail program) says
// so in one line and ends with exit code 1, so the calling program never takes a report that went
// nowhere for one that was handed over.
#include "mishapmail/mishapmail.h"

#include <cstdio>
#include <string>

#include "mishapmail/mail_provider.h"
#include "mishapmail/options.h"

namespace Mishapmail {

namespace {

// Exit code when the report did not reach the user through a mail program.
constexpr int not_handed_over = 1;

// The user saw the mail: it was sent, or the user cancelled it.
bool handed_over(unsigned long result) { return result == mapi_success || result == mapi_user_abort; }

std::u16string decimal(unsigned long number) {
  std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

void report(unsigned long result, const std::u16string& attachment_path) {
  if (result == mapi_success) return;
  if (result == mapi_attachment_not_found) {
    write_wide(u"Couldn't find attachment '" + attachment_path + u"'\n");
  } else {
    write_wide(u"Sending encountered error " + decimal(result) + u"\n");
  }
}

}  // namespace

int run(std::span<const std::u16string> arguments) {
  // Started without arguments the program only explains itself: offering an empty mail with no
  // recipient and no attachment would serve nobody.
  if (arguments.empty()) {
    std::fputs(usage_text, stdout);
    return 0;
  }
  Crash_mail mail = make_crash_mail(parse_options(arguments), absolute_path);
  std::unique_ptr<Mail_provider_if> provider = open_mail_provider();
  if (!provider) {
    write_wide(u"No mail program could be reached: the crash report was not sent.\n");
    std::fflush(stdout);
    return not_handed_over;
  }
  unsigned long result = provider->send(mail);
  report(result, mail.attachment_path);
  std::fflush(stdout);
  return handed_over(result) ? 0 : not_handed_over;
}

}  // namespace Mishapmail
