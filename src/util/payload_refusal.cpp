// The user's words for each refused payload, and the decoders' errors as refusals.
#include "util/payload_refusal.h"

#include <nlohmann/json.hpp>
#include <string>

namespace Util {

namespace {

using Refusal_kind = Payload_refusal_kind;

}  // namespace

// clang-format off
Outcome refusal_outcome(const Payload_refusal& refusal) {
  // Prepared once for the numbered kinds; the others ignore it.
  std::u16string number = decimal_text(refusal.number);
  // There is no default, so a compiler that warns about unhandled enumerators can point to a new
  // kind that has no words yet.
  switch (refusal.kind) {
    case Refusal_kind::not_base64: return Outcome::failed(u"The link's content is damaged: it is not valid base64.");
    case Refusal_kind::invalid_percent_escape: return Outcome::failed(u"The link's content is damaged: it has an invalid percent escape.");
    case Refusal_kind::not_json: return Outcome::failed(u"The link's content is damaged: it is not valid JSON.");
    case Refusal_kind::nested_too_deeply: return Outcome::failed(u"The link's content is damaged: it is nested too deeply.");
    case Refusal_kind::field_missing_or_wrong_type: return Outcome::failed(u"The link's content is damaged: a field is missing or has the wrong type.");
    // Shares the general sentence after the switch.
    case Refusal_kind::unreadable: break;
    // The name in the value list must match the one in braces exactly, otherwise fill_placeholders
    // leaves "{number}" standing. With number 3 the English text begins "Entry 3 of the package".
    case Refusal_kind::entry_damaged: return Outcome::failed({u"Entry {number} of the package is damaged: a field is missing or has the wrong type.", {{u"number", number}}});
    case Refusal_kind::no_expansions: return Outcome::failed(u"The link holds no expansions.");
    case Refusal_kind::package_name_refused: return Outcome::failed(u"The link names a package that cannot be fetched.");
    case Refusal_kind::served_package_empty: return Outcome::failed(u"The package on the server is empty.");
    case Refusal_kind::served_package_not_json: return Outcome::failed(u"The package on the server is damaged: it is not valid JSON.");
    case Refusal_kind::action_damaged: return Outcome::failed({u"Quick action {number} of the link is damaged: a field is missing or has the wrong type.", {{u"number", number}}});
    case Refusal_kind::action_without_type_or_code: return Outcome::failed({u"Quick action {number} of the link has no type or no code.", {{u"number", number}}});
    case Refusal_kind::no_actions: return Outcome::failed(u"The link holds no quick actions.");
    case Refusal_kind::no_action_to_bind: return Outcome::failed(u"The link names no quick action to bind.");
    case Refusal_kind::key_not_bindable: return Outcome::failed(u"The link's key is not a key this program can bind.");
    case Refusal_kind::no_action_to_delete: return Outcome::failed(u"The link names no quick action to delete.");
    case Refusal_kind::no_sync_path: return Outcome::failed(u"The link's settings name no synchronisation path.");
    case Refusal_kind::team_account_incomplete: return Outcome::failed(u"The team account in the link is incomplete.");
    case Refusal_kind::update_folder_refused: return Outcome::failed(u"The link names an update that cannot be used.");
    case Refusal_kind::install_value_refused: return Outcome::failed(u"The link asks to install something that is refused: a program path, an address or an option.");
  }
  // Reached by unreadable and by a value outside the enumeration, so every refusal yields a failed
  // outcome.
  return Outcome::failed(u"The link's content could not be read.");
}
// clang-format on

Payload_refusal damaged_content(const std::exception& error) {
  // Tells errors apart from the specific to the general: parse_error and out_of_range both derive
  // from the library's exception class, so the test for that class has to come after them.
  if (dynamic_cast<const nlohmann::json::parse_error*>(&error)) return {Refusal_kind::not_json};
  // Searched for rather than compared whole, because the library puts its own prefix with the
  // error's name and id before the message.
  bool too_deep = std::string(error.what()).find("nested deeper") != std::string::npos;
  // Both type and text are needed: the library also raises out_of_range when at() finds no such
  // key, and that belongs to the missing fields below.
  if (dynamic_cast<const nlohmann::json::out_of_range*>(&error) && too_deep) return {Refusal_kind::nested_too_deeply};
  // Takes the library's remaining errors, among them the type_error raised when a value is read as
  // the wrong type.
  if (dynamic_cast<const nlohmann::json::exception*>(&error)) return {Refusal_kind::field_missing_or_wrong_type};
  // The decoders in encodings.cpp raise plain std::invalid_argument, so only the text separates
  // them. These strings must stay identical to the ones thrown there; a changed message would end
  // as unreadable.
  std::string message = error.what();
  if (message == "invalid hex encoding") return {Refusal_kind::invalid_percent_escape};
  if (message == "not a base64 string") return {Refusal_kind::not_base64};
  // Errors from elsewhere, a failed allocation for example, end here.
  return {Refusal_kind::unreadable};
}

}  // namespace Util
