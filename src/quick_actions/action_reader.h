// Reading the payloads of actions links before anything is asked or written: the quick actions of
// "new" (base64 of a JSON list of action objects), the binding of "bind" (base64 of a JSON object)
// and the identifier of "deleted". Each reader goes on with what it read, or stops with what the
// link comes to when it cannot be applied, so that the handler and the link maker refuse a link for
// the same reason.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "quick_actions/key_bindings.h"
#include "util/step.h"

namespace Quick_actions {

// One element of "new", read and checked.
struct Action_t {
  std::u16string ident;  // empty: one is created when the action is stored
  std::u16string type;
  std::u16string code;
  std::u16string name;
  std::u16string description;
  std::u16string category;
  std::u16string key_text;
  Key_chord key;
};

// A text member of an action's object: a missing member gives the fallback; a member that is not a
// string, or an element that is not an object, throws.
std::u16string text_member(const nlohmann::json& object, const char* name, const char* fallback);

// The data of "new": its document and every action in it. An array gives its elements, an object
// its member values by name, null nothing, and any other value is one element.
struct Action_link_t {
  nlohmann::json root;
  std::vector<Action_t> actions;
};

// Goes on when every element is an action that can be stored; otherwise stops with the reason:
// damaged content, the number (from 1) of the first element that is no action or has no type or
// code, or a link without actions.
Util::Step_or<Action_link_t> read_action_link(std::u16string_view data);

// The binding of "bind": the action's identifier, the key and the name (the identifier when the
// link gives none).
struct Key_binding_t {
  std::u16string ident;
  std::u16string name;
  Key_chord key;
};

// Goes on when the binding can be written; otherwise stops with the reason: damaged content, no
// action named, or a key that cannot be bound.
Util::Step_or<Key_binding_t> read_key_binding(std::u16string_view data);

// The identifier of "deleted" is the plain rest of the link: the link stops, failed, when it is empty.
Util::Step check_deleted_action(std::u16string_view ident);

}  // namespace Quick_actions
