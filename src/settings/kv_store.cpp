// The SQLite key/value store. Both statements are prepared once per store and reset after each
// use; one mutex keeps the bind, step and reset of one call from interleaving with another's.
#include "settings/kv_store.h"

#include <filesystem>
#include <mutex>

#include "sql/statement.h"
#include "trace/trace.h"

namespace Settings {

namespace {

constexpr std::u16string_view create_if_missing_sql =
    u"CREATE TABLE IF NOT EXISTS key_value_store (key TEXT PRIMARY KEY, value BLOB );";
constexpr std::u16string_view insert_sql = u"INSERT OR REPLACE INTO key_value_store VALUES(?1, ?2);";
constexpr std::u16string_view select_sql = u"SELECT value FROM key_value_store WHERE key = ?1";

// Settings kept in "snippets.db" (resolved against the working directory) carry over into a new
// file. ATTACH would create a missing file, so the copy is tried only when one exists. Each step may
// fail (no such table); the new file then simply starts empty.
void migrate_from_snippets_db(const std::u16string& path) {
  if (path.empty()) return;
  std::error_code error;
  if (!std::filesystem::is_regular_file("snippets.db", error)) return;  // the store creates its table itself
  Util::Status_or<SQLite::Connection> opened = SQLite::open_database(path);
  SQLite::Connection connection = opened ? std::move(opened).value() : SQLite::Connection();
  SQLite::execute(connection.get(), u"CREATE TABLE key_value_store (key TEXT PRIMARY KEY, value BLOB );");
  SQLite::execute(connection.get(), u"ATTACH DATABASE 'snippets.db' as snippets;");
  SQLite::execute(connection.get(), u"INSERT INTO main.key_value_store SELECT * FROM snippets.key_value_store;");
  SQLite::execute(connection.get(), u"DETACH DATABASE snippets;");
}

class KV_store final : public KV_store_if {
 public:
  explicit KV_store(const std::u16string& path) {
    if (path.empty()) return;
    Util::Status_or<SQLite::Connection> opened = SQLite::open_database(path);
    if (!opened) {
      open_status_ = opened.status();
      return;
    }
    connection_ = std::move(opened).value();
    SQLite::execute(connection_.get(), create_if_missing_sql.data());
    insert_ = SQLite::prepare_statement(connection_.get(), insert_sql);
    if (!insert_) open_status_ = SQLite::fault_of(connection_.get());
    select_ = SQLite::prepare_statement(connection_.get(), select_sql);
  }

  void store_key_value_pair(std::u16string_view key, const std::uint8_t* bytes, size_t count) override {
    if (!insert_ || !bytes || count == 0) return;
    std::lock_guard lock(mutex_);
    insert(key, bytes, count);
  }

  Util::Status store_key_value_pairs(const std::vector<KV_pair_t>& pairs) override {
    if (!insert_) return open_status_.ok() ? Util::Status(Util::Storage_fault{}) : open_status_;
    std::lock_guard lock(mutex_);
    SQLite::Transaction transaction(connection_.get());
    if (!transaction.begun()) return transaction.begin_status();
    for (const KV_pair_t& pair : pairs) {
      if (pair.value.empty()) continue;
      if (!insert(pair.key, pair.value.data(), pair.value.size())) return transaction.roll_back();
    }
    return transaction.commit();
  }

  void get_key_value_pair(std::u16string_view key, KV_value_receiver& receiver) override {
    if (!select_) return;
    std::lock_guard lock(mutex_);
    SQLite::Reset_guard reset(select_);
    SQLite::bind_string(select_, 1, key);
    int rc = sqlite3_step(select_.get());
    if (rc == SQLITE_ROW) {
      auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(select_.get(), 0));
      int count = sqlite3_column_bytes(select_.get(), 0);
      receiver.on_value(bytes, bytes ? static_cast<size_t>(count) : 0);
    } else if (rc == SQLITE_DONE) {
      Trace::warning("KV_store::get_key_value_pair", u"Key '", key, u"' not found in kv-store");
    } else {
      Trace::error("KV_store::get_key_value_pair", u"Encountered following error for key '", key, u"':");
      Trace::error("KV_store::get_key_value_pair", sqlite3_errmsg(connection_.get()));
    }
  }

 private:
  // One insert; the mutex is held by the caller. Failures are logged.
  bool insert(std::u16string_view key, const std::uint8_t* bytes, size_t count) {
    SQLite::Reset_guard reset(insert_);
    SQLite::bind_string(insert_, 1, key);
    sqlite3_bind_blob64(insert_.get(), 2, bytes, count, SQLITE_TRANSIENT);
    if (SQLite::is_success(sqlite3_step(insert_.get()))) return true;
    Trace::error("KV_store::store_key_value_pair", sqlite3_errmsg(connection_.get()));
    return false;
  }

  // Declaration order gives the order of destruction: select, insert, connection, mutex.
  std::mutex mutex_;
  SQLite::Connection connection_;
  SQLite::Statement insert_;
  SQLite::Statement select_;
  Util::Status open_status_;  // why the store cannot write, when it cannot
};

}  // namespace

std::unique_ptr<KV_store_if> create_kv_store(const std::u16string& path) {
  if (!std::filesystem::exists(std::filesystem::path(path))) migrate_from_snippets_db(path);
  return std::make_unique<KV_store>(path);
}

}  // namespace Settings
