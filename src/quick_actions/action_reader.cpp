// The readers of actions links. Decoding, parsing and reading a field raise standard exceptions;
// they end here, logged, as the reason the user is told.
#include "quick_actions/action_reader.h"

#include <exception>

#include "trace/trace.h"
#include "util/encodings.h"
#include "util/json_payload.h"

namespace Quick_actions {

namespace {

using Json = nlohmann::json;

Json parse_payload(std::u16string_view data) {
  // Each element is logged in full, so the nesting depth is limited.
  return Util::parse_json_payload(Util::base64_decode(data));
}

Action_t read_action(const Json& element) {
  Trace::info("handle_action_creation", element.dump());
  Action_t action;
  action.ident = text_member(element, "id", "");
  action.type = text_member(element, "type", "");
  action.code = text_member(element, "code", "");
  action.name = text_member(element, "name", "?");
  action.description = text_member(element, "description", "");
  action.category = text_member(element, "category", "?");
  action.key_text = text_member(element, "key", "");
  action.key = parse_key_chord(action.key_text);
  return action;
}

// An action of type "internal" is built into the main application: only its key binding is ours to
// write. Any other action without type or code cannot be stored.
bool is_storable(const Action_t& action) {
  return action.type == u"internal" || (!action.type.empty() && !action.code.empty());
}

// Every element of the document, read and checked; the failure names the first bad element.
Util::Step read_actions(const Json& root, std::vector<Action_t>& actions) {
  Trace::info("handle_action_creation", u"Creating from JSON with ", root.size(), u" elements");
  for (const Json& element : root) {
    try {
      actions.push_back(read_action(element));
    } catch (const nlohmann::json::exception& error) {
      Trace::error("handle_action_creation", error.what());
      return Util::Payload_refusal{Util::Payload_refusal_kind::action_damaged, actions.size() + 1};
    }
    if (!is_storable(actions.back())) {
      return Util::Payload_refusal{Util::Payload_refusal_kind::action_without_type_or_code, actions.size()};
    }
  }
  if (actions.empty()) return Util::Payload_refusal{Util::Payload_refusal_kind::no_actions};
  return Util::Step::go_on();
}

}  // namespace

std::u16string text_member(const nlohmann::json& object, const char* name, const char* fallback) {
  return Util::utf8_to_utf16(object.value(name, std::string(fallback)));
}

Util::Step_or<Action_link_t> read_action_link(std::u16string_view data) {
  Action_link_t link;
  try {
    link.root = parse_payload(data);
  } catch (const std::exception& error) {
    Trace::error("handle_action_creation", error.what());
    return Util::damaged_content(error);
  }
  if (Util::Step read = read_actions(link.root, link.actions); read.stopped()) return read;
  return link;
}

Util::Step_or<Key_binding_t> read_key_binding(std::u16string_view data) {
  Key_binding_t binding;
  std::u16string key_text;
  try {
    Json object = parse_payload(data);
    Trace::info("handle_action_to_key_binding", u"Binding key to action from JSON");
    binding.ident = text_member(object, "id", "");
    key_text = text_member(object, "key", "");
    binding.name = text_member(object, "name", "");
    Trace::info("handle_action_to_key_binding", object.dump());
  } catch (const std::exception& error) {
    Trace::error("handle_action_to_key_binding", error.what());
    return Util::damaged_content(error);
  }
  binding.key = parse_key_chord(key_text);
  if (binding.ident.empty()) return Util::Payload_refusal{Util::Payload_refusal_kind::no_action_to_bind};
  if (!binding.key.is_valid()) return Util::Payload_refusal{Util::Payload_refusal_kind::key_not_bindable};
  if (binding.name.empty()) binding.name = binding.ident;
  return binding;
}

Util::Step check_deleted_action(std::u16string_view ident) {
  if (ident.empty()) return Util::Payload_refusal{Util::Payload_refusal_kind::no_action_to_delete};
  return Util::Step::go_on();
}

}  // namespace Quick_actions
