// Every link the handler accepts, one row each: the command word and the sub-word after it, the
// handler that runs it, and what the link maker tells its users about it. The dispatcher finds
// handlers here, and the link maker finds here the links it can make, its usage text and its
// anchors' texts, so that a command added or renamed in this table is added or renamed everywhere.
#pragma once

#include <span>
#include <string_view>

#include "util/outcome.h"

namespace Url_handler {

// Receives the rest of the command line after the command word and its "/" and tells what the link
// came to; the entry shows it.
using Command_handler = Util::Outcome (*)(std::u16string_view remainder);

// Which link a row describes; the link maker picks the maker and the explainer of a row by it.
enum class Link_kind {
  we_new,
  we_import,
  actions_new,
  actions_bind,
  actions_deleted,
  baseline_configure,
  multiuser,
  debug,
  update,
  install,
};

struct Link_command {
  Link_kind kind;
  std::u16string_view name;      // the word after "wrenquill://"
  std::u16string_view sub;       // the word the handler requires after the name; empty when none
  bool sub_written;              // whether the link maker's user writes the sub-word or it is implied
  Command_handler handler;       // runs everything after the name; it reads the sub-word itself
  std::string_view arguments;    // the link maker's words for the link, as its usage shows them
  std::string_view help;         // what the usage says of them; continuation lines come indented
  std::string_view anchor_text;  // the text of an HTML anchor to the link when none is given
};

// The rows in the order of the link maker's usage; rows of one command are adjacent and name the
// sub-words in the order the handler tries them.
std::span<const Link_command> link_commands();

// The rows of the command named (none for an unknown name), and the first of them or null.
std::span<const Link_command> command_rows(std::u16string_view name);
const Link_command* find_command(std::u16string_view name);

}  // namespace Url_handler
