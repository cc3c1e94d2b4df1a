// The we and we_import handlers. Each opens the word-expansion store for the length of the call;
// errors of decoding, parsing, downloading and importing end the command silently, with true only
// when some entry was written.
#include "word_expansions/we_commands.h"

#include <sqlite3.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <stdexcept>

#include "download/file_provider.h"
#include "expansion_storage/expansion_storage_db.h"
#include "text_provider/text_provider.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/path_segments.h"
#include "word_expansions/package_reader.h"
#include "word_expansions/package_stream.h"
#include "word_expansions/replacement_check.h"
#include "word_expansions/we_base_url.h"

namespace {

std::u16string word_expansion_db_path() { return application_file(App_files::word_expansions_db()); }

// The store of word expansions: its default category is the translated "Own expansions".
std::unique_ptr<Expansion_storage_db> open_word_expansion_store() {
  return std::make_unique<Expansion_storage_db>(word_expansion_db_path(), u"",
                                                [] { return text_provider.get_string(u"Own expansions"); });
}

// The store is opened before the payload is decoded, so even a bad payload creates or upgrades
// the database file.
bool import_from_link(std::u16string_view encoded_package) {
  std::unique_ptr<Expansion_storage_db> store;
  try {
    store = open_word_expansion_store();
  } catch (const std::invalid_argument&) {
    return false;  // an old file with a malformed legacy statistics key cannot be upgraded
  }
  std::vector<Package_entry_t> entries;
  try {
    std::string base64 = utf16_to_ansi(encoded_package);
    Byte_vector bytes = base64_decode(reinterpret_cast<const std::uint8_t*>(base64.data()), base64.size());
    nlohmann::json document = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr,
                                                    /*allow_exceptions=*/true, /*ignore_comments=*/false);
    if (!read_package(document, entries)) return false;
  } catch (const std::exception&) {
    return false;
  }
  return write_confirmed_package(entries, *store);
}

}  // namespace

bool is_safe_package_name(std::u16string_view name) { return is_safe_segment_path(name, Empty_segments::refused); }

std::u16string word_expansion_base_url() {
  const char* configured = std::getenv("WRENQUILL_WE_BASE_URL");
  if (configured && *configured) return utf8_to_utf16(configured);
  return built_in_we_base_url;
}

bool handle_we(std::u16string_view payload) {
  SQLite::Library_scope sqlite;
  // "delete" is a known word without an effect; it fails like every other payload but "new".
  if (!consume_segment(payload, u"new")) return false;
  return import_from_link(payload);
}

bool handle_we_import(std::u16string_view payload) {
  // The name goes into the server URL unescaped; anything that could reach another resource
  // (or another host) is refused before any request.
  if (!is_safe_package_name(payload)) return false;
  std::u16string base = word_expansion_base_url();
  std::u16string json_url = base + std::u16string(payload) + u".json";
  std::u16string xml_url = base + std::u16string(payload) + u".xml";
  try {
    std::unique_ptr<Expansion_storage_db> store = open_word_expansion_store();
    // The package is read element by element; the entries are written only once the whole body
    // has parsed. Null, an object without members and an array without elements count as empty.
    std::vector<Package_entry_t> entries;
    if (!read_package_entries(Updater::download_body(json_url), entries) &&
        !read_package_entries(Updater::download_body(xml_url), entries)) {
      return false;
    }
    return write_confirmed_package(entries, *store);
  } catch (const std::exception&) {
    return false;
  }
}
