// Why a link's payload is refused, as a typed cause: what is wrong with it and, where that concerns
// one element, which entry or quick action it is. The readers of every command return it instead
// of a sentence; refusal_outcome alone words it for the user, so the handler and the link maker
// tell a refusal the same way, and the link maker can point to the line of its table that an
// entry's number names. It lives below every reader: the update and debug readers reach nothing
// above the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>

#include "util/outcome.h"

namespace Util {

enum class Payload_refusal_kind : std::uint8_t {
  // The link's content could not be decoded or read.
  not_base64,
  invalid_percent_escape,
  not_json,
  nested_too_deeply,
  field_missing_or_wrong_type,
  unreadable,
  // Word-expansion packages.
  entry_damaged,  // numbered
  no_expansions,
  package_name_refused,
  served_package_empty,
  served_package_not_json,
  // Quick actions.
  action_damaged,               // numbered
  action_without_type_or_code,  // numbered
  no_actions,
  no_action_to_bind,
  key_not_bindable,
  no_action_to_delete,
  // Settings and the team account.
  no_sync_path,
  team_account_incomplete,
  // Updates.
  update_folder_refused,
  install_value_refused,
};

struct Payload_refusal {
  Payload_refusal_kind kind = Payload_refusal_kind::unreadable;
  std::size_t number = 0;  // the entry or quick action (from 1) for the numbered kinds; else 0
};

// The failed outcome the user is told for the refusal.
Outcome refusal_outcome(const Payload_refusal& refusal);

// The refusal of content that the decoders or the JSON library could not take (damaged base64,
// percent escapes, JSON, a field missing or of the wrong type, a document nested too deeply); any
// other error is content that could not be read.
Payload_refusal damaged_content(const std::exception& error);

}  // namespace Util
