// The JSON readers of the actions command: the input is the JSON text, sent base64-encoded as the
// payload of "new" and of "bind", in a private application directory emptied before each input.
#include <filesystem>

#include "fuzz_support.h"
#include "quick_actions/actions_command.h"
#include "util/encodings.h"

namespace {
std::filesystem::path app_dir;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  std::string encoded = Fuzz::base64_encode(data, size);
  std::u16string payload(encoded.begin(), encoded.end());
  handle_quick_act(u"new/" + payload);
  handle_quick_act(u"bind/" + payload);
  return 0;
}
