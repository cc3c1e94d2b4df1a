// The text provider: loads one language table of the language database into a map.
#include "text_provider/text_provider.h"

#include <sqlite3.h>

#include <memory>

#include "trace/trace.h"
#include "util/app_files.h"

Textprovider text_provider;

namespace {

struct Database_closer {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Statement_finalizer {
  void operator()(sqlite3_stmt* statement) const {
    sqlite3_reset(statement);
    sqlite3_finalize(statement);
  }
};
using Database = std::unique_ptr<sqlite3, Database_closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Statement_finalizer>;

Database open_database(const std::u16string& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open16(path.c_str(), &db);
  Database owner(db);
  if (rc != SQLITE_OK) return nullptr;
  sqlite3_busy_timeout(db, 5000);  // the main application may be writing the same file
  return owner;
}

std::u16string_view column_text(sqlite3_stmt* statement, int column) {
  auto text = static_cast<const char16_t*>(sqlite3_column_text16(statement, column));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes16(statement, column)) / sizeof(char16_t)};
}

Statement prepare_statement(sqlite3* db, const char16_t* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare16_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
    Trace::error("prepare_statement", static_cast<const char16_t*>(sqlite3_errmsg16(db)));
    sqlite3_finalize(statement);
    return nullptr;
  }
  return Statement(statement);
}

// The language table that meta maps a code to (matched with LIKE), or the code itself.
std::u16string resolve_in_meta(sqlite3* db, std::u16string code) {
  if (code.empty()) return u"base_lang";
  Statement statement = prepare_statement(db, u"SELECT value FROM meta WHERE key LIKE ?1;");
  if (!statement) return code;
  sqlite3_bind_text16(statement.get(), 1, code.data(), static_cast<int>(code.size() * sizeof(char16_t)),
                      SQLITE_TRANSIENT);
  if (sqlite3_step(statement.get()) == SQLITE_ROW && sqlite3_column_type(statement.get(), 0) != SQLITE_NULL) {
    return std::u16string(column_text(statement.get(), 0));
  }
  return code;
}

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
  load_language(module.empty() ? std::u16string() : replace_extension(module, u".lng"), std::move(code));
}

void Textprovider::load_language(std::u16string database_path, std::u16string code) {
  database_path_ = std::move(database_path);
  translations_.clear();
  Database db = open_database(database_path_);
  if (!db) return;
  code = resolve_in_meta(db.get(), std::move(code));
  if (code == u"base_lang") {
    language_ = code;
    return;
  }
  std::u16string sql = u"SELECT base_lang.text, " + quoted_identifier(code) + u".text, base_lang.word_id FROM base_lang JOIN " +
                       quoted_identifier(code) + u" USING (word_id);";
  Statement statement = prepare_statement(db.get(), sql.c_str());
  if (!statement) {
    Trace::error("Textprovider::set_language", u"Text_provider statement error for ", database_path_);
    return;
  }
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (sqlite3_column_type(statement.get(), 0) == SQLITE_NULL || sqlite3_column_type(statement.get(), 1) == SQLITE_NULL) {
      continue;
    }
    translations_[std::u16string(column_text(statement.get(), 0))] = std::u16string(column_text(statement.get(), 1));
  }
  language_ = code;
}

void Textprovider::set_language(Platform::Instance instance, const char16_t* code, size_t length) {
  set_language(instance, std::u16string(code, length));
}

void Textprovider::get_language_list(std::list<std::u16string>& list) {
  if (database_path_.empty()) return;
  Database db = open_database(database_path_);
  if (!db) {
    Trace::error("Textprovider::get_language_list", u"Database could not be opened from path ", database_path_);
    return;
  }
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare16_v2(db.get(), u"SELECT value FROM meta WHERE key='language';", -1, &raw, nullptr) != SQLITE_OK) {
    Trace::error("Textprovider::get_language_list", static_cast<const char16_t*>(sqlite3_errmsg16(db.get())));
    sqlite3_finalize(raw);
    return;
  }
  Statement statement(raw);
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_NULL) list.emplace_back(column_text(statement.get(), 0));
  }
}

const char16_t* Textprovider::get_string(const char16_t* text) {
  std::u16string key(text);
  auto found = translations_.find(key);
  if (found != translations_.end()) return found->second.c_str();
  Trace::error("Textprovider::get_string", u"No translation for: '", text, u"'");
  translations_.emplace(key, key);
  return text;
}

void Textprovider::get_language_name(const std::u16string& name, std::u16string& out) {
  out = name;
  if (database_path_.empty()) return;
  Database db = open_database(database_path_);
  if (!db) {
    Trace::error("Textprovider::get_language_name", u"Database could not be opened from path ", database_path_);
    return;
  }
  Statement statement = prepare_statement(db.get(), u"SELECT key FROM meta WHERE value=?1 AND key<>'language';");
  if (!statement) return;
  sqlite3_bind_text16(statement.get(), 1, name.data(), static_cast<int>(name.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    if (sqlite3_column_type(statement.get(), 0) != SQLITE_NULL) out = std::u16string(column_text(statement.get(), 0));
  }
}

void Textprovider::resolve_language(const std::u16string& code, std::u16string& out) {
  if (database_path_.empty()) return;
  Database db = open_database(database_path_);
  if (!db) return;
  std::u16string resolved = resolve_in_meta(db.get(), code);
  out = resolved == u"base_lang" ? u"en_en" : resolved;
}
