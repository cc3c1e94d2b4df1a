// Host entry of the link maker: the UTF-8 arguments become UTF-16; output is UTF-8.
#include <cstdio>
#include <string>
#include <vector>

#include "link_maker/program.h"
#include "platform/platform.h"

namespace {

class Standard_streams final : public Link_maker::Console {
 public:
  void out(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void err(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stderr); }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(Platform::utf8_to_utf16(argv[i]));
  Standard_streams console;
  return Link_maker::run_link_maker(arguments, console);
}
