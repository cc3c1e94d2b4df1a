// Opening (and so upgrading) an expansion database whose file content is the input, then the reads
// a typing session makes. A malformed legacy statistics key may raise the invalid-argument error
// the store documents; anything else escaping, and any crash or sanitizer report, is a fault.
// A content the SQL layer refuses to open is refused from a file on disk, as in use, and so is one
// in write-ahead-log mode opened (that mode needs a real file system); any other is loaded into an
// in-memory file, which spares each input the file system: the layer's rule is asked of the bytes
// in memory, and the file is written only for the contents that need it.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "sql/statement.h"

namespace {
std::filesystem::path app_dir;
Fuzz::Memory_store* memory_store;

void write_database(const std::filesystem::path& path, const std::uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The header's read and write format versions: 2 for write-ahead-log mode.
bool in_wal_mode(const std::uint8_t* data, size_t size) { return size > 19 && (data[18] == 2 || data[19] == 2); }

// Where the store opens the content from: the file on disk when the SQL layer refuses it (so that
// the refusal is the one a user's file meets) or when it is in write-ahead-log mode, the in-memory
// file otherwise. refused: what the layer's rule says of the bytes, so that only those two kinds
// of content are written to disk.
std::u16string store_path(const std::uint8_t* data, size_t size, bool refused) {
  std::filesystem::path file = app_dir / "plugins" / "word_expansions.db";
  if (refused) {
    write_database(file, data, size);
    return file.u16string();
  }
  if (in_wal_mode(data, size)) {
    // Without the log files an earlier input left.
    Fuzz::reset_app_dir(app_dir);
    write_database(file, data, size);
    return file.u16string();
  }
  memory_store->load(data, size);
  return memory_store->path();
}

void read_back(Expansion_storage::Expansion_storage_db& store) {
  std::vector<Expansion_storage::Expansion_entry_t> entries;
  store.get_expansions(entries, 20);
  std::vector<Expansion_storage::Category_entry_t> categories;
  store.get_categories(categories);
  store.find_entry(u"abc", 3);
  std::uint32_t length = 0;
  store.find_auto_expansion(u"xabc", 4, length);
  store.get_suggestions(u"a", 1, 5);
  Expansion_storage::Statistics_t statistics;
  store.get_statistics(statistics);
  for (const auto& entry : entries) store.get_replacement(entry.id);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  app_dir = Fuzz::enter_private_app_dir(argc, argv);
  Fuzz::allow_memory_stores();
  memory_store = new Fuzz::Memory_store("word_expansions");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  bool refused = SQLite::refuse_damaged_content(data, size);
  std::u16string path = store_path(data, size, refused);
  try {
    Expansion_storage::Expansion_storage_db store(path, u"Allgemein");
    // The rule asked of the bytes is the one the open applied to the file.
    const Util::Storage_fault* fault = store.failure().storage_fault();
    if (refused) FUZZ_CHECK(fault && fault->kind == Util::Storage_fault_kind::damaged);
    read_back(store);
  } catch (const std::invalid_argument& error) {
    // A malformed legacy statistics key, the one error the store documents: it is closed again,
    // which is all that is asked. Any other error escapes and is a fault.
    FUZZ_CHECK(std::string_view(error.what()) == "invalid stoull argument");
  }
  return 0;
}
