// A whole command line through the trimming and the dispatch to every command's handler, in a
// private application directory emptied before each input; downloads and update checks go to a
// closed local port. Handlers report failure by their result, so any crash, leak, sanitizer
// report or escaping exception is a fault.
#include <filesystem>

#include "fuzz_support.h"
#include "url_handler/dispatch.h"

namespace {
std::filesystem::path app_dir;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  process_command(trim_command_line(Fuzz::input_text(data, size)));
  return 0;
}
