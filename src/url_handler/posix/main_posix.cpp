// Host entry point: the arguments, joined by single spaces, stand for the Windows command line.
#include <string>

#include "platform/platform.h"
#include "url_handler/entry.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line += argv[i];
  }
  return Url_handler::run_url_handler(nullptr, Platform::utf8_to_utf16(line));
}
