// Windows entry point of WrenquillUrl: a GUI program without a main window.
#include <windows.h>

#include <string_view>

#include "url_handler/entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
  std::u16string_view line = command_line ? reinterpret_cast<const char16_t*>(command_line) : u"";
  return Url_handler::run_url_handler(instance, line);
}
