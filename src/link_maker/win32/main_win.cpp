// Console entry of the link maker on Windows: the arguments arrive as UTF-16. Text goes to a
// console as UTF-16, so that names in any script show; redirected, it is written as UTF-8.
#include <string>
#include <vector>

#include "link_maker/program.h"
#include "platform/win32/console_output.h"

namespace {

using Platform::Win32::Standard_stream;
using Platform::Win32::write_to_standard_stream;

class Windows_console final : public Link_maker::Console {
 public:
  void out(std::string_view text) override { write_to_standard_stream(Standard_stream::output, text); }
  void err(std::string_view text) override { write_to_standard_stream(Standard_stream::error, text); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  Windows_console console;
  return Link_maker::run_link_maker(arguments, console);
}
