// The actions question: reading what the stores hold, listing the changes and composing the text.
#include "quick_actions/action_changes.h"

#include <exception>

#include "quick_actions/action_reader.h"
#include "text_provider/text_provider.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/outcome.h"

namespace Quick_actions {

namespace {

using Json = nlohmann::json;

// A question shows at most five changes in full and counts the rest. Each code excerpt stops after
// six lines that aren't blank, each cut to 80 characters.
constexpr size_t max_changes_shown = 5;
constexpr size_t max_code_lines = 6;
constexpr size_t max_line_length = 80;
constexpr std::u16string_view code_indent = u"      ";

bool has_table(sqlite3* db, const char16_t* name) {
  SQLite::Statement statement =
      SQLite::prepare_statement(db, u"SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1");
  if (!statement) return false;
  SQLite::bind_string(statement, 1, std::u16string_view(name));
  return sqlite3_step(statement.get()) == SQLITE_ROW;
}

// Names come from a link or a store, so each is flattened to one line and cut to 40 characters
// before it is quoted. A line break inside a name therefore can't pass for another line of the
// question.
std::u16string quoted_name(const std::u16string& name) {
  return u"\u201C" + Question::one_line_excerpt(name, 40) + u"\u201D";
}

// Untranslated, an action named Build of type "js" with the key f5 reads “Build” (type js, key
// f5). The type is excerpted like the name; the keys need no excerpt, since they were composed by
// key_chord_text.
std::u16string described_action(const Action_change_t& change) {
  std::u16string keys = change.keys.empty() ? Text_provider::translate(u"no key")
                                            : Text_provider::translate({u"key {keys}", {{u"keys", change.keys}}});
  return quoted_name(change.name) + u" (" +
         Text_provider::translate({u"type {type}", {{u"type", Question::one_line_excerpt(change.type, 30)}}}) + u", " +
         keys + u")";
}

// Every line shown ends in a newline, and code with only blank lines gives an empty string. The
// code's own indentation is lost, because the excerpt drops leading blanks; code_indent stands in
// for it.
std::u16string code_block(const std::u16string& code) {
  return Question::first_lines(code, max_code_lines, max_line_length, code_indent);
}

// Which fields of the change are read depends on its kind: old_code only for replace_code, key and
// key_owner only for take_key. Each text ends in a newline, which actions_question relies on to
// separate the changes.
std::u16string change_text(const Action_change_t& change) {
  switch (change.kind) {
    case Action_change_kind::add_code:
      return Text_provider::translate({u"Adds {action} with this code:", {{u"action", described_action(change)}}}) +
             u"\n" + code_block(change.code);
    case Action_change_kind::replace_code:
      return Text_provider::translate(
                 {u"Replaces the code of your {action}.", {{u"action", described_action(change)}}}) +
             u"\n" + u"   " + Text_provider::translate(u"Your code:") + u"\n" + code_block(change.old_code) + u"   " +
             Text_provider::translate(u"New code:") + u"\n" + code_block(change.code);
    case Action_change_kind::take_key:
      return Text_provider::translate({u"Binds {key} to {action}; it now starts your {owner}.",
                                       {{u"key", change.key},
                                        {u"action", quoted_name(change.name)},
                                        {u"owner", quoted_name(change.key_owner)}}}) +
             u"\n";
    case Action_change_kind::delete_action:
      return Text_provider::translate(
                 {u"Deletes your {action} with this code:", {{u"action", described_action(change)}}}) +
             u"\n" + code_block(change.code);
  }
  // Reached only if kind holds none of the enumerators, since every case above returns.
  return {};
}

size_t count_of(const std::vector<Action_change_t>& changes, Action_change_kind kind) {
  size_t count = 0;
  for (const auto& change : changes) count += change.kind == kind ? 1 : 0;
  return count;
}

// For the log: how many of each kind, never names or code.
std::u16string counts_text(const std::vector<Action_change_t>& changes) {
  return Util::decimal_text(count_of(changes, Action_change_kind::add_code)) + u" actions with code added, " +
         Util::decimal_text(count_of(changes, Action_change_kind::replace_code)) + u" replaced, " +
         Util::decimal_text(count_of(changes, Action_change_kind::take_key)) + u" keys taken from other actions, " +
         Util::decimal_text(count_of(changes, Action_change_kind::delete_action)) + u" deleted";
}

Util::Status_or<Confirmation> confirm_changes(const char* function, const std::vector<Action_change_t>& changes,
                                              const Action_store_view& stores) {
  // This check must come before the one for an empty list: a failed lookup looks like "nothing
  // stored", so an unreadable store could otherwise yield no changes and go ahead without a
  // question.
  if (stores.failed()) {
    Trace::error(function, "The quick-action stores could not be read; nothing is changed");
    return stores.failure();
  }
  // With nothing of the user's at stake, no dialog is shown and no question is logged.
  if (changes.empty()) return Confirmation::go_ahead;
  bool go_ahead = Question::confirm(function, actions_question(changes), counts_text(changes));
  // Question::confirm is also false when the question could not be shown, so that case ends as
  // kept too.
  return go_ahead ? Confirmation::go_ahead : Confirmation::kept;
}

// Gives a change only when the key is bound to a different action. A key that can't be bound, is
// free or already belongs to ident takes nothing away from anyone.
std::optional<Action_change_t> taken_key(std::u16string_view ident, std::u16string_view name, Key_chord key,
                                         Action_store_view& stores) {
  if (!key.is_valid()) return std::nullopt;
  std::optional<Stored_binding_t> bound = stores.binding(key);
  // An action without an identifier gets one when it is stored, so it can't be the present owner:
  // with an empty ident, whoever holds the key loses it.
  if (!bound || (!ident.empty() && bound->ident == ident)) return std::nullopt;
  Action_change_t change;
  change.kind = Action_change_kind::take_key;
  change.name = name;
  change.key = key_chord_text(key);
  change.key_owner = bound->name;
  return change;
}

// One element of actions/new, read as the writer reads it.
void add_element_changes(const Json& element, Action_store_view& stores, std::vector<Action_change_t>& changes) {
  // text_member throws for a member that is not a string or an element that is not an object. All
  // members are read before the first push_back, so such an element leaves no partial change in
  // the list.
  std::u16string ident = text_member(element, "id", "");
  std::u16string type = text_member(element, "type", "");
  std::u16string code = text_member(element, "code", "");
  std::u16string name = text_member(element, "name", "?");
  std::u16string key_text = text_member(element, "key", "");
  Key_chord key = parse_key_chord(key_text);
  // An "internal" action has no code to store, only a key binding, so it skips the code comparison
  // but can still take a key.
  bool stored = type == u"internal";
  if (!stored && !type.empty() && !code.empty()) {
    stored = true;
    std::optional<Stored_action_t> existing = ident.empty() ? std::nullopt : stores.action(ident);
    // Same code and same type means nothing to report, even if the name differs. A new type alone
    // counts as a replacement.
    if (!existing || existing->code != code || existing->type != type) {
      Action_change_t change;
      change.kind = existing ? Action_change_kind::replace_code : Action_change_kind::add_code;
      change.name = name;
      change.type = type;
      change.code = code;
      change.keys = key_chord_text(key);
      if (existing) {
        change.old_code = existing->code;
        // The keys already bound to the action are listed after the link's key: a link with f5 for
        // an action stored with ctrl+k shows "f5, ctrl+k".
        std::u16string kept_keys = stores.keys_of(ident);
        if (!kept_keys.empty()) change.keys = change.keys.empty() ? kept_keys : change.keys + u", " + kept_keys;
      }
      changes.push_back(std::move(change));
    }
  }
  // An element that stores nothing gets no binding either.
  if (stored) {
    // Runs after the code comparison, so an element that both adds code and takes a key lists the
    // code first.
    if (auto change = taken_key(ident, name, key, stores)) changes.push_back(std::move(*change));
  }
}

}  // namespace

Action_store_view::Action_store_view(const std::u16string& code_store_path, const std::u16string& bindings_path)
    : codes_(SQLite::open_database_read_only(code_store_path)),
      bindings_(SQLite::open_database_read_only(bindings_path)) {
  // A store without its table is closed, so the lookups return early as for an empty store. Left
  // open, their SELECT would fail to prepare and be noted as a failure.
  if (codes_ && !has_table(codes_.get(), u"code_store")) codes_.close();
  if (bindings_ && !has_table(bindings_.get(), u"key_bindings")) bindings_.close();
}

// On failure the returned statement is empty; next_row turns that into "no row", so the lookups
// need no check of their own.
SQLite::Statement Action_store_view::prepare(const SQLite::Connection& connection, std::u16string_view sql) {
  SQLite::Statement statement = SQLite::prepare_statement(connection.get(), sql);
  if (!statement) note_failure(connection.get());
  return statement;
}

void Action_store_view::note_failure(sqlite3* db) {
  // The cause is read from the connection's current error state, so this has to run right after
  // the failing call, before another call on that connection replaces it.
  if (failure_.ok()) failure_ = SQLite::fault_of(db);
}

// False means either no more rows or a failure; only failed() tells the two apart.
bool Action_store_view::next_row(SQLite::Statement& statement) {
  if (!statement) return false;
  int rc = sqlite3_step(statement.get());
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) note_failure(sqlite3_db_handle(statement.get()));
  return rc == SQLITE_ROW;
}

std::optional<Stored_action_t> Action_store_view::action(std::u16string_view ident) {
  if (!codes_) return std::nullopt;
  SQLite::Statement statement = prepare(codes_, u"SELECT type, code, name FROM code_store WHERE ident=?1");
  SQLite::bind_string(statement, 1, ident);
  if (!next_row(statement)) return std::nullopt;
  return Stored_action_t{SQLite::column_text(statement, 0), SQLite::column_text(statement, 1),
                         SQLite::column_text(statement, 2)};
}

std::optional<Stored_binding_t> Action_store_view::binding(Key_chord key) {
  if (!bindings_) return std::nullopt;
  SQLite::Statement statement = prepare(bindings_, u"SELECT ident, name FROM key_bindings WHERE key=?1");
  // The key is stored as an integer; keys_of casts it back to the unsigned value when it reads the
  // column.
  sqlite3_bind_int(statement.get(), 1, static_cast<int>(key.value));
  if (!next_row(statement)) return std::nullopt;
  return Stored_binding_t{SQLite::column_text(statement, 0), SQLite::column_text(statement, 1)};
}

std::u16string Action_store_view::keys_of(std::u16string_view ident) {
  if (!bindings_) return {};
  SQLite::Statement statement = prepare(bindings_, u"SELECT key FROM key_bindings WHERE ident=?1 ORDER BY key");
  SQLite::bind_string(statement, 1, ident);
  std::u16string keys;
  // A failure midway ends the loop with the keys read so far. That partial list is never shown,
  // because confirm_changes refuses once a failure is noted.
  while (next_row(statement)) {
    if (!keys.empty()) keys += u", ";
    keys += key_chord_text(Key_chord{static_cast<std::uint32_t>(sqlite3_column_int(statement.get(), 0))});
  }
  return keys;
}

Action_store_view application_action_stores() {
  return Action_store_view(Util::application_file(Util::App_files::code_storage_db()),
                           Util::application_file(Util::App_files::quick_act_db()));
}

std::vector<Action_change_t> action_creation_changes(const Json& root, Action_store_view& stores) {
  std::vector<Action_change_t> changes;
  // The try surrounds the whole loop, not one element: the first unreadable element ends the
  // reading, and the changes found before it are kept and returned.
  try {
    for (const Json& element : root) add_element_changes(element, stores, changes);
  } catch (const std::exception&) {
    // The writer stops at this element as well and logs why.
  }
  return changes;
}

std::optional<Action_change_t> key_binding_change(std::u16string_view ident, std::u16string_view name, Key_chord key,
                                                  Action_store_view& stores) {
  return taken_key(ident, name, key, stores);
}

std::optional<Action_change_t> deletion_change(std::u16string_view ident, Action_store_view& stores) {
  // No result can mean a missing action or a failed read, so the caller has to ask failed() as
  // well.
  std::optional<Stored_action_t> existing = stores.action(ident);
  if (!existing) return std::nullopt;
  Action_change_t change;
  change.kind = Action_change_kind::delete_action;
  change.name = existing->name;
  change.type = existing->type;
  change.code = existing->code;
  change.keys = stores.keys_of(ident);
  return change;
}

Question::Question_t actions_question(const std::vector<Action_change_t>& changes) {
  // One title and one pair of buttons cover the whole list, chosen by its gravest change: deleting
  // before replacing or taking a key, and those before adding. Three additions and one taken key
  // give 0 + 1 > 0, so the buttons read "Replace" and "Keep mine".
  bool deletes = count_of(changes, Action_change_kind::delete_action) > 0;
  bool replaces =
      count_of(changes, Action_change_kind::replace_code) + count_of(changes, Action_change_kind::take_key) > 0;
  Question::Question_t question;
  if (deletes) {
    question = {Text_provider::translate(u"Delete a quick action?"),
                Text_provider::translate(u"This link deletes one of your quick actions."),
                Text_provider::translate(u"&Delete"), Text_provider::translate(u"&Cancel")};
  } else if (replaces) {
    question = {Text_provider::translate(u"Change your quick actions?"),
                Text_provider::translate(u"This link changes your quick actions."),
                Text_provider::translate(u"&Replace"), Text_provider::translate(u"&Keep mine")};
  } else {
    question = {Text_provider::translate(u"Add quick actions?"),
                Text_provider::translate(u"This link adds code that runs on your computer."),
                Text_provider::translate(u"&Add"), Text_provider::translate(u"&Cancel")};
  }
  // This newline ends the introduction, and the one put before each change then leaves a blank
  // line between paragraphs. The loop at the end strips what trails after the last.
  question.text += u"\n";
  for (size_t i = 0; i < changes.size() && i < max_changes_shown; ++i) question.text += u"\n" + change_text(changes[i]);
  // With seven changes, five are described and the last line counts the other two.
  if (changes.size() > max_changes_shown) {
    question.text +=
        u"\n" + Text_provider::translate({u"And {count} more changes.",
                                          {{u"count", Util::decimal_text(changes.size() - max_changes_shown)}}});
  }
  while (!question.text.empty() && question.text.back() == u'\n') question.text.pop_back();
  return question;
}

Util::Status_or<Confirmation> confirm_action_creation(const Json& root) {
  Action_store_view stores = application_action_stores();
  std::vector<Action_change_t> changes = action_creation_changes(root, stores);
  return confirm_changes("handle_action_creation", changes, stores);
}

Util::Status_or<Confirmation> confirm_key_binding(std::u16string_view ident, std::u16string_view name, Key_chord key) {
  Action_store_view stores = application_action_stores();
  std::optional<Stored_binding_t> bound = stores.binding(key);
  // Both identifier and name must match. If only the name differs, there is still something to
  // write, but taken_key finds no other owner, so the binding goes ahead without a question.
  if (bound && bound->ident == ident && bound->name == name && !stores.failed()) return Confirmation::unchanged;
  std::vector<Action_change_t> changes;
  if (auto change = key_binding_change(ident, name, key, stores)) changes.push_back(std::move(*change));
  return confirm_changes("handle_action_to_key_binding", changes, stores);
}

Util::Status_or<Confirmation> confirm_action_deletion(std::u16string_view ident) {
  Action_store_view stores = application_action_stores();
  std::optional<Action_change_t> change = deletion_change(ident, stores);
  if (!change) {
    // Checked first so that an unreadable store is reported with its cause and not as an action
    // that doesn't exist.
    if (stores.failed()) return stores.failure();
    return Confirmation::nothing_there;
  }
  return confirm_changes("handle_quick_act", {*change}, stores);
}

}  // namespace Quick_actions
