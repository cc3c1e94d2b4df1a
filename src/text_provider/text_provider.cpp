// The text provider: loads one language table of the language database into a map.
#include "text_provider/text_provider.h"

#include "sql/statement.h"
#include "trace/trace.h"
#include "util/app_files.h"

namespace Text_provider {

// Turns English texts into the user's language through a map filled in one go from the language
// database. set_language derives the database path from the module's file name and hands over to
// load_language, which resolves the code to a table and joins that table with base_lang.
// get_string then answers from the map alone, while get_language_list and get_language_name reopen
// the file on each call. Both rely on the path load_language has stored and return early while it
// is empty.
Textprovider text_provider;

namespace {

// Preparation errors keep the text provider's own line, under the caller's name.
SQLite::Statement prepare_statement(sqlite3* db, const char16_t* sql, const char* log_name = "prepare_statement") {
  SQLite::Statement statement = SQLite::prepare_quietly(db, sql);
  // sqlite3_errmsg16 describes the connection's most recent call, so it is read before anything
  // else uses db.
  if (!statement) Trace::error(log_name, static_cast<const char16_t*>(sqlite3_errmsg16(db)));
  return statement;
}

// The language table that meta maps a code to (matched with LIKE), or the code itself.
std::u16string resolve_in_meta(sqlite3* db, std::u16string code) {
  // An empty code selects the base language, for which load_language reads no table.
  if (code.empty()) return u"base_lang";
  SQLite::Statement statement = prepare_statement(db, u"SELECT value FROM meta WHERE key LIKE ?1;");
  if (!statement) return code;
  SQLite::bind_string(statement, 1, code);
  if (sqlite3_step(statement.get()) == SQLITE_ROW && !SQLite::column_is_null(statement, 0)) {
    return SQLite::column_text(statement, 0);
  }
  return code;
}

// A table name cannot be bound as a parameter, so load_language puts it into the SQL text as a
// quoted identifier. A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the
// identifier early.
std::u16string quoted_identifier(const std::u16string& name) {
  std::u16string quoted = u"\"";
  for (char16_t unit : name) {
    if (unit == u'"') quoted.push_back(u'"');
    quoted.push_back(unit);
  }
  quoted.push_back(u'"');
  return quoted;
}

}  // namespace

Textprovider::~Textprovider() {
  translations_.clear();
  database_path_.clear();
  language_.clear();
}

std::u16string Textprovider::get_language() { return language_; }

void Textprovider::set_language(Platform::Instance instance, std::u16string code) {
  std::u16string module = Platform::instance_file_name(instance);
  load_language(module.empty() ? std::u16string() : Util::replace_extension(module, u".lng"), std::move(code));
}

void Textprovider::load_language(std::u16string database_path, std::u16string code) {
  database_path_ = std::move(database_path);
  // Emptied before anything can fail, so after an early return get_string gives the English texts.
  // Pointers that get_string handed out from the map end here.
  translations_.clear();
  SQLite::Connection db = SQLite::open_database_read_only(database_path_);
  if (!db) return;
  code = resolve_in_meta(db.get(), std::move(code));
  // The base texts are the keys themselves, so the map stays empty and get_string falls back to
  // its argument.
  if (code == u"base_lang") {
    language_ = code;
    return;
  }
  // The inner join yields only words present in both tables; a word missing from either one
  // reaches get_string as a text without translation.
  std::u16string sql = u"SELECT base_lang.text, " + quoted_identifier(code) +
                       u".text, base_lang.word_id FROM base_lang JOIN " + quoted_identifier(code) +
                       u" USING (word_id);";
  // Declared after db, so it is destroyed first: the statement is finalized before its connection
  // closes.
  SQLite::Statement statement = prepare_statement(db.get(), sql.c_str());
  if (!statement) {
    Trace::error("Textprovider::set_language", u"Text_provider statement error for ", database_path_);
    return;
  }
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (SQLite::column_is_null(statement, 0) || SQLite::column_is_null(statement, 1)) continue;
    translations_[SQLite::column_text(statement, 0)] = SQLite::column_text(statement, 1);
  }
  language_ = code;
}

void Textprovider::set_language(Platform::Instance instance, const char16_t* code, size_t length) {
  set_language(instance, std::u16string(code, length));
}

// Appends to the list and does not clear it first.
void Textprovider::get_language_list(std::list<std::u16string>& list) {
  if (database_path_.empty()) return;
  SQLite::Connection db = SQLite::open_database_read_only(database_path_);
  if (!db) {
    Trace::error("Textprovider::get_language_list", u"Database could not be opened from path ", database_path_);
    return;
  }
  SQLite::Statement statement =
      prepare_statement(db.get(), u"SELECT value FROM meta WHERE key='language';", "Textprovider::get_language_list");
  // When preparing failed, sqlite3_step gets a null statement and returns a misuse code instead of
  // ROW, so the loop adds nothing.
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (!SQLite::column_is_null(statement, 0)) list.emplace_back(SQLite::column_text(statement, 0));
  }
}

const char16_t* Textprovider::get_string(const char16_t* text) {
  std::u16string key(text);
  auto found = translations_.find(key);
  if (found != translations_.end()) return found->second.c_str();
  Trace::error("Textprovider::get_string", u"No translation for: '", text, u"'");
  // Storing the text as its own translation makes the next lookup succeed, so a missing text is
  // logged once per loaded language and not on every call.
  translations_.emplace(key, key);
  return text;
}

void Textprovider::get_language_name(const std::u16string& name, std::u16string& out) {
  out = name;
  if (database_path_.empty()) return;
  SQLite::Connection db = SQLite::open_database_read_only(database_path_);
  if (!db) {
    Trace::error("Textprovider::get_language_name", u"Database could not be opened from path ", database_path_);
    return;
  }
  SQLite::Statement statement =
      prepare_statement(db.get(), u"SELECT key FROM meta WHERE value=?1 AND key<>'language';");
  if (!statement) return;
  SQLite::bind_string(statement, 1, name);
  // When several keys share the value, the last row read wins; with no row, out keeps the name
  // given.
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (!SQLite::column_is_null(statement, 0)) out = SQLite::column_text(statement, 0);
  }
}

std::u16string translate(const Util::User_text& text) {
  return Util::fill_placeholders(text_provider.get_string(text.english), text.values);
}

}  // namespace Text_provider
