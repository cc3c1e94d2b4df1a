// The table of links and its look-ups.
#include "url_handler/commands.h"

#include <iterator>

#include "debug/debug_command.h"
#include "quick_actions/actions_command.h"
#include "settings/baseline_command.h"
#include "settings/multiuser_command.h"
#include "updater/update_commands.h"
#include "word_expansions/we_commands.h"

namespace Url_handler {

namespace {

constexpr const char* add_expansions = "Add these expansions to Wrenquill";
constexpr const char* add_actions = "Add to Wrenquill's quick actions";
constexpr const char* update = "Update Wrenquill";
constexpr const char* set_up = "Set up Wrenquill";

// Rows with the same name must stay next to each other, because command_rows returns one unbroken
// run and would miss a row placed elsewhere. Their order matters as well: find_command hands out
// the first row of the run. The three "actions" rows share one handler, so that handler has to
// tell new, bind and deleted apart itself.
constexpr Link_command table[] = {
    {Link_kind::we_new, u"we", u"new", false, Word_expansions::handle_we, "we FILE",
     "a package: a JSON file of entries, or a table (.csv, .tsv, .txt)\n"
     "                                with the columns shortcut, expansion, name, category, type",
     add_expansions},
    {Link_kind::we_import, u"we_import", u"", false, Word_expansions::handle_we_import, "we_import NAME",
     "the package NAME on the word-expansion server", add_expansions},
    {Link_kind::actions_new, u"actions", u"new", true, Quick_actions::handle_quick_act, "actions new FILE",
     "quick actions from a JSON file", add_actions},
    {Link_kind::actions_bind, u"actions", u"bind", true, Quick_actions::handle_quick_act, "actions bind FIELDS|FILE",
     "id=... key=... [name=...]", add_actions},
    {Link_kind::actions_deleted, u"actions", u"deleted", true, Quick_actions::handle_quick_act, "actions deleted ID",
     "deletes the quick action ID", add_actions},
    {Link_kind::baseline_configure, u"baseline", u"configure", false, Settings::handle_baseline, "baseline FIELDS|FILE",
     "path=... [frequency:=SECONDS] [stats_path=...]", set_up},
    {Link_kind::multiuser, u"multiuser", u"", false, Settings::handle_multiuser, "multiuser FIELDS|FILE",
     "company_id=... api_secret=... obfuscator=... type=... (the team account)", set_up},
    {Link_kind::debug, u"debug", u"", false, Debug::handle_debug,
     "debug trace|session activate|deactivate, debug dumpfile, debug terminate", "", set_up},
    {Link_kind::update, u"update", u"", false, Update_commands::handle_update, "update FOLDER",
     "the update in FOLDER on the update server", update},
    {Link_kind::install, u"install", u"", false, Update_commands::handle_install, "install VALUE",
     "hands VALUE to the updater's -install", update},
};

}  // namespace

// The spans and pointers given out here refer to the table itself, which lives as long as the
// program, so callers may keep them.
std::span<const Link_command> link_commands() { return table; }

// Finds the first row with the name, then moves on while the name stays the same. For "actions"
// this gives the three rows at indexes 2 to 4. An unknown name leaves both pointers at the table's
// end, which makes an empty span. The comparison is exact, including case.
std::span<const Link_command> command_rows(std::u16string_view name) {
  const Link_command* first = std::begin(table);
  while (first != std::end(table) && first->name != name) ++first;
  const Link_command* end = first;
  while (end != std::end(table) && end->name == name) ++end;
  return {first, end};
}

// Returns null for an unknown name. Only the name is compared, so "actions" yields its "new" row
// whichever action the link holds; a caller that needs the exact row has to search command_rows.
const Link_command* find_command(std::u16string_view name) {
  std::span<const Link_command> rows = command_rows(name);
  return rows.empty() ? nullptr : rows.data();
}

}  // namespace Url_handler
