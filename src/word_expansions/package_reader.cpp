// The package reader and the import of a parsed package into an expansion store.
#include "word_expansions/package_reader.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "util/encodings.h"

namespace {

using nlohmann::json;

std::uint32_t generated_shortcut_counter = 0;

std::int64_t calendar_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::u16string wide(const std::string& utf8) { return utf8_to_utf16(utf8); }

// The low eight bits of the integer part; booleans are 0 and 1. Anything else raises the
// library's type error.
std::uint8_t to_byte(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) return static_cast<std::uint8_t>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<std::uint8_t>(value.get<std::int64_t>());
  double remainder = std::fmod(std::trunc(value.get<double>()), 256.0);
  return static_cast<std::uint8_t>(remainder < 0 ? remainder + 256.0 : remainder);
}

Byte_vector read_byte_array(const json& value) {
  const auto& elements = value.get_ref<const json::array_t&>();
  Byte_vector bytes;
  bytes.reserve(elements.size());
  for (const json& element : elements) bytes.push_back(to_byte(element));
  return bytes;
}

Expansion_type read_type(const json& value) {
  if (value == json("key")) return Expansion_type::on_key;
  if (value == json("delimiter")) return Expansion_type::word_match;
  return Expansion_type::auto_expansion;
}

bool write_entry(const Package_entry_t& entry, Expansion_modification_if& store) {
  return store.write_expansion(0, entry.name, entry.shortcut, entry.content, entry.type, entry.category).id != 0;
}

// Ends the import's transaction on every path, so the entries written before an error are kept.
class Transaction_scope {
 public:
  explicit Transaction_scope(Expansion_modification_if& store) : store_(store) { store_.begin_transaction(); }
  Transaction_scope(const Transaction_scope&) = delete;
  Transaction_scope& operator=(const Transaction_scope&) = delete;
  ~Transaction_scope() { store_.end_transaction(); }

 private:
  Expansion_modification_if& store_;
};

}  // namespace

std::u16string generate_shortcut(std::int64_t calendar_seconds) {
  std::int64_t number = calendar_seconds * 100 + static_cast<std::int64_t>(generated_shortcut_counter);
  ++generated_shortcut_counter;
  return u"<" + wide(std::to_string(number));
}

Package_entry_t read_package_entry(const json& element) {
  Package_entry_t entry;
  std::string shorthand = element.value("shorthand", std::string());
  entry.shortcut = wide(element.value("shortcut", shorthand));
  if (entry.shortcut.empty()) entry.shortcut = generate_shortcut(calendar_seconds_now());
  entry.content.text = wide(element.value("expansion", std::string()));
  if (element.contains("rtf")) entry.content.rtf = read_byte_array(element.at("rtf"));
  if (element.contains("html")) entry.content.html = read_byte_array(element.at("html"));
  entry.name = wide(element.value("name", std::string("?")));
  entry.category = wide(element.value("category", std::string("?")));
  entry.type = read_type(element.at("type"));
  return entry;
}

bool import_package(const json& document, Expansion_modification_if& store) {
  Transaction_scope transaction(store);
  bool written = false;
  try {
    if (document.is_array()) {
      for (const json& element : document) written = write_entry(read_package_entry(element), store) || written;
    } else {
      written = write_entry(read_package_entry(document), store);
    }
  } catch (const std::exception&) {
    // A malformed entry or a failed write ends the import; the result is what was written so far.
  }
  return written;
}

bool import_entries(const std::vector<Package_entry_t>& entries, Expansion_modification_if& store) {
  Transaction_scope transaction(store);
  bool written = false;
  try {
    for (const Package_entry_t& entry : entries) written = write_entry(entry, store) || written;
  } catch (const std::exception&) {
    // As in import_package: a failed write ends the import with what was written so far.
  }
  return written;
}
