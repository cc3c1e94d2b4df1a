// The replacement question of the we and we_import commands.
#include "word_expansions/replacement_check.h"

#include <exception>
#include <map>

#include "sql/statement.h"
#include "text_provider/text_provider.h"
#include "util/outcome.h"

namespace Word_expansions {

namespace {

// Compares a package with the store, asks before expansions are replaced, and writes what remains.
// classify_package_entries gives each entry a status, and plan_package_write uses the result to
// skip the write, go straight to it or ask with replacement_question. When the user declines, the
// plan cuts the caller's list down to the new entries. write_confirmed_package then hands that
// same list to write_package, so the plan has to run first. The store is locked for the comparison
// and again for the write, but not while the question is open.
constexpr size_t max_names_listed = 10;
// Replaced entries beyond this number are only counted in the question: with 11 replaced, 8 are
// shown and the text ends its list with "And 3 more."
constexpr size_t max_entries_shown = 8;
constexpr size_t excerpt_length = 48;

const char16_t* type_name(Expansion_storage::Expansion_type type) {
  switch (type) {
    case Expansion_storage::Expansion_type::on_key:
      return Util::ui_text(u"on a key");
    case Expansion_storage::Expansion_type::word_match:
      return Util::ui_text(u"on a whole word");
    case Expansion_storage::Expansion_type::auto_expansion:
      break;
  }
  return Util::ui_text(u"as you type");
}

std::u16string shown_text(const std::u16string& text, Expansion_storage::Expansion_type type, bool with_type) {
  std::u16string shown = Question::one_line_excerpt(text, excerpt_length);
  if (with_type) shown += u" (" + Text_provider::translate(type_name(type)) + u")";
  return shown;
}

std::u16string replaced_entry_text(const Replaced_expansion_t& entry) {
  // The types are shown only when they differ. An entry can replace another with the same text and
  // a new type, and without the types its two lines would then look alike.
  bool types_differ = entry.old_type != entry.new_type;
  return Question::one_line_excerpt(entry.shortcut, 40) + u"\n   " +
         Text_provider::translate(
             {u"yours: {text}", {{u"text", shown_text(entry.old_text, entry.old_type, types_differ)}}}) +
         u"\n   " +
         Text_provider::translate(
             {u"new: {text}", {{u"text", shown_text(entry.new_text, entry.new_type, types_differ)}}}) +
         u"\n";
}

std::u16string counts_text(const Package_changes_t& changes) {
  return Util::decimal_text(changes.replaced.size()) + u" expansions replaced, " +
         Util::decimal_text(changes.new_count) + u" new, " + Util::decimal_text(changes.identical_count) +
         u" identical";
}

// Whether every entry's stored expansion already sits in the category the entry names. Read only
// when everything else of the package is already there, so a link that writes never pays for it.
bool categories_unchanged(const std::vector<Package_entry_t>& entries,
                          Expansion_storage::Expansion_modification_if& store) {
  Expansion_storage::Entry_mappings categories;
  store.get_entry_mappings(categories);
  // Caches the names by category id, so a category shared by many entries is read from the store
  // once.
  std::map<std::uint32_t, std::u16string> names;
  for (const Package_entry_t& entry : entries) {
    auto link = categories.find(store.find_entry(entry.shortcut.data(), entry.shortcut.size()));
    // A stored expansion without a category link counts as changed, which lets the package be
    // written.
    if (link == categories.end()) return false;
    auto name = names.find(link->second);
    if (name == names.end()) {
      std::u16string stored;
      store.get_category_name(link->second, stored);
      name = names.emplace(link->second, std::move(stored)).first;
    }
    if (name->second != entry.category) return false;
  }
  return true;
}

}  // namespace

Package_changes_t classify_package_entries(const std::vector<Package_entry_t>& entries,
                                           Expansion_storage::Expansion_modification_if& store) {
  // Each entry adds exactly one status, whichever branch it takes, so statuses[i] belongs to
  // entries[i]; plan_package_write relies on this when it picks out the new entries.
  Package_changes_t changes;
  for (const Package_entry_t& entry : entries) {
    std::uint32_t id = store.find_entry(entry.shortcut.data(), entry.shortcut.size());
    Replaced_expansion_t stored;
    std::u16string name;
    Expansion_storage::Expansion_content_t content;
    if (id != 0) store.look_up_expansion(id, stored.shortcut, content, stored.old_type, name);
    // An id whose look-up did not bring back content with that same id is treated like a missing
    // expansion, so the entry counts as new.
    if (id == 0 || content.id != id) {
      changes.statuses.push_back(Entry_status::new_entry);
      ++changes.new_count;
    } else if (content.text == entry.content.text && stored.old_type == entry.type) {
      changes.statuses.push_back(Entry_status::identical);
      ++changes.identical_count;
      // A different display name leaves the entry identical and raises no question, but keeps it
      // out of this count, so the package is not taken for unchanged and the name can still be
      // written.
      if (name == entry.name) ++changes.identical_with_name_count;
    } else {
      changes.statuses.push_back(Entry_status::replaces);
      // The question shows the shortcut as the package spells it, in place of what the look-up
      // returned.
      stored.shortcut = entry.shortcut;
      stored.old_text = std::move(content.text);
      stored.new_text = entry.content.text;
      stored.new_type = entry.type;
      changes.replaced.push_back(std::move(stored));
    }
  }
  return changes;
}

Question::Question_t replacement_question(const Package_changes_t& changes) {
  std::vector<std::u16string> shortcuts;
  for (const auto& entry : changes.replaced) shortcuts.push_back(entry.shortcut);
  std::u16string text = Text_provider::translate(
                            {u"This link replaces {count} of your expansions: {names}",
                             {{u"count", Util::decimal_text(changes.replaced.size())},
                              {u"names", Question::name_list(shortcuts.data(), shortcuts.size(), max_names_listed)}}}) +
                        u"\n";
  for (size_t i = 0; i < changes.replaced.size() && i < max_entries_shown; ++i) {
    text += u"\n" + replaced_entry_text(changes.replaced[i]);
  }
  if (changes.replaced.size() > max_entries_shown) {
    text += u"\n" +
            Text_provider::translate(
                {u"And {count} more.", {{u"count", Util::decimal_text(changes.replaced.size() - max_entries_shown)}}}) +
            u"\n";
  }
  // This holds because plan_package_write keeps the new entries in the list after either answer.
  if (changes.new_count > 0) {
    text += u"\n" + Text_provider::translate({u"New expansions it adds whatever you answer: {count}",
                                              {{u"count", Util::decimal_text(changes.new_count)}}});
  }
  while (!text.empty() && text.back() == u'\n') text.pop_back();
  return {Text_provider::translate(u"Replace your expansions?"), text, Text_provider::translate(u"&Replace"),
          Text_provider::translate(u"&Keep mine")};
}

Package_plan plan_package_write(std::vector<Package_entry_t>& entries,
                                Expansion_storage::Expansion_modification_if& store) {
  // All lookups under one lock: outside a transaction every statement takes and drops the file
  // lock itself, a system call each (ten times the whole import's time under Wine for a large
  // package). The lock is given up again before the question, which may wait for the user.
  bool reading = store.begin_transaction();
  Package_changes_t changes = classify_package_entries(entries, store);
  // Five entries must give a count of five. An empty package would match with 0 == 0, so it is
  // excluded. The categories come last because they need further reads, which one changed entry
  // makes needless.
  bool unchanged = changes.identical_with_name_count == entries.size() && !entries.empty() &&
                   categories_unchanged(entries, store);
  // Ends only a transaction that was begun here. When begin_transaction failed, the comparison ran
  // without the common lock.
  if (reading) store.end_transaction();
  if (unchanged) return Package_plan::unchanged;
  // With nothing to replace the whole list is written without a question, identical entries
  // included, which brings in a changed name or category.
  if (changes.replaced.empty()) return Package_plan::write;
  bool go_ahead = Question::confirm("import_package", replacement_question(changes), counts_text(changes));
  if (go_ahead) return Package_plan::write;
  std::vector<Package_entry_t> new_entries;
  new_entries.reserve(changes.new_count);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Declining drops the identical entries along with the replacing ones: of 2 replacing, 3
    // identical and 1 new, only the new one is left. Moving out of entries is fine because the
    // list is overwritten next.
    if (changes.statuses[i] == Entry_status::new_entry) new_entries.push_back(std::move(entries[i]));
  }
  entries = std::move(new_entries);
  // An empty list must not reach write_package, which returns false for it and would make the
  // user's choice look like a failed write.
  return entries.empty() ? Package_plan::kept : Package_plan::write;
}

Package_write write_confirmed_package(std::vector<Package_entry_t>& entries,
                                      Expansion_storage::Expansion_modification_if& store) {
  switch (plan_package_write(entries, store)) {
    case Package_plan::unchanged:
      return Package_write::unchanged;
    case Package_plan::kept:
      return Package_write::kept;
    case Package_plan::write:
      break;
  }
  // write_package begins a transaction of its own, since the one used for the comparison has ended
  // by now.
  return write_package(entries, store) ? Package_write::written : Package_write::not_written;
}

}  // namespace Word_expansions
