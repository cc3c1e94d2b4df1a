// Performance records: a scope timer that writes one TME line, and a scope record kept in a fixed
// ring of 100 slots that a closing log file writes out as a Trace Event Format array.
#pragma once

#include <cstdint>
#include <string_view>

namespace Trace {

class Trace_stream;

// Records [start, end] of its lifetime in the ring; allocates nothing and takes no lock.
class Perf_scope {
 public:
  explicit Perf_scope(std::u16string_view name);
  Perf_scope(const Perf_scope&) = delete;
  Perf_scope& operator=(const Perf_scope&) = delete;
  ~Perf_scope();

 private:
  std::u16string_view name_;
  std::int64_t start_;
};

// Writes "TME\t[name] <elapsed> ms" when it ends, whatever the log level.
class Time_scope {
 public:
  explicit Time_scope(std::u16string_view name);
  Time_scope(const Time_scope&) = delete;
  Time_scope& operator=(const Time_scope&) = delete;
  ~Time_scope();

 private:
  std::u16string_view name_;
  std::uint64_t start_ms_;
};

// Writes the ring as JSON into the given stream.
void dump_perf_log(Trace_stream& target);

// For tests: records one operation with explicit counter values, and resets the ring; the
// counter frequency can be replaced to check the conversion to microseconds.
void record_perf(std::u16string_view name, std::int64_t start, std::int64_t end);
void reset_perf_log_for_test(std::int64_t frequency);

}  // namespace Trace
