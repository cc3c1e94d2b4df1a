// What an actions link would change of what the user has, worked out before anything is written,
// and the question that asks first: code added (any action type but "internal"), an action's code
// replaced, a key taken from another action, an action deleted. The stores are only read here,
// through connections of their own that never create a file.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "question/question.h"
#include "quick_actions/key_bindings.h"
#include "sql/statement.h"
#include "util/status.h"

namespace Quick_actions {

struct Stored_action_t {
  std::u16string type;
  std::u16string code;
  std::u16string name;
};

struct Stored_binding_t {
  std::u16string ident;
  std::u16string name;
};

// Read-only view of the code store and the key-binding store. A missing file or table reads as
// empty; any other failure to read makes failed() true, and failure() tells the first one's cause.
class Action_store_view {
 public:
  Action_store_view(const std::u16string& code_store_path, const std::u16string& bindings_path);

  std::optional<Stored_action_t> action(std::u16string_view ident);
  std::optional<Stored_binding_t> binding(Key_chord key);
  // The keys bound to the action, as the user reads them ("ctrl+k, f5").
  std::u16string keys_of(std::u16string_view ident);
  bool failed() const { return !failure_.ok(); }
  const Util::Status& failure() const { return failure_; }

 private:
  SQLite::Statement prepare(const SQLite::Connection& connection, std::u16string_view sql);
  // True with a row; a failure other than the end of the rows makes failed() true.
  bool next_row(SQLite::Statement& statement);
  // Keeps the cause of the first failure, on the connection that failed.
  void note_failure(sqlite3* db);

  SQLite::Connection codes_;
  SQLite::Connection bindings_;
  Util::Status failure_;
};

// The view of the application directory's stores.
Action_store_view application_action_stores();

enum class Action_change_kind { add_code, replace_code, take_key, delete_action };

struct Action_change_t {
  Action_change_kind kind = Action_change_kind::add_code;
  std::u16string name;       // the action's display name
  std::u16string type;       // the action's type
  std::u16string keys;       // the keys it has or gets, as the user reads them
  std::u16string code;       // the code added, the new code, or the code deleted
  std::u16string old_code;   // replace_code: the code the user has
  std::u16string key;        // take_key: the key
  std::u16string key_owner;  // take_key: the name of the action the key starts now
};

// The changes of an actions/new document, element by element in the order they are written, up to
// the first element that cannot be read (the writer stops there too).
std::vector<Action_change_t> action_creation_changes(const nlohmann::json& root, Action_store_view& stores);
// The change of an actions/bind link: a key that starts another action now.
std::optional<Action_change_t> key_binding_change(std::u16string_view ident, std::u16string_view name, Key_chord key,
                                                  Action_store_view& stores);
// The change of an actions/deleted link: nothing when no such action exists.
std::optional<Action_change_t> deletion_change(std::u16string_view ident, Action_store_view& stores);

Question::Question_t actions_question(const std::vector<Action_change_t>& changes);

enum class Confirmation {
  go_ahead,      // nothing the user must be asked about is changed, or the user said to go ahead
  kept,          // the user chose to keep what they have
  unchanged,     // the stores already hold what the link asks for
  nothing_there  // there is no such action to delete
};

// Each fails with the cause when the stores could not be read to find out.
Util::Status_or<Confirmation> confirm_action_creation(const nlohmann::json& root);
// unchanged when the key already starts that action under that name.
Util::Status_or<Confirmation> confirm_key_binding(std::u16string_view ident, std::u16string_view name, Key_chord key);
Util::Status_or<Confirmation> confirm_action_deletion(std::u16string_view ident);

}  // namespace Quick_actions
