// Host: there is no notification area; the notice goes to standard error as one line.
#include <cstdio>

#include "platform/platform.h"
#include "url_handler/notice.h"

namespace Url_handler {

void show_notice(const Notice_t& notice) {
  std::string line = Platform::utf16_to_ansi(notice.line) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace Url_handler
