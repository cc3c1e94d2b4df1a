// One run of the crash report mailer: read the options, offer the mail once and tell what became
// of it. Every normal end has exit code 0, sent or not, so the calling program never has to care.
#include "mishapmail/mishapmail.h"

#include <cstdio>
#include <string>

#include "mishapmail/mail_provider.h"
#include "mishapmail/options.h"

namespace Mishapmail {

namespace {

void report(unsigned long result, const std::u16string& attachment_path) {
  if (result == mapi_success) return;
  if (result == mapi_attachment_not_found) {
    write_wide(u"Couldn't find attachment '" + attachment_path + u"'\n");
  } else {
    std::printf("Sending encountered error %lu\n", result);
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
  if (!provider) return 0;
  report(provider->send(mail), mail.attachment_path);
  std::fflush(stdout);
  return 0;
}

}  // namespace Mishapmail
