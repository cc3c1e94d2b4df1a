// The code store on SQLite. The file format is shared with the main application, so the tables, the
// positional insert and the version row in meta must stay exactly as they are.
#include "quick_actions/code_storage.h"

#include <string>

#include "platform/platform.h"
#include "trace/trace.h"
#include "util/app_files.h"

namespace Quick_actions {

namespace {

constexpr std::u16string_view create_code_store_sql =
    u"CREATE TABLE IF NOT EXISTS code_store (ident TEXT PRIMARY KEY, name TEXT, description TEXT, type TEXT, code "
    u"TEXT, "
    u"category TEXT);";
constexpr std::u16string_view create_meta_sql = u"CREATE TABLE IF NOT EXISTS meta (key TEXT, value INTEGER);";
constexpr std::u16string_view version_sql = u"SELECT value FROM meta WHERE key='version';";
constexpr std::u16string_view get_code_sql =
    u"SELECT type, code, name, description, category FROM code_store WHERE ident=?1;";
constexpr std::u16string_view get_codes_by_type_sql =
    u"SELECT ident, name, description, category FROM code_store WHERE type=?1;";
constexpr std::u16string_view store_code_sql = u"INSERT OR REPLACE INTO code_store VALUES(?1,?2,?3,?4,?5,?6);";
constexpr std::u16string_view delete_code_sql = u"DELETE FROM code_store WHERE ident=?1;";
constexpr std::u16string_view next_rowid_sql = u"SELECT MAX(rowid)+1 FROM code_store;";
constexpr std::u16string_view ident_taken_sql = u"SELECT 1 FROM code_store WHERE ident=?1;";
constexpr std::u16string_view add_category_sql = u"ALTER TABLE code_store ADD COLUMN category TEXT;";
constexpr std::u16string_view write_version_1_sql = u"INSERT OR REPLACE INTO meta(key,value) VALUES('version',1);";

constexpr int current_version = 1;

// Runs a statement to completion once; true on OK, ROW or DONE.
bool run(const SQLite::Statement& statement) { return statement && SQLite::is_success(sqlite3_step(statement.get())); }

// The text of a column, or a null pointer for NULL: what a Code_list_receiver is promised.
const char16_t* nullable_text(const SQLite::Statement& statement, int column) {
  if (SQLite::column_is_null(statement, column)) return nullptr;
  return static_cast<const char16_t*>(sqlite3_column_text16(statement.get(), column));
}

// Copies over an existing target. A failed copy is logged under the operation's name and reported
// as prepare_failed. The platform's copy is used rather than std::filesystem::copy_file, whose
// Windows build in this toolchain refuses to overwrite any existing file.
Code_storage_result copy_over(const std::u16string& from, const std::u16string& to, const char* operation) {
  if (Platform::copy_file(from, to, false)) return Code_storage_result::ok;
  Trace::error(operation, u"copy_file: cannot copy '", from, u"' to '", to, u"'");
  return Code_storage_result::prepare_failed;
}

}  // namespace

Code_storage::Code_storage(std::u16string path) : path_(std::move(path)) { open(); }

void Code_storage::open() {
  Util::Status_or<SQLite::Connection> opened = SQLite::open_database(path_);
  open_status_ = opened.status();
  connection_ = opened ? std::move(opened).value() : SQLite::Connection();
  if (connection_) init_schema();
}

SQLite::Statement Code_storage::prepare(std::u16string_view sql) const {
  return SQLite::prepare_statement(connection_.get(), sql);
}

Code_storage_result Code_storage::init_schema() {
  if (!connection_) return Code_storage_result::no_database;
  if (!run(prepare(create_code_store_sql)) || !run(prepare(create_meta_sql))) {
    return Code_storage_result::schema_failed;
  }
  int version = 0;
  SQLite::Statement query = prepare(version_sql);
  if (query && sqlite3_step(query.get()) == SQLITE_ROW) version = sqlite3_column_int(query.get(), 0);
  upgrade(version);
  return Code_storage_result::ok;
}

// Each step's outcome is deliberately unchecked: on a file created with the current tables the ALTER
// fails because the column exists, and the version row must be written all the same.
void Code_storage::upgrade(int from_version) {
  for (int step = from_version + 1; step <= current_version; ++step) {
    if (step == 1) {
      run(prepare(add_category_sql));
      run(prepare(write_version_1_sql));
    }
  }
}

Code_storage_result Code_storage::get_code(std::u16string_view ident, std::u16string& type, std::u16string& code,
                                           std::u16string& name, std::u16string& description,
                                           std::u16string& category) {
  std::u16string* outputs[] = {&type, &code, &name, &description, &category};
  for (auto* output : outputs) output->clear();
  if (!connection_) return Code_storage_result::no_database;
  if (ident.empty()) return Code_storage_result::invalid_argument;
  SQLite::Statement statement = prepare(get_code_sql);
  if (!statement) return Code_storage_result::prepare_failed;
  SQLite::bind_string(statement, 1, ident);
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return Code_storage_result::not_found;
  for (int column = 0; column < 5; ++column) *outputs[column] = SQLite::column_text(statement, column);
  return Code_storage_result::ok;
}

Code_storage_result Code_storage::get_codes_by_type(std::u16string_view type, Code_list_receiver& receiver) {
  if (!connection_) return Code_storage_result::no_database;
  if (type.empty()) return Code_storage_result::invalid_argument;
  SQLite::Statement statement = prepare(get_codes_by_type_sql);
  if (!statement) return Code_storage_result::prepare_failed;
  SQLite::bind_string(statement, 1, type);
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    receiver.on_code(nullable_text(statement, 0), nullable_text(statement, 1), nullable_text(statement, 2),
                     nullable_text(statement, 3));
  }
  return Code_storage_result::ok;
}

Code_storage_result Code_storage::store_code(std::u16string_view ident, std::u16string_view type,
                                             std::u16string_view code, std::u16string_view name,
                                             std::u16string_view description, std::u16string_view category) {
  if (!connection_) return Code_storage_result::no_database;
  if (ident.empty() || type.empty() || code.empty()) return Code_storage_result::invalid_argument;
  SQLite::Statement statement = prepare(store_code_sql);
  if (!statement) return Code_storage_result::prepare_failed;
  // The table's column order: ident, name, description, type, code, category.
  const std::u16string_view values[] = {ident, name, description, type, code, category};
  for (int index = 0; index < 6; ++index) SQLite::bind_string(statement, index + 1, values[index]);
  return run(statement) ? Code_storage_result::ok : Code_storage_result::step_failed;
}

Code_storage_result Code_storage::delete_code(std::u16string_view ident) {
  if (!connection_) return Code_storage_result::no_database;
  if (ident.empty()) return Code_storage_result::invalid_argument;
  SQLite::Statement statement = prepare(delete_code_sql);
  if (!statement) return Code_storage_result::prepare_failed;
  SQLite::bind_string(statement, 1, ident);
  if (!run(statement)) {
    Trace::error("Code_storage::delete_code", sqlite3_errmsg(connection_.get()));
    return Code_storage_result::step_failed;
  }
  return Code_storage_result::ok;
}

bool Code_storage::create_user_id(std::u16string& ident) {
  if (!connection_) return false;
  SQLite::Statement statement = prepare(next_rowid_sql);
  if (!run(statement)) return false;
  // MAX over an empty table is NULL, which reads as 0.
  int number = sqlite3_column_int(statement.get(), 0);
  SQLite::Statement taken = prepare(ident_taken_sql);
  if (!taken) return false;
  // An action stored under a name of this form by a link keeps it: the number moves past it.
  while (true) {
    std::string digits = std::to_string(number);
    std::u16string candidate = u"qa_" + std::u16string(digits.begin(), digits.end()) + u"_user_id";
    SQLite::Reset_guard reset(taken);
    SQLite::bind_string(taken, 1, candidate);
    int rc = sqlite3_step(taken.get());
    if (rc == SQLITE_DONE) {
      ident = std::move(candidate);
      return true;
    }
    if (rc != SQLITE_ROW) return false;
    ++number;
  }
}

Code_storage_result Code_storage::create_backup(std::u16string_view directory) {
  if (directory.empty() || path_.empty()) return Code_storage_result::invalid_argument;
  // SQLite shares the open file for reading, so the copy works while the connection stays open.
  return copy_over(path_, Util::backup_file_path(directory, path_), "Code_storage::create_backup");
}

Code_storage_result Code_storage::restore_backup(std::u16string_view directory) {
  if (directory.empty() || path_.empty()) return Code_storage_result::invalid_argument;
  connection_.close();
  Code_storage_result result =
      copy_over(Util::backup_file_path(directory, path_), path_, "Code_storage::restore_backup");
  // Reopened in every case: after a failed copy the old file is still there and still usable, and a
  // restored file of an older version is upgraded here.
  open();
  return result;
}

std::unique_ptr<Code_storage_if> create_code_storage(std::u16string_view relative_name) {
  return std::make_unique<Code_storage>(Util::application_file(relative_name));
}

Util::Status_or<std::unique_ptr<Code_storage_if>> open_code_storage(std::u16string_view relative_name) {
  auto store = std::make_unique<Code_storage>(Util::application_file(relative_name));
  if (!store->database()) return store->open_status();
  return std::unique_ptr<Code_storage_if>(std::move(store));
}

}  // namespace Quick_actions
