// Opening (and so upgrading) an expansion database whose file content is the input, then the reads
// a typing session makes. A malformed legacy statistics key may raise the invalid-argument error
// the store documents; anything else escaping, and any crash or sanitizer report, is a fault.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "fuzz_check.h"
#include "fuzz_support.h"

namespace {
std::filesystem::path app_dir;

void write_database(const std::filesystem::path& path, const std::uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void read_back(Expansion_storage_db& store) {
  std::vector<Expansion_entry_t> entries;
  store.get_expansions(entries, 20);
  std::vector<Category_entry_t> categories;
  store.get_categories(categories);
  store.find_entry(u"abc", 3);
  std::uint32_t length = 0;
  store.find_auto_expansion(u"xabc", 4, length);
  store.get_suggestions(u"a", 1, 5);
  Statistics_t statistics;
  store.get_statistics(statistics);
  for (const auto& entry : entries) store.get_replacement(entry.id);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  Fuzz::reset_app_dir(app_dir);
  std::filesystem::path file = app_dir / "plugins" / "word_expansions.db";
  write_database(file, data, size);
  try {
    Expansion_storage_db store(file.u16string(), u"Allgemein");
    read_back(store);
  } catch (const std::invalid_argument& error) {
    // A malformed legacy statistics key, the one error the store documents: it is closed again,
    // which is all that is asked. Any other error escapes and is a fault.
    FUZZ_CHECK(std::string_view(error.what()) == "invalid stoull argument");
  }
  return 0;
}
