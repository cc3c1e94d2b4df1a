// The performance ring and its dump in the Trace Event Format (complete events in microseconds).
#include "trace/perf.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "trace/trace.h"

namespace Trace {

namespace {

// Keeps the timings of the latest operations in a static ring and writes them out as a JSON trace.
// A Perf_scope reads the counter at both ends of its life and passes the pair to record_perf,
// which claims a slot through an atomic counter and overwrites what was there. dump_perf_log turns
// the stored ticks into microseconds with the counter's frequency. Time_scope stays outside the
// ring: it measures milliseconds and writes its line straight to the log.
constexpr size_t slot_count = 100;
constexpr size_t name_units = 256;

struct Perf_record {
  char16_t name[name_units];
  std::int64_t start;
  std::int64_t end;
};

Perf_record records[slot_count];  // zero-filled before start-up
std::atomic<std::uint32_t> record_count{0};
std::int64_t counter_frequency = Platform::performance_frequency();

std::string executable_file_name() {
  std::string path = Platform::module_file_name_ansi();
  // Windows paths may use either separator, so both are searched there. A path without one is
  // already the bare name.
  size_t separator = path.find_last_of(Platform::path_separator == u'\\' ? "\\/" : "/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace

void record_perf(std::u16string_view name, std::int64_t start, std::int64_t end) {
  // The count keeps growing and the remainder picks the slot: the 101st record sees 100 and
  // replaces slot 0.
  std::uint32_t index = record_count.fetch_add(1) % slot_count;
  Perf_record& record = records[index];
  size_t length = std::min(name.size(), name_units);
  std::memcpy(record.name, name.data(), length * sizeof(char16_t));
  // Clears what a longer earlier name left behind. A name of 256 units or more fills the array
  // with no terminator, so readers must stop at name_units.
  std::fill(record.name + length, record.name + name_units, u'\0');
  record.start = start;
  record.end = end;
}

void reset_perf_log_for_test(std::int64_t frequency) {
  std::memset(records, 0, sizeof records);
  record_count = 0;
  counter_frequency = frequency;
}

// Only a view of the name is kept, so its characters must outlive the scope.
Perf_scope::Perf_scope(std::u16string_view name) : name_(name), start_(Platform::performance_counter()) {}

Perf_scope::~Perf_scope() { record_perf(name_, start_, Platform::performance_counter()); }

Time_scope::Time_scope(std::u16string_view name) : name_(name), start_ms_(Platform::tick_count_ms()) {}

Time_scope::~Time_scope() {
  // Taken before log() waits for the lock, so that wait is not counted.
  unsigned long long elapsed = Platform::tick_count_ms() - start_ms_;
  log() << u"TME\t[" << name_ << "] " << elapsed << " ms\n";
}

void dump_perf_log(Trace_stream& out) {
  out << "Dumping Perf-Log\n";
  std::uint32_t count = std::min<std::uint32_t>(record_count.load(), slot_count);
  std::string common = "\"cat\": \"" + executable_file_name() + "\", \"pid\": " +
                       std::to_string(Platform::process_id()) + ", \"tid\": " + std::to_string(Platform::thread_id());
  // Counters slower than 1 MHz would make this 0; count them as one tick per microsecond rather
  // than divide by zero.
  unsigned long long ticks_per_us = std::max<unsigned long long>(static_cast<unsigned long long>(counter_frequency) / 1000000ULL, 1);
  unsigned long long last_end = 0;
  out << "[";
  for (std::uint32_t i = 0; i < count; ++i) {
    const Perf_record& record = records[i];
    size_t length = std::find(record.name, record.name + name_units, u'\0') - record.name;
    auto start = static_cast<unsigned long long>(record.start);
    auto end = static_cast<unsigned long long>(record.end);
    // At 10 MHz there are 10 ticks per microsecond: start 50000 and end 50250 give ts 5000 and dur
    // 25. The comma can follow every record because the closing event always comes after them.
    out << "{" << common << ", \"name\": \"" << std::u16string_view(record.name, length) << "\", \"ph\": \"X\", \"ts\": "
        << start / ticks_per_us << ", \"dur\": " << (end - start) / ticks_per_us << "}" << ",";
    // Once the ring has wrapped, the last slot need not hold the latest end, hence the maximum.
    last_end = std::max(last_end, end);
  }
  out << "{" << common << ", \"ph\": \"i\", \"name\": \"END OF LOG\", \"s\" : \"g\", \"ts\": " << last_end / ticks_per_us + 1
      << "}" << "]\n";
}

}  // namespace Trace
