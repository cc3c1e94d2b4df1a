// The we and we_import handlers. Each opens the word-expansion store for the length of the call;
// errors of decoding, parsing, downloading and importing end the command with the reason the user is
// told; a package whose entries are all stored already changes nothing.
#include "word_expansions/we_commands.h"

#include <sqlite3.h>

#include <exception>
#include <memory>
#include <stdexcept>

#include "download/file_provider.h"
#include "expansion_storage/expansion_storage_db.h"
#include "reasons/reasons.h"
#include "sql/statement.h"
#include "text_provider/text_provider.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/path_segments.h"
#include "word_expansions/package_reader.h"
#include "word_expansions/package_stream.h"
#include "word_expansions/replacement_check.h"

namespace Word_expansions {

namespace {

std::u16string word_expansion_db_path() { return Util::application_file(Util::App_files::word_expansions_db()); }

// The store of word expansions: its default category is the translated "Own expansions".
std::unique_ptr<Expansion_storage::Expansion_storage_db> open_word_expansion_store() {
  return std::make_unique<Expansion_storage::Expansion_storage_db>(
      word_expansion_db_path(), u"", [] { return Text_provider::text_provider.get_string(u"Own expansions"); });
}

Util::Outcome write_outcome(Package_write written, const Expansion_storage::Expansion_storage_db& store) {
  switch (written) {
    case Package_write::written:
      return Util::Outcome::applied();
    case Package_write::unchanged:
      return Util::Outcome::nothing_to_change(u"The expansions of this link are already there.");
    case Package_write::kept:
      return Util::Outcome::kept();
    case Package_write::not_written:
      break;
  }
  return Reasons::failure_outcome(store.failure(), word_expansion_db_path());
}

// The store could not be upgraded (an old file with a malformed legacy statistics key cannot be).
Util::Outcome store_not_opened() { return Reasons::failure_outcome(Util::Status(), word_expansion_db_path()); }

// The payload is decoded and checked before the store is opened, so that a damaged link neither
// creates nor upgrades the database file.
Util::Outcome import_from_link(std::u16string_view encoded_package) {
  Util::Step_or<std::vector<Package_entry_t>> read = read_link_package(encoded_package);
  if (read.stopped()) return read.outcome();
  std::unique_ptr<Expansion_storage::Expansion_storage_db> store;
  try {
    store = open_word_expansion_store();
  } catch (const std::invalid_argument&) {
    return store_not_opened();
  }
  return write_outcome(write_confirmed_package(*read, *store), *store);
}

using Package_read = Util::Step_or<std::vector<Package_entry_t>>;

// The entries of the package on the server: "<name>.json", or "<name>.xml" when that one is empty.
// Null, an object without members and an array without elements count as empty.
Util::Payload_refusal empty_package() { return {Util::Payload_refusal_kind::served_package_empty}; }

// A package body that cannot be read: not JSON, or an entry that is no entry.
template <typename Reading>
Package_read package_reading(const Reading& reading) {
  try {
    return reading();
  } catch (const Malformed_entry& error) {
    return Util::Payload_refusal{Util::Payload_refusal_kind::entry_damaged, error.number()};
  } catch (const nlohmann::json::parse_error&) {
    return Util::Payload_refusal{Util::Payload_refusal_kind::served_package_not_json};
  }
}

Package_read download_package(const std::u16string& base, std::u16string_view name) {
  try {
    return package_reading([&]() -> Package_read {
      std::vector<Package_entry_t> entries;
      if (read_package_entries(Updater::download_body(base + std::u16string(name) + u".json"), entries) ||
          read_package_entries(Updater::download_body(base + std::u16string(name) + u".xml"), entries)) {
        return entries;
      }
      return empty_package();
    });
  } catch (const Updater::File_provider_exception& error) {
    return Reasons::download_failure_outcome(error);
  }
}

}  // namespace

Util::Step_or<std::vector<Package_entry_t>> read_served_package(const Util::Byte_vector& body) {
  return package_reading([&]() -> Package_read {
    std::vector<Package_entry_t> entries;
    if (read_package_entries(body, entries)) return entries;
    return empty_package();
  });
}

Util::Outcome handle_we(std::u16string_view payload) {
  SQLite::Library_scope sqlite;
  // "delete" is a known word without an effect; it fails like every other payload but "new".
  if (!Util::consume_segment(payload, u"new")) return Util::unknown_command();
  return import_from_link(payload);
}

Util::Outcome handle_we_import(std::u16string_view payload) {
  // The name goes into the server URL unescaped; anything that could reach another resource
  // (or another host) is refused before any request.
  if (Util::Step usable = check_package_name(payload); usable.stopped()) return usable.outcome();
  try {
    // The package is read element by element; the entries are written only once the whole body
    // has parsed.
    std::unique_ptr<Expansion_storage::Expansion_storage_db> store = open_word_expansion_store();
    Package_read downloaded = download_package(word_expansion_base_url(), payload);
    SQLite::restart_lock_deadline();  // the download's time is no time spent waiting for locks
    if (downloaded.stopped()) return downloaded.outcome();
    return write_outcome(write_confirmed_package(*downloaded, *store), *store);
  } catch (const std::invalid_argument&) {
    return store_not_opened();
  }
}

}  // namespace Word_expansions
