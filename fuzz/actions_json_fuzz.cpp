// The JSON readers of the actions command: the input is the JSON text, sent base64-encoded as the
// payload of "new" and of "bind", in a private application directory emptied before each input.
// Every question is answered "go ahead", so the actions are stored and the keys bound. When "new"
// reports success, the code store holds the code of every action with an identifier (the last
// element with that identifier wins).
#include <filesystem>
#include <map>
#include <memory>

#include "fuzz_check.h"
#include "fuzz_support.h"
#include "quick_actions/actions_command.h"
#include "quick_actions/code_storage.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/json_payload.h"

namespace {
std::filesystem::path app_dir;

// Identifier and code of each action of the document that carries both, as the command reads them.
std::map<std::u16string, std::u16string> identified_code(const std::uint8_t* data, size_t size) {
  nlohmann::json root = Util::parse_json_payload(Util::Byte_vector(data, data + size));
  std::map<std::u16string, std::u16string> codes;
  for (const nlohmann::json& element : root) {
    std::string ident = element.value("id", std::string());
    if (ident.empty() || element.value("type", std::string()) == "internal") continue;
    codes[Util::utf8_to_utf16(ident)] = Util::utf8_to_utf16(element.value("code", std::string()));
  }
  return codes;
}

void check_stored(const std::uint8_t* data, size_t size) {
  std::unique_ptr<Quick_actions::Code_storage_if> store =
      Quick_actions::create_code_storage(Util::App_files::code_storage_db());
  for (const auto& [ident, code] : identified_code(data, size)) {
    std::u16string type, stored, name, description, category;
    FUZZ_CHECK(store->get_code(ident, type, stored, name, description, category) ==
               Quick_actions::Code_storage_result::ok);
    FUZZ_CHECK(stored == code);
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  Fuzz::answer_every_question(Question::Answer::go_ahead);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  std::string encoded = Fuzz::base64_encode(data, size);
  std::u16string payload(encoded.begin(), encoded.end());
  if (Quick_actions::handle_quick_act(u"new/" + payload).is_applied()) check_stored(data, size);
  Quick_actions::handle_quick_act(u"bind/" + payload);
  return 0;
}
