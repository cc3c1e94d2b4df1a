// The actions command. Stores are opened for the length of one call and closed before it returns;
// any standard exception from decoding, parsing or reading a field ends the call with a logged
// line and the result as it stood.
#include "quick_actions/actions_command.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "quick_actions/action_changes.h"
#include "quick_actions/code_storage.h"
#include "quick_actions/key_bindings.h"
#include "trace/trace.h"
#include "url_handler/dispatch.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/json_payload.h"

namespace {

using Json = nlohmann::json;

Json parse_payload(std::u16string_view data) {
  // Each element is logged in full, so the nesting depth is limited.
  return parse_json_payload(base64_decode(data));
}

// A missing member gives the default; a member that is not a string, or an element that is not an
// object, throws.
std::u16string text_member(const Json& object, const char* name, const char* fallback) {
  return utf8_to_utf16(object.value(name, std::string(fallback)));
}

// The error is logged under the caller's name; false when the store could not be opened.
bool bind_key(Key_chord key, std::u16string_view ident, std::u16string_view name, const char* caller) {
  try {
    Shortcut_database bindings(application_file(App_files::quick_act_db()));
    bindings.store(key, ident, name);
    return true;
  } catch (const std::exception& error) {
    Trace::error(caller, "Shortcut_database error: ", error.what());
    return false;
  }
}

// Stores one element of "new" and binds its key; returns the element's result, or nothing when the
// element was skipped (no identifier could be created) and the running result stays as it is.
std::optional<bool> create_action(Code_storage_if& store, const Json& element) {
  std::u16string ident = text_member(element, "id", "");
  Trace::info("handle_action_creation", element.dump());
  if (ident.empty() && !store.create_user_id(ident)) return std::nullopt;
  std::u16string type = text_member(element, "type", "");
  std::u16string code = text_member(element, "code", "");
  std::u16string name = text_member(element, "name", "?");
  std::u16string description = text_member(element, "description", "");
  std::u16string category = text_member(element, "category", "?");
  bool stored = false;
  if (type == u"internal") {
    stored = true;  // built into the main application: only its key binding is ours to write
  } else if (!type.empty() && !code.empty()) {
    stored = store.store_code(ident, type, code, name, description, category) == Code_storage_result::ok;
  }
  // An element without type or code stores nothing and counts as a failure: it gets no binding.
  if (!stored) return false;
  std::u16string key_text = text_member(element, "key", "");
  Key_chord key = parse_key_chord(key_text);
  if (key.is_valid()) {
    bind_key(key, ident, name, "handle_action_creation");
  } else if (!key_text.empty()) {
    Trace::error("handle_action_creation", u"Requested key ", key_text, u" not valid");
  }
  return true;
}

bool delete_action(std::u16string_view ident) {
  if (ident.empty() || !confirm_action_deletion(ident)) return false;
  std::unique_ptr<Code_storage_if> store = create_code_storage(App_files::code_storage_db());
  // Only the action goes: its key bindings are left as they are.
  return store->delete_code(ident) == Code_storage_result::ok;
}

}  // namespace

bool handle_action_creation(std::u16string_view data) {
  bool result = false;
  try {
    Json root = parse_payload(data);
    if (!confirm_action_creation(root)) return false;
    std::unique_ptr<Code_storage_if> store = create_code_storage(App_files::code_storage_db());
    // An array gives its elements, an object its member values by name, null nothing, and any
    // other value is one element.
    Trace::info("handle_action_creation", u"Creating from JSON with ", root.size(), u" elements");
    for (const Json& element : root) {
      if (std::optional<bool> element_result = create_action(*store, element)) result = *element_result;
    }
  } catch (const std::exception& error) {
    Trace::error("handle_action_creation", error.what());
  }
  return result;
}

bool handle_action_to_key_binding(std::u16string_view data) {
  try {
    Json binding = parse_payload(data);
    Trace::info("handle_action_to_key_binding", u"Binding key to action from JSON");
    std::u16string ident = text_member(binding, "id", "");
    std::u16string key_text = text_member(binding, "key", "");
    std::u16string name = text_member(binding, "name", "");
    Key_chord key = parse_key_chord(key_text);
    Trace::info("handle_action_to_key_binding", binding.dump());
    if (ident.empty() || !key.is_valid()) return false;
    if (name.empty()) name = ident;
    if (!confirm_key_binding(ident, name, key)) return false;
    return bind_key(key, ident, name, "handle_action_to_key_binding");
  } catch (const std::exception& error) {
    Trace::error("handle_action_to_key_binding", error.what());
    return false;
  }
}

bool handle_quick_act(std::u16string_view payload) {
  Trace::debug("handle_quick_act", "parameters", payload);
  SQLite::Library_scope sqlite_library;
  if (consume_segment(payload, u"new")) return handle_action_creation(payload);
  if (consume_segment(payload, u"bind")) return handle_action_to_key_binding(payload);
  if (consume_segment(payload, u"deleted")) return delete_action(payload);
  return false;
}
