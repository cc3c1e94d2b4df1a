// The multiuser command's reader: the input is the JSON text, base64-encoded and then
// percent-encoded as a link carries it. When the command reports success, "multiuser.json" holds
// the document with the chosen friendly name added and nothing else changed; on failure no file
// is left behind, not even the temporary one. The files an input leaves are removed after it, so
// that the next finds the application directory as it began.
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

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
  out.reserve(base64.size() * 3);
  for (char c : base64) {
    if (c == '+') out += u"%2B";
    else if (c == '/') out += u"%2f";
    else if (c == '=') out += u"%3D";
    else out.push_back(static_cast<char16_t>(c));
  }
  return out;
}

// What the command left in the application directory: everything but the program and the plugins
// folder (which it never writes). One listing an input, through the directory stream the support
// keeps open: listing the directory twice and emptying it before each input took a quarter of the
// time, and opening a directory iterator for each input a sixth.
std::vector<std::filesystem::path> files_left() {
  std::vector<std::filesystem::path> left;
  for (const std::string& name : Fuzz::entries_left(app_dir)) left.push_back(app_dir / name);
  return left;
}

void remove_all(const std::vector<std::filesystem::path>& files) {
  for (const auto& file : files) std::filesystem::remove_all(file);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::filesystem::path file = app_dir / "multiuser.json";
  bool written = Settings::write_multiuser_settings(file.u16string(), percent_encoded(Fuzz::base64_encode(data, size)),
                                                    answer_name)
                     .is_applied();
  std::vector<std::filesystem::path> left = files_left();
  if (!written) {
    FUZZ_CHECK(left.empty());
    return 0;
  }
  FUZZ_CHECK(left == std::vector<std::filesystem::path>{file});
  std::ifstream in(file, std::ios::binary);
  nlohmann::json stored = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  in.close();
  remove_all(left);
  nlohmann::json expected = nlohmann::json::parse(data, data + size);
  expected["friendly_name"] = "fuzz \u00e4";
  FUZZ_CHECK(stored == expected);
  return 0;
}
