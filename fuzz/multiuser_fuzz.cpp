// The multiuser command's reader: the input is the JSON text, base64-encoded and then
// percent-encoded as a link carries it. When the command reports success, "multiuser.json" holds
// the document with the chosen friendly name added and nothing else changed; on failure no file
// is left behind, not even the temporary one.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "settings/multiuser_command.h"

namespace {
std::filesystem::path app_dir;

bool answer_name(std::u16string& name) {
  name = u"fuzz \u00e4";
  return true;
}

std::u16string percent_encoded(const std::string& base64) {
  std::u16string out;
  for (char c : base64) {
    if (c == '+') out += u"%2B";
    else if (c == '/') out += u"%2f";
    else if (c == '=') out += u"%3D";
    else out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

size_t files_in(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  std::filesystem::path file = app_dir / "multiuser.json";
  size_t files_before = files_in(app_dir);
  bool written =
      write_multiuser_settings(file.u16string(), percent_encoded(Fuzz::base64_encode(data, size)), answer_name)
          .is_applied();
  if (!written) {
    FUZZ_CHECK(files_in(app_dir) == files_before);
    return 0;
  }
  std::ifstream in(file, std::ios::binary);
  nlohmann::json stored = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  nlohmann::json expected = nlohmann::json::parse(data, data + size);
  expected["friendly_name"] = "fuzz \u00e4";
  FUZZ_CHECK(stored == expected);
  FUZZ_CHECK(files_in(app_dir) == files_before + 1);
  return 0;
}
