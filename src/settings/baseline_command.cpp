// The baseline command. All three settings are read and checked first and then written in one
// transaction: a bad field writes nothing, and applied means the values reached the file; values
// the store already holds change nothing.
#include "settings/baseline_command.h"

#include <exception>
#include <filesystem>
#include <vector>

#include "question/question.h"
#include "reasons/reasons.h"
#include "settings/kv_store.h"
#include "sql/statement.h"
#include "text_provider/text_provider.h"
#include "trace/trace.h"
#include "util/app_files.h"
#include "util/encodings.h"
#include "util/json_payload.h"
#include "util/path_segments.h"

namespace Settings {

namespace {

// The main application reads these as UTF-16LE without terminator and as a little-endian int32.
std::vector<std::uint8_t> utf16le_bytes(std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return bytes;
}

std::vector<std::uint8_t> int32le_bytes(std::int32_t value) {
  auto bits = static_cast<std::uint32_t>(value);
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits >> 16),
          static_cast<std::uint8_t>(bits >> 24)};
}

// Collects a value read from the store.
class Value_copy final : public KV_value_receiver {
 public:
  void on_value(const std::uint8_t* bytes, size_t count) override { value.assign(bytes, bytes + count); }
  std::vector<std::uint8_t> value;
};

std::u16string utf16le_text(const std::vector<std::uint8_t>& bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
  return text;
}

std::vector<std::uint8_t> stored_value(KV_store_if& store, std::u16string_view key) {
  Value_copy stored;
  store.get_key_value_pair(key, stored);
  return stored.value;
}

// A stored path that the link would make a different one.
struct Path_change {
  bool statistics;  // the statistics path; else the synchronisation path
  std::u16string old_path;
  std::u16string new_path;
};

// The stored paths the link would move elsewhere. A first configuration, the same path again, or
// an empty statistics path (which keeps the stored one) moves none.
std::vector<Path_change> moved_paths(KV_store_if& store, const std::vector<KV_pair_t>& values) {
  std::vector<Path_change> changes;
  for (const KV_pair_t& pair : values) {
    bool statistics = pair.key == u"baseline_client.statistics_path";
    if (pair.value.empty() || (!statistics && pair.key != u"baseline_client.sync_path")) continue;
    std::vector<std::uint8_t> stored = stored_value(store, pair.key);
    if (stored.empty() || stored == pair.value) continue;
    changes.push_back({statistics, utf16le_text(stored), utf16le_text(pair.value)});
  }
  return changes;
}

std::u16string change_line(const Path_change& change) {
  std::u16string old_path = Question::one_line_excerpt(change.old_path, 80);
  std::u16string new_path = Question::one_line_excerpt(change.new_path, 80);
  if (change.statistics)
    return Text_provider::translate({u"Statistics path: {old} → {new}", {{u"old", old_path}, {u"new", new_path}}});
  return Text_provider::translate({u"Synchronisation path: {old} → {new}", {{u"old", old_path}, {u"new", new_path}}});
}

// Where the statistics go matters to the user (a link from any page could send them to a share of
// its choosing), so moving a stored path is asked first; the safe answer keeps the stored paths.
bool confirm_moved_paths(const std::vector<Path_change>& changes) {
  if (changes.empty()) return true;
  std::u16string text = Text_provider::translate(u"This link changes where your statistics are sent.") + u"\n";
  for (const Path_change& change : changes) text += u"\n" + change_line(change);
  Question::Question_t question{Text_provider::translate(u"Change where your statistics go?"), text,
                                Text_provider::translate(u"&Replace"), Text_provider::translate(u"&Keep mine")};
  return Question::confirm("configure_baseline", question,
                           Util::decimal_text(changes.size()) + u" stored path(s) changed");
}

// Whether the store holds every value already (an empty value is not written, so it counts as held).
bool already_stored(KV_store_if& store, const std::vector<KV_pair_t>& values) {
  for (const KV_pair_t& pair : values) {
    if (pair.value.empty()) continue;
    Value_copy stored;
    store.get_key_value_pair(pair.key, stored);
    if (stored.value != pair.value) return false;
  }
  return true;
}

Util::Outcome configure(const std::u16string& store_path, std::u16string_view data) {
  Util::Step_or<Baseline_settings> read = read_baseline_settings(data);
  if (read.stopped()) return read.outcome();
  std::vector<KV_pair_t> values = baseline_store_values(*read);
  std::unique_ptr<KV_store_if> kv_store = create_kv_store(store_path);
  if (already_stored(*kv_store, values))
    return Util::Outcome::nothing_to_change(u"These settings are already in place.");
  if (!confirm_moved_paths(moved_paths(*kv_store, values))) return Util::Outcome::kept();
  Util::Status stored = kv_store->store_key_value_pairs(values);
  if (stored) return Util::Outcome::applied();
  return Reasons::failure_outcome(stored, store_path);
}

}  // namespace

std::vector<KV_pair_t> baseline_store_values(const Baseline_settings& settings) {
  return {
      {u"baseline_client.sync_path", utf16le_bytes(settings.sync_path)},
      {u"baseline_client.frequency", int32le_bytes(settings.frequency)},
      {u"baseline_client.statistics_path", utf16le_bytes(settings.statistics_path)},
  };
}

Util::Outcome configure_baseline_at(const std::u16string& store_path, std::u16string_view data) {
  try {
    return configure(store_path, data);
  } catch (const std::filesystem::filesystem_error& error) {
    Trace::error("configure_baseline", "cannot configure: ", error.what());
    return Reasons::failure_outcome(Util::Storage_fault{Util::Storage_fault_kind::other, store_path});
  } catch (const std::exception& error) {
    Trace::error("configure_baseline", "cannot configure: ", error.what());
    return Util::damaged_payload(error);
  }
}

Util::Outcome configure_baseline(std::u16string_view data) {
  return configure_baseline_at(Util::application_file(Util::App_files::kv_store_db), data);
}

Util::Outcome handle_baseline(std::u16string_view payload) {
  Trace::debug("handle_baseline", "parameters", payload);
  if (!Util::consume_segment(payload, u"configure")) return Util::unknown_command();
  return configure_baseline(payload);
}

}  // namespace Settings
