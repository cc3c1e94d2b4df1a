// The download bounds and their watch (see transfer_watch.h).
#include "download/transfer_watch.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace Updater {

namespace {

using std::chrono::milliseconds;

// Arrivals closer together than this share one sample, so a fast download keeps few of them.
constexpr milliseconds sample_spacing(100);

// Whole seconds print as seconds, anything else stays exact: 30000 gives "30 s", 1500 gives "1500
// ms".
std::string duration_text(milliseconds duration) {
  auto ms = duration.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

void lower(std::uint64_t& limit, std::uint64_t value) { limit = std::min(limit, value); }
void lower(milliseconds& limit, std::uint64_t value) {
  // Capped at 2^30 ms (about 12 days) before the cast, since a huge value could turn negative in
  // the signed type and win the minimum.
  limit = std::min(limit, milliseconds(static_cast<milliseconds::rep>(std::min<std::uint64_t>(value, 1u << 30))));
}

}  // namespace

Download_limits effective_limits(const Download_limits& limits) {
  Download_limits result = limits;
  const char* hook = std::getenv("WRENQUILL_TEST_DOWNLOAD_LIMITS");
  if (!hook) return result;
  std::string_view rest(hook);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view pair = rest.substr(0, comma);
    // Advanced before the pair is examined, so the `continue`s below cannot loop forever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = pair.substr(0, equals), text = pair.substr(equals + 1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number in range: in "bytes=1000,stall_ms=5s" the first pair applies
    // and the second is ignored.
    if (error != std::errc() || end != text.data() + text.size()) continue;
    if (key == "bytes") lower(result.max_body_bytes, value);
    if (key == "whole_ms") lower(result.whole_download, value);
    if (key == "stall_ms") lower(result.stall_window, value);
  }
  return result;
}

// The zero-byte sample at the start makes a silent server stall after one window, and samples_ is
// never left empty.
Transfer_watch::Transfer_watch(const Download_limits& limits, Watch_clock::time_point start)
    : limits_(limits), start_(start), samples_{{start, 0}} {}

Transfer_state Transfer_watch::add(std::uint64_t bytes, Watch_clock::time_point now) {
  // Refused bytes are not counted, so received_ never passes the limit and room() cannot wrap
  // around.
  if (bytes > room()) return Transfer_state::too_large;
  received_ += bytes;
  // Replaces the latest sample when the one before it is under 100 ms old: after samples at 0, 60
  // and 120 ms, an arrival at 130 ms replaces the one at 120.
  if (samples_.size() >= 2 && now - samples_[samples_.size() - 2].time < sample_spacing) samples_.pop_back();
  samples_.push_back({now, received_});
  // Checked with the new bytes counted, so a late but large enough arrival still averts a stall.
  return check(now);
}

Transfer_state Transfer_watch::check(Watch_clock::time_point now) {
  if (now - start_ >= limits_.whole_download) return Transfer_state::too_long;
  if (now >= stall_moment()) return Transfer_state::stalled;
  // Only the last arrival before the current window still counts.
  while (samples_.size() >= 2 && samples_[1].time <= now - limits_.stall_window) samples_.pop_front();
  return Transfer_state::going;
}

// The first moment at which the window behind it holds too few bytes, if nothing more arrives:
// one window after the earliest arrival that the bytes received since then cannot outweigh.
Watch_clock::time_point Transfer_watch::stall_moment() const {
  // With a minimum of 1024, 500 bytes at 10 s and 600 more at 20 s outweigh the start (1100) but
  // not the 10 s sample (600), so a 30 s window ends at 40 s.
  for (const Sample& sample : samples_) {
    if (received_ - sample.received < limits_.stall_min_bytes) return sample.time + limits_.stall_window;
  }
  // Reached only with a minimum of 0, because the last sample already holds all of received_.
  return samples_.back().time + limits_.stall_window;
}

milliseconds Transfer_watch::time_left(Watch_clock::time_point now) const {
  auto bound = std::min(start_ + limits_.whole_download, stall_moment());
  // Rounded up, so that a wait of this length does not end just before the bound.
  return bound <= now ? milliseconds(0) : std::chrono::ceil<milliseconds>(bound - now);
}

std::string Transfer_watch::describe(Transfer_state state, const char* what) const {
  switch (state) {
    case Transfer_state::too_large:
      return std::string(what) + " too large: more than " + std::to_string(limits_.max_body_bytes) + " bytes";
    case Transfer_state::stalled:
      return "Download stalled: less than " + std::to_string(limits_.stall_min_bytes) + " bytes in " +
             duration_text(limits_.stall_window);
    case Transfer_state::too_long:
      return "Download took longer than " + duration_text(limits_.whole_download);
    case Transfer_state::going:
      break;
  }
  return {};
}

}  // namespace Updater
