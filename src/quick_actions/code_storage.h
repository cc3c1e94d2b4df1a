// The code store: the definitions of quick actions (identifier, type, code text, display name,
// description, category) in one SQLite file shared with the main application. Callers hold it
// through Code_storage_if for one command; every operation prepares, runs and finalizes its own
// statement, so the connection can be closed between any two operations. Failures are result codes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sql/statement.h"
#include "util/status.h"

namespace Quick_actions {

enum class Code_storage_result : unsigned {
  ok = 0,
  prepare_failed = 1,  // also: the file copy of a backup or restore failed
  invalid_argument = 2,
  no_database = 3,
  schema_failed = 4,
  step_failed = 6,
  not_found = 7,
};

// Receives the rows of a listing. The texts are NUL-terminated and valid only during the call; a
// NULL column arrives as a null pointer.
class Code_list_receiver {
 public:
  virtual void on_code(const char16_t* ident, const char16_t* name, const char16_t* description,
                       const char16_t* category) = 0;

 protected:
  ~Code_list_receiver() = default;
};

class Code_storage_if {
 public:
  virtual ~Code_storage_if() = default;
  // The outputs are emptied first and stay empty on every failure; NULL columns read as empty.
  virtual Code_storage_result get_code(std::u16string_view ident, std::u16string& type, std::u16string& code,
                                       std::u16string& name, std::u16string& description, std::u16string& category) = 0;
  virtual Code_storage_result get_codes_by_type(std::u16string_view type, Code_list_receiver& receiver) = 0;
  // Replaces an existing row with the same ident. Ident, type and code must not be empty.
  virtual Code_storage_result store_code(std::u16string_view ident, std::u16string_view type, std::u16string_view code,
                                         std::u16string_view name, std::u16string_view description,
                                         std::u16string_view category) = 0;
  // Deleting an ident that does not exist is ok.
  virtual Code_storage_result delete_code(std::u16string_view ident) = 0;
  // "qa_" + (highest rowid + 1) + "_user_id", or the next higher number that no action has as its
  // identifier; the output is untouched on failure. Unique across processes only when called inside
  // a write transaction on database(), which holds the write lock until the action is stored.
  virtual bool create_user_id(std::u16string& ident) = 0;
  // Copies the database file into / back from the directory, under the file's own name.
  virtual Code_storage_result create_backup(std::u16string_view directory) = 0;
  virtual Code_storage_result restore_backup(std::u16string_view directory) = 0;
  // The store's connection (null without one), for a write transaction that groups several
  // operations, possibly together with files attached to it.
  virtual sqlite3* database() const = 0;
};

class Code_storage final : public Code_storage_if {
 public:
  // Opens (creating when missing) the file at the full path and brings its schema up to date. A file
  // that cannot be opened leaves a store whose operations answer no_database.
  explicit Code_storage(std::u16string path);

  Code_storage_result get_code(std::u16string_view ident, std::u16string& type, std::u16string& code,
                               std::u16string& name, std::u16string& description, std::u16string& category) override;
  Code_storage_result get_codes_by_type(std::u16string_view type, Code_list_receiver& receiver) override;
  Code_storage_result store_code(std::u16string_view ident, std::u16string_view type, std::u16string_view code,
                                 std::u16string_view name, std::u16string_view description,
                                 std::u16string_view category) override;
  Code_storage_result delete_code(std::u16string_view ident) override;
  bool create_user_id(std::u16string& ident) override;
  Code_storage_result create_backup(std::u16string_view directory) override;
  Code_storage_result restore_backup(std::u16string_view directory) override;
  sqlite3* database() const override { return connection_.get(); }

  Code_storage_result init_schema();
  // Why the file could not be opened; success when it was.
  const Util::Status& open_status() const { return open_status_; }

 private:
  void open();
  void upgrade(int from_version);
  SQLite::Statement prepare(std::u16string_view sql) const;

  std::u16string path_;
  SQLite::Connection connection_;
  Util::Status open_status_;
};

// The store for a file below the application directory (relative name such as
// App_files::code_storage_db()). Never fails; see Code_storage.
std::unique_ptr<Code_storage_if> create_code_storage(std::u16string_view relative_name);
// The same store, or why its file could not be opened.
Util::Status_or<std::unique_ptr<Code_storage_if>> open_code_storage(std::u16string_view relative_name);

}  // namespace Quick_actions
