// The package reader and the import of a parsed package into an expansion store.
#include "word_expansions/package_reader.h"

#include <chrono>
#include <cmath>
#include <exception>

#include "trace/trace.h"
#include "util/encodings.h"

namespace Word_expansions {

namespace {

using nlohmann::json;

// Turns the JSON of a word-expansion package into entries and writes them to a store. read_package
// reads a parsed document entry by entry, and read_link_package puts base64 decoding and JSON
// parsing in front of it. write_package then stores the list in one transaction, filling in a
// shortcut where an entry has none. Reading ends before writing begins, so a malformed entry is
// found while the store is still untouched. Generated shortcuts draw on this process-wide counter,
// which is not reset between packages.
std::uint32_t generated_shortcut_counter = 0;

std::int64_t calendar_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::u16string wide(const std::string& utf8) { return Util::utf8_to_utf16(utf8); }

// The low eight bits of the integer part; booleans are 0 and 1. Anything else raises the
// library's type error.
std::uint8_t to_byte(const json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_unsigned()) return static_cast<std::uint8_t>(value.get<std::uint64_t>());
  // The cast wraps modulo 256: -1 becomes 255 here, as 300 becomes 44 in the unsigned branch.
  if (value.is_number_integer()) return static_cast<std::uint8_t>(value.get<std::int64_t>());
  // Casting a double outside the byte's range is undefined behaviour, so the value is first
  // reduced to between -255 and 255 and a negative remainder is moved up: 300.7 gives 44, and -1.5
  // gives -1, then 255.
  double remainder = std::fmod(std::trunc(value.get<double>()), 256.0);
  return static_cast<std::uint8_t>(remainder < 0 ? remainder + 256.0 : remainder);
}

Util::Byte_vector read_byte_array(const json& value) {
  // get_ref raises the library's type error when the value is not an array, so a string or null
  // makes the entry malformed.
  const auto& elements = value.get_ref<const json::array_t&>();
  Util::Byte_vector bytes;
  bytes.reserve(elements.size());
  for (const json& element : elements) bytes.push_back(to_byte(element));
  return bytes;
}

// Compares whole JSON values, so an unknown word, or a value that is no string, ends as
// auto_expansion instead of raising an error.
Expansion_storage::Expansion_type read_type(const json& value) {
  if (value == json("key")) return Expansion_storage::Expansion_type::on_key;
  if (value == json("delimiter")) return Expansion_storage::Expansion_type::word_match;
  return Expansion_storage::Expansion_type::auto_expansion;
}

}  // namespace

const char* package_type_word(Expansion_storage::Expansion_type type) {
  switch (type) {
    case Expansion_storage::Expansion_type::on_key:
      return "key";
    case Expansion_storage::Expansion_type::word_match:
      return "delimiter";
    case Expansion_storage::Expansion_type::auto_expansion:
      break;
  }
  return "auto";
}

namespace {

bool write_entry(const Package_entry_t& entry, Expansion_storage::Expansion_modification_if& store) {
  // A result with id 0 counts as a failed write, on which write_package rolls back.
  return store.write_expansion(0, entry.name, entry.shortcut, entry.content, entry.type, entry.category).id != 0;
}

// A generated shortcut that no expansion has yet. The store's write lock is held, so no other
// process can take it before this import commits.
std::u16string unused_generated_shortcut(Expansion_storage::Expansion_modification_if& store) {
  // Each turn advances the counter, so a shortcut that is taken is followed by a different
  // candidate.
  while (true) {
    std::u16string shortcut = generate_shortcut(calendar_seconds_now());
    if (store.find_entry(shortcut.data(), shortcut.size()) == 0) return shortcut;
  }
}

}  // namespace

std::u16string generate_shortcut(std::int64_t calendar_seconds) {
  // With 1000 seconds and the counter at 7 the result is "<100007". Two calls within one second
  // differ by the counter alone.
  std::int64_t number = calendar_seconds * 100 + static_cast<std::int64_t>(generated_shortcut_counter);
  ++generated_shortcut_counter;
  return u"<" + wide(std::to_string(number));
}

Package_entry_t read_package_entry(const json& element) {
  Package_entry_t entry;
  std::string shorthand = element.value("shorthand", std::string());
  // A "shortcut" member that is present wins even when it is empty: "shorthand" is then ignored
  // and write_package generates one.
  entry.shortcut = wide(element.value("shortcut", shorthand));
  entry.content.text = wide(element.value("expansion", std::string()));
  if (element.contains("rtf")) entry.content.rtf = read_byte_array(element.at("rtf"));
  if (element.contains("html")) entry.content.html = read_byte_array(element.at("html"));
  entry.name = wide(element.value("name", std::string("?")));
  entry.category = wide(element.value("category", std::string("?")));
  entry.type = read_type(element.at("type"));
  return entry;
}

bool write_package(std::vector<Package_entry_t>& entries, Expansion_storage::Expansion_modification_if& store) {
  if (entries.empty() || !store.begin_transaction()) return false;
  try {
    for (Package_entry_t& entry : entries) {
      // The generated shortcut is put into the caller's entry, so the list shows afterwards what
      // was used.
      if (entry.shortcut.empty()) entry.shortcut = unused_generated_shortcut(store);
      if (!write_entry(entry, store)) {
        store.roll_back_transaction();
        return false;
      }
    }
  } catch (const std::exception& error) {
    // Once the transaction has begun, an exception must not leave this function without a
    // rollback, or the store would stay in the open transaction.
    Trace::error("write_package", error.what());
    store.roll_back_transaction();
    return false;
  }
  return store.end_transaction();
}

bool read_package(const json& document, std::vector<Package_entry_t>& entries, size_t* malformed_number) {
  entries.clear();
  try {
    if (document.is_array()) {
      entries.reserve(document.size());
      for (const json& element : document) entries.push_back(read_package_entry(element));
    } else {
      entries.push_back(read_package_entry(document));
    }
  } catch (const std::exception& error) {
    Trace::error("import_package", "entry ", entries.size() + 1,
                 " of the package is malformed, nothing written: ", error.what());
    // An entry is appended only after it was read, so the size plus one is the number of the
    // failing one: with two entries read, it is 3. It has to be taken before the list is cleared.
    if (malformed_number) *malformed_number = entries.size() + 1;
    entries.clear();
    return false;
  }
  return true;
}

Util::Step_or<std::vector<Package_entry_t>> read_link_package(std::u16string_view encoded_package) {
  json document;
  try {
    std::string base64 = Util::utf16_to_ansi(encoded_package);
    Util::Byte_vector bytes = Util::base64_decode(reinterpret_cast<const std::uint8_t*>(base64.data()), base64.size());
    document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const std::exception& error) {
    return Util::damaged_content(error);
  }
  std::vector<Package_entry_t> entries;
  size_t malformed = 0;
  // An empty array passes here with no entries and is refused below as no_expansions. An empty
  // object is read as a single entry, lacks "type" and is refused as damaged entry 1.
  if (!read_package(document, entries, &malformed)) {
    return Util::Payload_refusal{Util::Payload_refusal_kind::entry_damaged, malformed};
  }
  // Nothing to write is no fault of the store: the link says what it lacks.
  if (entries.empty()) return Util::Payload_refusal{Util::Payload_refusal_kind::no_expansions};
  return entries;
}

bool import_package(const json& document, Expansion_storage::Expansion_modification_if& store) {
  std::vector<Package_entry_t> entries;
  return read_package(document, entries) && write_package(entries, store);
}

}  // namespace Word_expansions
