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
#include <string>
#include <vector>

#include "quick_actions/action_changes.h"
#include "quick_actions/action_reader.h"
#include "quick_actions/code_storage.h"
#include "quick_actions/key_bindings.h"
#include "reasons/reasons.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/outcome.h"
#include "util/path_segments.h"
#include "util/step.h"

namespace Quick_actions {

namespace {

using Json = nlohmann::json;

std::u16string code_store_path() { return Util::application_file(Util::App_files::code_storage_db()); }
std::u16string bindings_path() { return Util::application_file(Util::App_files::quick_act_db()); }

// Applied, or why the stores could not be changed; the cause names the store that failed.
Util::Outcome failure_outcome(const Util::Status& status) {
  if (status.ok()) return Util::Outcome::applied();
  return Reasons::failure_outcome(status, code_store_path());
}

// The error is logged under the caller's name; the reason names the key-binding store.
Util::Outcome bind_key(Key_chord key, std::u16string_view ident, std::u16string_view name, const char* caller) {
  Util::Status_or<std::unique_ptr<Shortcut_database>> bindings = Shortcut_database::open(bindings_path());
  if (!bindings) {
    Trace::error(caller, "Shortcut_database error: Failed to open db");
    return failure_outcome(bindings.status());
  }
  return failure_outcome((*bindings)->store(key, ident, name));
}

// Stores one action and binds its key inside the open transaction; the cause when anything of it
// could not be written, naming the store that failed.
Util::Status create_action(Code_storage_if& store, Shortcut_database* bindings, Action_t& action) {
  if (action.ident.empty() && !store.create_user_id(action.ident)) return SQLite::fault_of(store.database());
  if (action.type != u"internal" && store.store_code(action.ident, action.type, action.code, action.name,
                                                     action.description, action.category) != Code_storage_result::ok) {
    return SQLite::fault_of(store.database());
  }
  if (action.key.is_valid()) {
    if (!bindings) return Util::Storage_fault{Util::Storage_fault_kind::other, bindings_path()};
    return bindings->store(action.key, action.ident, action.name);
  }
  if (!action.key_text.empty())
    Trace::error("handle_action_creation", u"Requested key ", action.key_text, u" not valid");
  return {};
}

// All actions and their bindings in one transaction over the code store with the key-binding file
// attached.
Util::Status store_in(Code_storage_if& store, Shortcut_database* bindings, std::vector<Action_t>& actions) {
  // Declared after the bindings: it ends before they are detached.
  SQLite::Transaction transaction(store.database());
  if (!transaction.begun()) return transaction.begin_status();
  for (Action_t& action : actions) {
    if (Util::Status created = create_action(store, bindings, action); !created) {
      transaction.roll_back();
      return created;
    }
  }
  return transaction.commit();
}

Util::Outcome store_actions(std::vector<Action_t>& actions) {
  Util::Status_or<std::unique_ptr<Code_storage_if>> store = open_code_storage(Util::App_files::code_storage_db());
  bool any_binding = false;
  for (const Action_t& action : actions) any_binding = any_binding || action.key.is_valid();
  Util::Status_or<std::unique_ptr<Shortcut_database>> bindings = std::unique_ptr<Shortcut_database>();
  if (any_binding) {
    bindings = Shortcut_database::attach(store ? (*store)->database() : nullptr, bindings_path());
    if (!bindings) {
      Trace::error("handle_action_creation", "Shortcut_database error: Failed to open db");
      // Without the code store the bindings have nothing to attach to: the code store is what failed.
      return failure_outcome(store ? bindings.status() : store.status());
    }
  }
  if (!store) return failure_outcome(store.status());
  return failure_outcome(store_in(**store, bindings->get(), actions));
}

// What the user was told, or not asked, before anything is written; goes on when the user agreed or
// nothing needed asking.
Util::Step confirmation_step(const Util::Status_or<Confirmation>& confirmation) {
  if (!confirmation) return failure_outcome(confirmation.status());
  switch (*confirmation) {
    case Confirmation::go_ahead:
      return Util::Step::go_on();
    case Confirmation::kept:
      return Util::Outcome::kept();
    case Confirmation::unchanged:
      return Util::Outcome::nothing_to_change(u"This key already starts that quick action.");
    case Confirmation::nothing_there:
      return Util::Outcome::nothing_to_change(u"The quick action this link deletes is not there.");
  }
  return Util::Step::go_on();
}

Util::Outcome delete_action(std::u16string_view ident) {
  if (Util::Step named = check_deleted_action(ident); named.stopped()) return named.outcome();
  if (Util::Step told = confirmation_step(confirm_action_deletion(ident)); told.stopped()) return told.outcome();
  Util::Status_or<std::unique_ptr<Code_storage_if>> store = open_code_storage(Util::App_files::code_storage_db());
  if (!store) return failure_outcome(store.status());
  // Only the action goes: its key bindings are left as they are.
  if ((*store)->delete_code(ident) == Code_storage_result::ok) return Util::Outcome::applied();
  return failure_outcome(SQLite::fault_of((*store)->database()));
}

}  // namespace

Util::Outcome handle_action_creation(std::u16string_view data) {
  // A link that cannot be applied fails before the user is asked anything.
  Util::Step_or<Action_link_t> read = read_action_link(data);
  if (read.stopped()) return read.outcome();
  if (Util::Step told = confirmation_step(confirm_action_creation(read->root)); told.stopped()) return told.outcome();
  return store_actions(read->actions);
}

Util::Outcome handle_action_to_key_binding(std::u16string_view data) {
  Util::Step_or<Key_binding_t> read = read_key_binding(data);
  if (read.stopped()) return read.outcome();
  const Key_binding_t& binding = *read;
  if (Util::Step told = confirmation_step(confirm_key_binding(binding.ident, binding.name, binding.key));
      told.stopped()) {
    return told.outcome();
  }
  return bind_key(binding.key, binding.ident, binding.name, "handle_action_to_key_binding");
}

Util::Outcome handle_quick_act(std::u16string_view payload) {
  Trace::debug("handle_quick_act", "parameters", payload);
  SQLite::Library_scope sqlite_library;
  if (Util::consume_segment(payload, u"new")) return handle_action_creation(payload);
  if (Util::consume_segment(payload, u"bind")) return handle_action_to_key_binding(payload);
  if (Util::consume_segment(payload, u"deleted")) return delete_action(payload);
  return Util::unknown_command();
}

}  // namespace Quick_actions
