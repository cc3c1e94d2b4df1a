// The key/value store: named settings kept as opaque bytes in one SQLite file ("kv_store.db"),
// shared with the main application. The writer chooses the encoding of each value; the store only
// keeps the bytes. A file that does not exist yet is created with the settings of the older
// "snippets.db" (in the working directory, when it exists there) copied in, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/status.h"

namespace Settings {

// Receives a value read from the store; the bytes are valid only during the call.
class KV_value_receiver {
 public:
  virtual void on_value(const std::uint8_t* bytes, size_t count) = 0;

 protected:
  ~KV_value_receiver() = default;
};

struct KV_pair_t {
  std::u16string key;
  std::vector<std::uint8_t> value;
};

class KV_store_if {
 public:
  virtual ~KV_store_if() = default;
  // Inserts or replaces. An empty value (null pointer or count 0) is not stored; the old one stays.
  virtual void store_key_value_pair(std::u16string_view key, const std::uint8_t* bytes, size_t count) = 0;
  // Hands the value to the receiver; a missing key or a read error calls no receiver.
  virtual void get_key_value_pair(std::u16string_view key, KV_value_receiver& receiver) = 0;
  // Inserts or replaces all pairs in one write transaction; a pair with an empty value is skipped
  // (its old value stays). Success only when the commit succeeded; otherwise nothing was written and
  // the status tells why (also a file that could not be opened).
  virtual Util::Status store_key_value_pairs(const std::vector<KV_pair_t>& pairs) = 0;
};

// Opens (creating and migrating when missing) the store at the full path. Throws
// std::filesystem::filesystem_error only when the existence check itself fails.
std::unique_ptr<KV_store_if> create_kv_store(const std::u16string& path);

}  // namespace Settings
