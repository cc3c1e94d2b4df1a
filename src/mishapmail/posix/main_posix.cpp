// Console entry of the crash report mailer on the host: the UTF-8 arguments become UTF-16.
#include <string>
#include <vector>

#include "mishapmail/mishapmail.h"
#include "platform/posix/utf.h"

int main(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Platform::Posix::decode_utf8(argv[i]));
  return Mishapmail::run(arguments);
}
