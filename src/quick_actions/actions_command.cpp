// The actions command. Stores are opened for the length of one call and closed before it returns.
// "new" reads and checks every element first, then stores all actions and their key bindings in
// one write transaction over the code store with the key-binding file attached: the link lands
// whole or not at all, and reports success only when the commit reached both files. The payloads
// are read and checked first (action_reader.h): a link that cannot be applied asks nothing.
#include "quick_actions/actions_command.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "quick_actions/action_changes.h"
#include "quick_actions/action_reader.h"
#include "quick_actions/code_storage.h"
#include "quick_actions/key_bindings.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/outcome.h"
#include "util/path_segments.h"

namespace {

using Json = nlohmann::json;

std::u16string code_store_path() { return application_file(App_files::code_storage_db()); }
std::u16string bindings_path() { return application_file(App_files::quick_act_db()); }

// The error is logged under the caller's name; the reason names the key-binding store.
Outcome bind_key(Key_chord key, std::u16string_view ident, std::u16string_view name, const char* caller) {
  try {
    Shortcut_database bindings(bindings_path());
    if (bindings.store(key, ident, name)) return Outcome::applied();
  } catch (const std::exception& error) {
    Trace::error(caller, "Shortcut_database error: ", error.what());
  }
  return SQLite::failure_outcome(bindings_path());
}

// Stores one action and binds its key inside the open transaction; false when anything of it
// could not be written.
bool create_action(Code_storage_if& store, Shortcut_database* bindings, Action_t& action) {
  if (action.ident.empty() && !store.create_user_id(action.ident)) return false;
  if (action.type != u"internal" && store.store_code(action.ident, action.type, action.code, action.name,
                                                     action.description, action.category) != Code_storage_result::ok) {
    return false;
  }
  if (action.key.is_valid()) return bindings && bindings->store(action.key, action.ident, action.name);
  if (!action.key_text.empty())
    Trace::error("handle_action_creation", u"Requested key ", action.key_text, u" not valid");
  return true;
}

// Why storing failed. A damaged file is named: it may be the key-binding file attached to the code
// store's connection.
Outcome storing_failed(sqlite3* db) {
  int fault = SQLite::last_fault();
  if (fault == SQLITE_CORRUPT || fault == SQLITE_NOTADB) {
    if (std::optional<std::u16string> damaged = SQLite::damaged_file(db)) return SQLite::failure_outcome(*damaged);
  }
  return SQLite::failure_outcome(code_store_path());
}

Outcome store_actions(std::vector<Action_t>& actions) {
  std::unique_ptr<Code_storage_if> store = create_code_storage(App_files::code_storage_db());
  bool any_binding = false;
  for (const Action_t& action : actions) any_binding = any_binding || action.key.is_valid();
  std::optional<Shortcut_database> bindings;
  if (any_binding) {
    try {
      bindings.emplace(store->database(), bindings_path());
    } catch (const std::exception& error) {
      Trace::error("handle_action_creation", "Shortcut_database error: ", error.what());
      // Without the code store the bindings have nothing to attach to: the code store is what failed.
      return SQLite::failure_outcome(store->database() ? bindings_path() : code_store_path());
    }
  }
  if (!store->database()) return SQLite::failure_outcome(code_store_path());
  // Declared after the bindings: it ends before they are detached.
  SQLite::Transaction transaction(store->database());
  if (!transaction.begun()) return storing_failed(store->database());
  for (Action_t& action : actions) {
    if (!create_action(*store, bindings ? &*bindings : nullptr, action)) {
      transaction.roll_back();
      return storing_failed(store->database());
    }
  }
  return transaction.commit() ? Outcome::applied() : storing_failed(store->database());
}

// The stores could not be read to work out what the link changes: a damaged one is named,
// whichever of the two it is.
Outcome unreadable_stores() {
  int fault = SQLite::last_fault();
  if (fault == SQLITE_CORRUPT || fault == SQLITE_NOTADB) {
    SQLite::Connection bindings = SQLite::open_database_read_only(bindings_path());
    if (bindings && SQLite::damaged_file(bindings.get())) return SQLite::failure_outcome(bindings_path());
  }
  return SQLite::failure_outcome(code_store_path());
}

// What the user was told, or not asked, before anything is written; applied means go ahead.
Outcome confirmation_outcome(Confirmation confirmation) {
  switch (confirmation) {
    case Confirmation::go_ahead:
      return Outcome::applied();
    case Confirmation::kept:
      return Outcome::kept();
    case Confirmation::unchanged:
      return Outcome::nothing_to_change(u"This key already starts that quick action.");
    case Confirmation::nothing_there:
      return Outcome::nothing_to_change(u"The quick action this link deletes is not there.");
    case Confirmation::unreadable:
      break;
  }
  return unreadable_stores();
}

Outcome delete_action(std::u16string_view ident) {
  Outcome named = check_deleted_action(ident);
  if (!named.is_applied()) return named;
  Outcome confirmed = confirmation_outcome(confirm_action_deletion(ident));
  if (!confirmed.is_applied()) return confirmed;
  std::unique_ptr<Code_storage_if> store = create_code_storage(App_files::code_storage_db());
  // Only the action goes: its key bindings are left as they are.
  if (store->delete_code(ident) == Code_storage_result::ok) return Outcome::applied();
  return SQLite::failure_outcome(code_store_path());
}

}  // namespace

Outcome handle_action_creation(std::u16string_view data) {
  // A link that cannot be applied fails before the user is asked anything.
  Json root;
  std::vector<Action_t> actions;
  Outcome read = read_action_link(data, root, actions);
  if (!read.is_applied()) return read;
  Outcome confirmed = confirmation_outcome(confirm_action_creation(root));
  if (!confirmed.is_applied()) return confirmed;
  return store_actions(actions);
}

Outcome handle_action_to_key_binding(std::u16string_view data) {
  Key_binding_t binding;
  Outcome read = read_key_binding(data, binding);
  if (!read.is_applied()) return read;
  Outcome confirmed = confirmation_outcome(confirm_key_binding(binding.ident, binding.name, binding.key));
  if (!confirmed.is_applied()) return confirmed;
  return bind_key(binding.key, binding.ident, binding.name, "handle_action_to_key_binding");
}

Outcome handle_quick_act(std::u16string_view payload) {
  Trace::debug("handle_quick_act", "parameters", payload);
  SQLite::Library_scope sqlite_library;
  if (consume_segment(payload, u"new")) return handle_action_creation(payload);
  if (consume_segment(payload, u"bind")) return handle_action_to_key_binding(payload);
  if (consume_segment(payload, u"deleted")) return delete_action(payload);
  return unknown_command();
}
