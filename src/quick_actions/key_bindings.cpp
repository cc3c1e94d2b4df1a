// The key-chord parser and the key-binding store.
#include "quick_actions/key_bindings.h"

#include <array>
#include <utility>

#include "trace/trace.h"
#include "util/encodings.h"

namespace Quick_actions {

namespace {

struct Key_name {
  std::u16string_view name;
  std::uint16_t code;
};

constexpr std::uint16_t shift = 0x100;
constexpr std::uint16_t ctrl = 0x200;
constexpr std::uint16_t alt = 0x400;

constexpr std::array<Key_name, 17> key_names = {{
    {u"ctrl", ctrl},
    {u"shift", shift},
    {u"alt", alt},
    {u"altgr", ctrl | alt},
    {u"f1", 0x70},
    {u"f2", 0x71},
    {u"f3", 0x72},
    {u"f4", 0x73},
    {u"f5", 0x74},
    {u"f6", 0x75},
    {u"f7", 0x76},
    {u"f8", 0x77},
    {u"f9", 0x78},
    {u"f10", 0x79},
    {u"f11", 0x7A},
    {u"f12", 0x7B},
    {u"space", 0x20},
}};

constexpr std::u16string_view prefix_key = u"wq";

std::uint16_t key_code(std::u16string_view token) {
  for (const auto& key : key_names) {
    if (key.name == token) return key.code;
  }
  if (token.size() != 1) return 0;
  char16_t unit = token[0];
  // Only a to z are upper-cased; every other code unit is its own code, all 16 bits of it.
  return unit >= u'a' && unit <= u'z' ? static_cast<std::uint16_t>(unit - (u'a' - u'A')) : unit;
}

// The schema name of the key-binding file when it is attached to another store's connection.
constexpr std::u16string_view attached_schema = u"key_binding_file.";

// The statement texts name the table with the schema prefix (empty on a connection of its own).
std::u16string with_table(std::u16string_view before, std::u16string_view schema, std::u16string_view after) {
  std::u16string sql(before);
  sql.append(schema).append(u"key_bindings").append(after);
  return sql;
}

}  // namespace

Key_chord parse_key_chord(std::u16string_view text) {
  if (text.empty()) return Key_chord{};
  std::uint16_t code = 0;
  bool prefixed = false;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    // A "+" in first place is the key itself, so "ctrl++" is ctrl with the plus key.
    size_t plus = rest.find(u'+', 1);
    std::u16string_view token = rest.substr(0, plus);
    code |= key_code(token);
    if (token == prefix_key) prefixed = true;
    rest.remove_prefix(plus == std::u16string_view::npos ? rest.size() : plus + 1);
  }
  return Key_chord{static_cast<std::uint32_t>(code) | (prefixed ? 0u : 1u << 16)};
}

std::u16string key_chord_text(Key_chord key) {
  if (!key.is_valid()) return {};
  std::u16string text = key.unprefixed() ? u"" : u"wq+";
  auto code = static_cast<std::uint16_t>(key.code());
  if (code & ctrl) text += u"ctrl+";
  if (code & shift) text += u"shift+";
  if (code & alt) text += u"alt+";
  auto key_code = static_cast<std::uint16_t>(code & 0xFF);
  // Modifier names have codes above 0xFF, so only key names can match here.
  for (const auto& key_name : key_names) {
    if (key_code != 0 && key_name.code == key_code) return text + std::u16string(key_name.name);
  }
  key_code = Util::ascii_lower(key_code);
  if (key_code > u' ') text += static_cast<char16_t>(key_code);
  return text;
}

Util::Status_or<std::unique_ptr<Shortcut_database>> Shortcut_database::open(std::u16string path) {
  std::unique_ptr<Shortcut_database> store(new Shortcut_database(std::move(path)));
  if (store->path_.empty()) return Util::Storage_fault{};
  Util::Status_or<SQLite::Connection> opened = SQLite::open_database(store->path_);
  if (!opened) return opened.status();
  store->connection_ = std::move(opened).value();
  if (Util::Status prepared = store->prepare_statements(store->connection_.get(), u""); !prepared) return prepared;
  return store;
}

Util::Status_or<std::unique_ptr<Shortcut_database>> Shortcut_database::attach(sqlite3* attach_to, std::u16string path) {
  std::unique_ptr<Shortcut_database> store(new Shortcut_database(std::move(path)));
  if (!attach_to || store->path_.empty()) return Util::Storage_fault{Util::Storage_fault_kind::other, store->path_};
  if (Util::Status usable = SQLite::check_not_damaged(store->path_); !usable) return usable;
  SQLite::Statement attach = SQLite::prepare_statement(attach_to, u"ATTACH DATABASE ?1 AS key_binding_file;");
  SQLite::bind_string(attach, 1, store->path_);
  if (!attach || !SQLite::is_success(sqlite3_step(attach.get()))) {
    Trace::error("Shortcut_database::Shortcut_database", sqlite3_errmsg(attach_to));
    return store->fault_of(attach_to);
  }
  store->attached_to_ = attach_to;
  // A failure detaches the file again as the store goes.
  if (Util::Status prepared = store->prepare_statements(attach_to, attached_schema); !prepared) return prepared;
  return store;
}

Util::Storage_fault Shortcut_database::fault_of(sqlite3* db) const {
  Util::Storage_fault fault = SQLite::fault_of(db);
  fault.file = path_;
  return fault;
}

Shortcut_database::~Shortcut_database() { release(); }

// The statements go first (delete-by-ident first); an attached file can be detached only then.
void Shortcut_database::release() {
  delete_by_ident_ = {};
  delete_by_key_ = {};
  insert_ = {};
  select_all_ = {};
  if (attached_to_) SQLite::execute(std::exchange(attached_to_, nullptr), u"DETACH DATABASE key_binding_file;");
}

Util::Status Shortcut_database::prepare_statements(sqlite3* db, std::u16string_view schema) {
  SQLite::execute(db, with_table(u"CREATE TABLE IF NOT EXISTS ", schema,
                                 u" ( key INTEGER PRIMARY KEY, ident TEXT NOT NULL, name TEXT NOT NULL );")
                          .c_str());
  select_all_ = SQLite::prepare_statement(db, with_table(u"SELECT key, ident, name FROM ", schema, u";"));
  insert_ = SQLite::prepare_statement(db, with_table(u"INSERT OR REPLACE INTO ", schema, u" VALUES (?1,?2,?3);"));
  delete_by_key_ = SQLite::prepare_statement(db, with_table(u"DELETE FROM ", schema, u" WHERE key=?1;"));
  delete_by_ident_ = SQLite::prepare_statement(db, with_table(u"DELETE FROM ", schema, u" WHERE ident=?1;"));
  // The members' destructors finalize what was prepared and close the connection.
  if (!insert_ || !delete_by_key_ || !delete_by_ident_) return fault_of(db);
  return {};
}

Util::Status Shortcut_database::store(Key_chord key, std::u16string_view ident, std::u16string_view name) {
  Trace::info("Shortcut_database::store", u"Storing key binding ", ident, u" with name '", name, u"'");
  SQLite::Reset_guard reset(insert_);
  if (ident.empty() || name.empty()) return Util::Storage_fault{Util::Storage_fault_kind::other, path_};
  sqlite3_bind_int(insert_.get(), 1, static_cast<int>(key.value));
  SQLite::bind_string(insert_, 2, ident);
  SQLite::bind_string(insert_, 3, name);
  if (SQLite::is_success(sqlite3_step(insert_.get()))) return {};
  sqlite3* db = sqlite3_db_handle(insert_.get());
  Trace::error("Shortcut_database::store", sqlite3_errmsg(db));
  return fault_of(db);
}

}  // namespace Quick_actions
