// One run of the crash report mailer: read the options, offer the mail once and tell what became
// of it. Every end where a mail program got the mail has exit code 0, sent or not, so the calling
// program never has to care; only a machine where no mail program can be reached says so and ends
// with exit code 1, as nobody was offered the report.
#include "mishapmail/mishapmail.h"

#include <cstdio>
#include <string>

#include "mishapmail/mail_provider.h"
#include "mishapmail/options.h"

namespace Mishapmail {

namespace {

// Exit code when no mail program could be reached.
constexpr int no_mail_program = 1;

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
    return no_mail_program;
  }
  report(provider->send(mail), mail.attachment_path);
  std::fflush(stdout);
  return 0;
}

}  // namespace Mishapmail
