// The key/value store: the one-time migration from "snippets.db" in the working directory, what an
// empty value does, replacement, the empty key, and reads of missing keys.
#include "settings/kv_store.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/sqlite_rows.h"
#include "support/temp_dir.h"
#include "support/working_directory.h"
#include "trace/trace.h"

namespace Settings {

namespace {

using Test_support::run_sql;
using Test_support::Temp_dir;
using Test_support::u16;
using Test_support::Working_directory;

// Records one read. A missing key leaves `value` unset, while a call with zero bytes sets it to an
// empty string, so the two stay distinguishable.
struct Collector final : KV_value_receiver {
  int calls = 0;
  const std::uint8_t* pointer = nullptr;
  std::optional<std::string> value;
  void on_value(const std::uint8_t* bytes, size_t count) override {
    ++calls;
    pointer = bytes;
    // Built from pointer and count, so a zero byte inside the value does not cut it short, and a
    // null pointer with count 0 gives an empty string.
    value = std::string(reinterpret_cast<const char*>(bytes), count);
  }
};

std::optional<std::string> read(KV_store_if& store, std::u16string_view key) {
  Collector collector;
  store.get_key_value_pair(key, collector);
  return collector.value;
}

// A string_view over "" passes a non-null pointer with size 0. The null-pointer case therefore has
// to call the store directly.
void write(KV_store_if& store, std::u16string_view key, std::string_view value) {
  store.store_key_value_pair(key, reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
}

TEST(KVStore, CopiesSnippetsSettingsOnlyWhenTheFileIsCreated) {
  Temp_dir dir;
  // Must stand before create_kv_store, because the migration looks for "snippets.db" in the
  // working directory.
  Working_directory cwd(dir.path());
  // The main application's databases are UTF-16, like the store this creates (SQLite attaches only
  // databases of the main database's encoding).
  run_sql(dir / "snippets.db",
          "PRAGMA encoding = 'UTF-16le'; CREATE TABLE key_value_store (key TEXT PRIMARY KEY, value BLOB);"
          "INSERT INTO key_value_store VALUES('a.b', x'0102'), ('c', x'ff');");
  auto path = u16(dir / "kv_store.db");
  {
    auto store = create_kv_store(path);
    EXPECT_EQ(read(*store, u"a.b"), std::string("\x01\x02"));
    EXPECT_EQ(read(*store, u"c"), std::string("\xff"));
    // The new value differs from the migrated ff and from the 00 that snippets.db gets below, so
    // the last read shows which writer won.
    write(*store, u"c", "new");
  }
  // Changes the source after the first store was created. A second migration would show up as "c"
  // losing "new" or as "d" appearing.
  run_sql(dir / "snippets.db",
          "UPDATE key_value_store SET value = x'00' ; INSERT INTO key_value_store VALUES('d', x'01');");
  auto store = create_kv_store(path);
  EXPECT_EQ(read(*store, u"c"), std::string("new"));
  EXPECT_EQ(read(*store, u"d"), std::nullopt);
}

TEST(KVStore, StartsEmptyWithoutSnippetsTable) {
  // First round: no snippets.db at all. Second round: the file exists but has no key_value_store
  // table. Both must give a usable, empty store.
  for (bool snippets_without_table : {false, true}) {
    Temp_dir dir;
    Working_directory cwd(dir.path());
    if (snippets_without_table) run_sql(dir / "snippets.db", "CREATE TABLE other (x);");
    auto store = create_kv_store(u16(dir / "kv_store.db"));
    write(*store, u"k", "v");
    EXPECT_EQ(read(*store, u"k"), std::string("v")) << snippets_without_table;
    // Where there is none, the migration does not leave an empty one behind.
    EXPECT_EQ(std::filesystem::exists(dir / "snippets.db"), snippets_without_table);
  }
}

TEST(KVStore, EmptyValueKeepsTheOldOneAndReplacementTakesAnyLength) {
  Temp_dir dir;
  Working_directory cwd(dir.path());
  auto store = create_kv_store(u16(dir / "kv_store.db"));
  write(*store, u"key", "original");
  write(*store, u"key", "");
  // Empty in the other sense: the pointer is null although the count says 5. The bytes must not be
  // read, and the old value stays.
  store->store_key_value_pair(u"key", nullptr, 5);
  EXPECT_EQ(read(*store, u"key"), std::string("original"));

  // Lengths run 1, 3, 10000, 5, so the value both grows and shrinks, and leftovers of a longer one
  // would show. The explicit 3 keeps the zero byte in the middle.
  const std::string replacements[] = {"x", std::string("a\0b", 3), std::string(10000, 'z'), "short"};
  for (const auto& value : replacements) {
    write(*store, u"key", value);
    EXPECT_EQ(read(*store, u"key"), value);
  }
  // The empty key is a row of its own: writing it leaves "key" at "short", the last replacement.
  write(*store, u"", "empty key");
  EXPECT_EQ(read(*store, u""), std::string("empty key"));
  EXPECT_EQ(read(*store, u"key"), std::string("short"));
}

TEST(KVStore, ZeroLengthBlobOfAnotherWriterArrivesAsNullAndZero) {
  Temp_dir dir;
  Working_directory cwd(dir.path());
  auto store = create_kv_store(u16(dir / "kv_store.db"));
  // Inserted by plain SQL, because the store's own write ignores an empty value and could not
  // create this row.
  run_sql(dir / "kv_store.db", "INSERT INTO key_value_store VALUES('blank', x'');");
  Collector collector;
  store->get_key_value_pair(u"blank", collector);
  // One call with null and zero means the key exists; a missing key makes no call.
  EXPECT_EQ(collector.calls, 1);
  EXPECT_EQ(collector.pointer, nullptr);
  EXPECT_EQ(collector.value, std::string());
}

TEST(KVStore, MissingKeyCallsNoReceiverAndLogsAWarning) {
  Temp_dir dir;
  Working_directory cwd(dir.path());
  Trace::enable_log();
  auto store = create_kv_store(u16(dir / "kv_store.db"));
  Collector collector;
  store->get_key_value_pair(u"no.such.key", collector);
  EXPECT_EQ(collector.calls, 0);
  // The log is read from its file, so the warning has to be flushed there first.
  Trace::flush_log();
  std::string log = Test_support::read_file(std::filesystem::path(Trace::log_file_path()));
  EXPECT_NE(log.find("WRN\t[KV_store::get_key_value_pair]  Key 'no.such.key' not found in kv-store\r\n"),
            std::string::npos)
      << log;
}

// An empty path still yields an object that accepts both calls; the write is lost and the read
// finds nothing.
TEST(KVStore, EmptyPathGivesAStoreWithoutEffect) {
  auto store = create_kv_store(u"");
  write(*store, u"k", "v");
  EXPECT_EQ(read(*store, u"k"), std::nullopt);
}

}  // namespace

}  // namespace Settings
