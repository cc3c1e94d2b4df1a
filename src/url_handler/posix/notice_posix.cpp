// Host: there is no notification area; the notice text goes to standard error as one line.
#include <cstdio>

#include "platform/platform.h"
#include "url_handler/notice.h"

void show_completion_notice(std::u16string text) {
  std::string line = Platform::utf16_to_ansi(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
