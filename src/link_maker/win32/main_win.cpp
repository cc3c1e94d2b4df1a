// Console entry of the link maker on Windows: the arguments arrive as UTF-16. Text goes to a
// console as UTF-16, so that names in any script show; redirected, it is written as UTF-8.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link_maker/program.h"
#include "platform/platform.h"

namespace {

class Windows_console final : public Link_maker::Console {
 public:
  void out(std::string_view text) override { write(STD_OUTPUT_HANDLE, stdout, text); }
  void err(std::string_view text) override { write(STD_ERROR_HANDLE, stderr, text); }

 private:
  static void write(DWORD which, FILE* stream, std::string_view text) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode)) {
      std::u16string wide = Platform::utf8_to_utf16(text);
      DWORD written = 0;
      WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
      return;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
  }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::u16string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  Windows_console console;
  return Link_maker::run_link_maker(arguments, console);
}
