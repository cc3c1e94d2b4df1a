// Command line of the crash report mailer: --name=value arguments read into a map of options, the
// mail built from them, and the usage text shown when the program gets no argument at all.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

namespace Mishapmail {

// Option name to value, compared exactly (case-sensitive). Names other than the four below are kept
// and never read.
using Options = std::map<std::u16string, std::u16string, std::less<>>;

inline constexpr std::u16string_view email_option = u"email";
inline constexpr std::u16string_view file_option = u"file";
inline constexpr std::u16string_view subject_option = u"subject";
inline constexpr std::u16string_view message_option = u"message";

// Reads every argument of the form --name=value in order; the name ends at the first "=", the value
// may hold further "=" and may be empty. Other arguments are ignored; a later name replaces an
// earlier value.
Options parse_options(std::span<const std::u16string> arguments);

// The value of an option, or an empty text when it was not given.
std::u16string_view option(const Options& options, std::u16string_view name);

// The mail as the options describe it; `attachment_path` is already absolute (empty without a file).
struct Crash_mail {
  std::u16string email;
  std::u16string attachment_path;
  std::u16string subject;
  std::u16string message;
};

// `make_absolute` turns a non-empty relative or absolute path into the absolute one the mail program
// gets; it is not called for an empty "file" option.
template <typename Make_absolute>
Crash_mail make_crash_mail(const Options& options, Make_absolute make_absolute) {
  std::u16string_view file = option(options, file_option);
  return Crash_mail{
      .email = std::u16string(option(options, email_option)),
      .attachment_path = file.empty() ? std::u16string() : make_absolute(file),
      .subject = std::u16string(option(options, subject_option)),
      .message = std::u16string(option(options, message_option)),
  };
}

// Written to standard output when the program is started without any argument.
extern const char usage_text[];

}  // namespace Mishapmail
