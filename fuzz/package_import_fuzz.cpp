// A word-expansion package as a server sends it: the input is the body that we_import downloads.
// It goes through the element-by-element reader into the user's store, which holds a few
// expansions already, and on through the replacement check (its classification, the question's
// text) and the write, as the link does. The answer to the question follows the input's length:
// go ahead, keep, or nobody asked. The store is opened once; each input finds it as it was opened
// (opening a store is expansion_db_fuzz's subject, and took most of the time of every input here).
//   - A body that does not read (not JSON, empty, a malformed entry) leaves the store as it was.
//   - After a write, every entry written is found under its shortcut.
//   - After "keep", the user's expansions keep their texts.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "expansion_storage/expansion_storage_db.h"
#include "fuzz_check.h"
#include "fuzz_support.h"
#include "word_expansions/package_stream.h"
#include "word_expansions/replacement_check.h"

namespace {
Fuzz::Memory_store* user_file;
Expansion_storage::Expansion_storage_db* user_store;

// What the user has before the link: shortcuts the seeds replace, with texts a question shows.
const char user_expansions[] = R"([{"shortcut":"mfg","expansion":"Kind regards","type":"delimiter"},
  {"shortcut":"sig","expansion":"Best\nregards\u202e","type":"auto"},
  {"shortcut":"a","expansion":"one","name":"One","category":"C","type":"key"}])";

std::u16string text_of(Expansion_storage::Expansion_storage_db& store, const std::u16string& shortcut) {
  std::uint32_t id = store.find_entry(shortcut.data(), shortcut.size());
  return id ? store.get_replacement(id).text : u"";
}

std::vector<Word_expansions::Package_entry_t> user_entries() {
  std::vector<Word_expansions::Package_entry_t> entries;
  Word_expansions::read_package_entries(
      Util::Byte_vector(user_expansions, user_expansions + sizeof user_expansions - 1), entries);
  return entries;
}

// The user's file, made once in memory and loaded afresh for each input: creating a store costs
// far more than copying its bytes.
std::vector<std::uint8_t> seeded_store_bytes(Fuzz::Memory_store& memory) {
  memory.load(nullptr, 0);
  {
    Expansion_storage::Expansion_storage_db store(memory.path(), u"");
    std::vector<Word_expansions::Package_entry_t> entries = user_entries();
    FUZZ_CHECK(Word_expansions::write_package(entries, store));
  }
  return memory.bytes();
}

// Puts the open store back as it was opened. The file gets its first content again below SQLite,
// out of any transaction: the connection reads it afresh at its next transaction, as the file's
// change counter moved on with every commit. What the store remembers between writes is the
// category it wrote last, which the file may no longer hold: a rollback forgets it, as after a
// failed write. Nothing else outlives a transaction here: the lookup structures, the one cache that
// would, are read only by the typing lookups, which an import never calls.
void restore_user_store(const std::vector<std::uint8_t>& seeded_bytes) {
  user_file->load(seeded_bytes);
  FUZZ_CHECK(user_store->begin_transaction());
  user_store->roll_back_transaction();
}

void check_unchanged(Expansion_storage::Expansion_storage_db& store,
                     const std::vector<Word_expansions::Package_entry_t>& seeded) {
  std::vector<Expansion_storage::Expansion_entry_t> all;
  store.get_expansions(all, 100);
  FUZZ_CHECK(all.size() == seeded.size());
  for (const auto& entry : seeded) FUZZ_CHECK(text_of(store, entry.shortcut) == entry.content.text);
}

Question::Answer answer_for(size_t size) {
  static constexpr Question::Answer answers[] = {Question::Answer::go_ahead, Question::Answer::keep,
                                                 Question::Answer::not_asked};
  return answers[size % 3];
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  Fuzz::enter_private_app_dir(argc, argv);
  Fuzz::allow_memory_stores();
  user_file = new Fuzz::Memory_store("word_expansions");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::vector<std::uint8_t> seeded_bytes = seeded_store_bytes(*user_file);
  static const std::vector<Word_expansions::Package_entry_t> seeded = user_entries();
  if (!user_store) user_store = new Expansion_storage::Expansion_storage_db(user_file->path(), u"");
  restore_user_store(seeded_bytes);
  Expansion_storage::Expansion_storage_db& store = *user_store;

  std::vector<Word_expansions::Package_entry_t> entries;
  bool read = false;
  try {
    read = Word_expansions::read_package_entries(Util::Byte_vector(data, data + size), entries);
  } catch (const nlohmann::json::parse_error&) {
  } catch (const Word_expansions::Malformed_entry&) {
  }
  if (!read) {
    check_unchanged(store, seeded);
    return 0;
  }

  Question::Answer answer = answer_for(size);
  Fuzz::answer_every_question(answer);
  Word_expansions::Package_write written = Word_expansions::write_confirmed_package(entries, store);
  FUZZ_CHECK(written != Word_expansions::Package_write::not_written);
  if (written == Word_expansions::Package_write::written) {
    for (const auto& entry : entries) FUZZ_CHECK(store.find_entry(entry.shortcut.data(), entry.shortcut.size()) != 0);
  }
  if (answer != Question::Answer::go_ahead) {
    // Whatever the package held, the user's own texts stay (an entry identical to one of them
    // leaves it as it is).
    for (const auto& entry : seeded) FUZZ_CHECK(text_of(store, entry.shortcut) == entry.content.text);
  }
  return 0;
}
