// The bounds of one download and the watch that enforces them, shared by both download providers
// so that WinINet and libcurl give up on the same servers: a body larger than the download's size
// limit, a transfer that moves less than 1 KiB in 30 s, and a download (redirects included) that
// has not ended after its whole-download time. The providers report each bound that fell through
// their existing failure codes, after an ERR line that names it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace Updater {

using Watch_clock = std::chrono::steady_clock;

struct Download_limits {
  std::uint64_t max_body_bytes;              // after content decoding
  std::chrono::milliseconds whole_download;  // from the first request to the last byte
  std::chrono::milliseconds stall_window;    // a transfer must move stall_min_bytes in any such window
  std::uint64_t stall_min_bytes;
};

// Redirects followed per download, only to http or https and never from https to http.
inline constexpr int max_redirects = 5;

// A package into memory: 64 MiB (a 1,000,000-entry package is about 52 MB), 120 s.
inline constexpr Download_limits package_limits{64ull << 20, std::chrono::seconds(120), std::chrono::seconds(30), 1024};
// A file of an update onto disk: 1 GiB, 30 minutes (1 GiB needs about 600 KB/s).
inline constexpr Download_limits file_limits{1ull << 30, std::chrono::minutes(30), std::chrono::seconds(30), 1024};

// The limits in force: the given ones, tightened by the test hook WRENQUILL_TEST_DOWNLOAD_LIMITS
// ("bytes=N,whole_ms=N,stall_ms=N", any subset). The hook can only lower a limit, never raise it.
Download_limits effective_limits(const Download_limits& limits);

enum class Transfer_state { going, too_large, stalled, too_long };

class Transfer_watch {
 public:
  explicit Transfer_watch(const Download_limits& limits, Watch_clock::time_point start = Watch_clock::now());

  // Counts body bytes that arrived. too_large as soon as the body passes the size limit.
  Transfer_state add(std::uint64_t bytes, Watch_clock::time_point now = Watch_clock::now());
  // The time bounds: too_long past the whole-download time, stalled when the last stall window
  // moved less than the minimum.
  Transfer_state check(Watch_clock::time_point now = Watch_clock::now());
  // How long the download may wait for the next bytes before a time bound falls (0 when it has).
  std::chrono::milliseconds time_left(Watch_clock::time_point now = Watch_clock::now()) const;
  // Body bytes that may still arrive within the size limit.
  std::uint64_t room() const { return limits_.max_body_bytes - received_; }
  std::uint64_t received() const { return received_; }

  // The ERR message for a bound that fell, e.g. "Download stalled: less than 1024 bytes in 30 s".
  // `what` names the body for the size limit ("Package", "File").
  std::string describe(Transfer_state state, const char* what) const;

 private:
  struct Sample {
    Watch_clock::time_point time;
    std::uint64_t received;  // bytes received up to that time
  };
  Watch_clock::time_point stall_moment() const;

  Download_limits limits_;
  Watch_clock::time_point start_;
  std::uint64_t received_ = 0;
  std::deque<Sample> samples_;  // the arrivals of the last stall window, plus one before it
};

}  // namespace Updater
