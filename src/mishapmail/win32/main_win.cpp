// Console entry of the crash report mailer on Windows: the arguments arrive as UTF-16.
#include <string>
#include <vector>

#include "mishapmail/mishapmail.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Mishapmail::run(arguments);
}
