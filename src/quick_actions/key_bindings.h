// Key chords and the store of their bindings to quick actions. A chord text such as "ctrl+shift+k"
// becomes a 32-bit key value: the hot-key control value (virtual-key code in the low byte, shift,
// ctrl and alt flags in the high byte) in bits 0-15, and in bits 16-31 a 1 unless the chord names
// the "wq" prefix key. Shortcut_database keeps one binding per key value in "quick_act.db", shared
// with the main application, which reads it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sql/statement.h"
#include "util/status.h"

namespace Quick_actions {

struct Key_chord {
  static constexpr std::uint32_t invalid_code = 0xFFFF;

  std::uint32_t value = invalid_code;

  std::uint32_t code() const { return value & 0xFFFF; }
  bool unprefixed() const { return (value >> 16) != 0; }
  bool is_valid() const { return code() != invalid_code; }
};

// Key names are looked up exactly ("Ctrl" is no modifier); a one-character key is its upper-case
// character code; an unknown longer name adds nothing. The codes of all keys are ORed together.
// Only the empty text is invalid.
Key_chord parse_key_chord(std::u16string_view text);

// The chord as a user reads it: "wq+" when it needs the prefix key, then "ctrl+", "shift+", "alt+",
// then the key's name ("f5", "space") or its character in lower case.
std::u16string key_chord_text(Key_chord key);

class Shortcut_database {
 public:
  // Opens (creating when missing) the file at the full path and prepares the statements; a file
  // that cannot serve (not there, damaged, another layout) is the cause of the failure.
  static Util::Status_or<std::unique_ptr<Shortcut_database>> open(std::u16string path);
  // Attaches the file at the full path to another store's connection instead, so that bindings are
  // written in that connection's transactions together with the other store's changes. Call it
  // outside a transaction; the file is detached when the store is destroyed, which must happen
  // after the transaction has ended. Fails like open, and without a connection to attach to.
  static Util::Status_or<std::unique_ptr<Shortcut_database>> attach(sqlite3* attach_to, std::u16string path);
  Shortcut_database(const Shortcut_database&) = delete;
  Shortcut_database& operator=(const Shortcut_database&) = delete;
  ~Shortcut_database();

  // Binds the key to the action, replacing any binding of the same key. Writes nothing (and fails
  // without a cause) when ident or name is empty. Success when the binding was written.
  Util::Status store(Key_chord key, std::u16string_view ident, std::u16string_view name);

 private:
  explicit Shortcut_database(std::u16string path) : path_(std::move(path)) {}
  Util::Status prepare_statements(sqlite3* db, std::u16string_view schema);
  // The cause of the last failure on db, naming this store's file.
  Util::Storage_fault fault_of(sqlite3* db) const;
  void release();

  std::u16string path_;
  SQLite::Connection connection_;  // empty when attached to another connection
  sqlite3* attached_to_ = nullptr;
  SQLite::Statement select_all_;
  SQLite::Statement insert_;
  SQLite::Statement delete_by_key_;
  SQLite::Statement delete_by_ident_;
};

}  // namespace Quick_actions
