// Host stand-in of the friendly-name dialog: a prompt on the terminal with the dialog's rule that
// only a non-empty name is accepted. Without a terminal on standard input the question cannot be
// shown, just as a dialog that fails to appear.
#include <unistd.h>

#include <iostream>
#include <string>

#include "settings/friendly_name.h"
#include "text_provider/text_provider.h"
#include "util/encodings.h"

namespace Settings {

bool ask_friendly_name(std::u16string& name) {
  if (!isatty(STDIN_FILENO)) return false;
  std::string question =
      Util::utf16_to_utf8(Text_provider::text_provider.get_string(u"Please choose a username (anything's fine):"));
  std::string line;
  do {
    std::cerr << question << ' ' << std::flush;
    if (!std::getline(std::cin, line)) return false;  // end of input: no answer, like a dialog never shown
    if (!line.empty() && line.back() == '\r') line.pop_back();
  } while (line.empty());
  name = Util::utf8_to_utf16(line);
  return true;
}

}  // namespace Settings
