// Usage statistics (use counts per expansion, keystrokes saved, the five most used expansions)
// and the copying of the store's file to and from a backup directory.
#include "expansion_storage/expansion_storage_db.h"
#include "expansion_storage/store_sql.h"
#include "platform/platform.h"
#include "util/app_files.h"

namespace Expansion_storage {

namespace {

// The main application's calculator counts its uses under this id.
constexpr std::uint32_t calculator_id = 0x80000005;
constexpr int top_count = 5;

}  // namespace

// True only when the count was written and the write ended well. A failed update of saved_keys
// does not change the result.
bool Expansion_storage_db::count_usage(std::uint32_t id, std::uint32_t shortcut_length,
                                       std::uint32_t expansion_length) {
  if (!begin_write()) return false;
  lookup_cache_.before_write({Lookup_change::Kind::use_count, id});
  // The lengths are unsigned, so this test also keeps the difference from wrapping. A shortcut of
  // 3 and an expansion of 20 add 17; an expansion no longer than its shortcut adds nothing, but
  // the use is still counted.
  if (shortcut_length < expansion_length) {
    std::int32_t saved = 0;
    if (Store_sql::get_from_meta(connection_.get(), u"saved_keys", saved)) {
      write_to_meta(u"saved_keys", saved + static_cast<std::int32_t>(expansion_length - shortcut_length));
    }
  }
  bool counted = Store_sql::execute(connection_.get(), 
      u"INSERT INTO statistics(expansion_id, count) VALUES( ?1, 1) ON CONFLICT(expansion_id) DO UPDATE SET "
      u"count=count+1;",
      id);
  // end_write comes first because && would skip it after a failed count and leave the write open.
  return end_write() && counted;
}

// The result tells only whether both meta values were read; if not, the two fields keep what the
// caller passed. The lists are filled either way and appended to, so pass an empty record.
bool Expansion_storage_db::get_statistics(Statistics_t& statistics) {
  std::int32_t saved_keys = 0;
  std::int32_t start_date = 0;
  bool result = Store_sql::get_from_meta(connection_.get(), u"saved_keys", saved_keys) && Store_sql::get_from_meta(connection_.get(), u"statistics_start_date", start_date);
  if (result) {
    statistics.start_date = start_date;
    statistics.saved_keys = saved_keys;
  }

  SQLite::Statement calculator =
      SQLite::prepare_statement(connection_.get(), u"SELECT count FROM statistics WHERE expansion_id=0x80000005;");
  if (sqlite3_step(calculator.get()) == SQLITE_ROW) {
    statistics.extras.push_back({calculator_id, u"Calculator", sqlite3_column_int(calculator.get(), 0)});
  }

  SQLite::Statement top = SQLite::prepare_statement(
      connection_.get(), u"SELECT expansion_id, count FROM statistics ORDER BY count DESC LIMIT ?1;");
  sqlite3_bind_int(top.get(), 1, top_count);
  if (statistics.top.capacity() - statistics.top.size() < top_count) statistics.top.reserve(top_count);
  while (sqlite3_step(top.get()) == SQLITE_ROW) {
    // sqlite3_column_int keeps the low 32 bits, so a stored 2147483653 reads as -2147483643 and
    // the cast turns it back into 0x80000005.
    auto id = static_cast<std::uint32_t>(sqlite3_column_int(top.get(), 0));
    std::int32_t count = sqlite3_column_int(top.get(), 1);
    std::u16string shortcut;
    std::u16string name;
    Expansion_content_t content;
    Expansion_type type = Expansion_type::on_key;
    look_up_expansion(id, shortcut, content, type, name);
    statistics.top.push_back({id, shortcut + u" - " + name, count});
  }
  return result;
}

void Expansion_storage_db::reset_statistics() {
  if (!begin_write()) return;
  lookup_cache_.before_write({Lookup_change::Kind::all_use_counts});
  write_to_meta(u"saved_keys", 0);
  // The row stays, with 0 as its value: add_start_date_when_missing looks only for the key, so
  // without the row the next opening would enter the current time.
  write_to_meta(u"statistics_start_date", 0);
  Store_sql::execute(connection_.get(), u"DELETE FROM meta WHERE key like 'tb_%'");
  Store_sql::execute(connection_.get(), u"DELETE FROM statistics");
  end_write();
}

int Expansion_storage_db::create_backup(const std::u16string& directory) {
  if (database_path_.empty()) return 2;
  return Platform::copy_file(database_path_, Util::backup_file_path(directory, database_path_), false) ? 0 : 1;
}

int Expansion_storage_db::restore_backup(const std::u16string& directory) {
  if (database_path_.empty()) return 2;
  std::u16string backup = Util::backup_file_path(directory, database_path_);
  // Closing rolls back an open transaction and drops the cached statements and lookup structures,
  // which belong to the file about to be replaced.
  close();
  bool copied = Platform::copy_file(backup, database_path_, false);
  // Reopens after a failed copy too, and upgrades a restored file of an older version. The
  // returned code speaks of the copy alone.
  initialize();
  return copied ? 0 : 1;
}

}  // namespace Expansion_storage
