// Reading the --name=value arguments of the crash report mailer.
#include "mishapmail/options.h"

namespace Mishapmail {

// Cuts each argument through a view, so only the kept name and value are copied and the map does
// not depend on the arguments' lifetime. "--file=a=b" gives the name "file" and the value "a=b".
Options parse_options(std::span<const std::u16string> arguments) {
  Options options;
  for (std::u16string_view argument : arguments) {
    if (!argument.starts_with(u"--")) continue;
    argument.remove_prefix(2);
    size_t equals = argument.find(u'=');
    if (equals == std::u16string_view::npos) continue;
    options.insert_or_assign(std::u16string(argument.substr(0, equals)), std::u16string(argument.substr(equals + 1)));
  }
  return options;
}

// The view points into the map's own string: it must not outlive the options or a replacement of
// that value.
std::u16string_view option(const Options& options, std::u16string_view name) {
  auto found = options.find(name);
  return found == options.end() ? std::u16string_view() : std::u16string_view(found->second);
}

const char usage_text[] =
    "Usage:\n"
    "\tmishapmail --email=crash-reports@example.com --file=\"[path to dump file]\" --subject=\"subject line\" "
    "--message=\"[some message]\"\n"
    "\n";

}  // namespace Mishapmail
