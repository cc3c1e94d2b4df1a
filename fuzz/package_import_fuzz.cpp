// Word-expansion packages: the input is the package's JSON text. Each element goes through
// read_package_entry on its own, then the whole document through import_package into a fresh
// store in a private application directory. The import reports true exactly when it wrote an
// entry, so a true result with an empty store is a fault.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "word_expansions/package_reader.h"

namespace {
std::filesystem::path app_dir;

void read_each_entry(const nlohmann::json& document) {
  auto read = [](const nlohmann::json& element) {
    try {
      read_package_entry(element);
    } catch (const nlohmann::json::exception&) {
    }
  };
  if (!document.is_array()) return read(document);
  for (const auto& element : document) read(element);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  nlohmann::json document = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return 0;
  read_each_entry(document);
  Fuzz::reset_app_dir(app_dir);
  Expansion_storage_db store((app_dir / "plugins" / "word_expansions.db").u16string(), u"");
  bool written = import_package(document, store);
  std::vector<Expansion_entry_t> entries;
  store.get_expansions(entries, 1);
  if (written) FUZZ_CHECK(!entries.empty());
  return 0;
}
