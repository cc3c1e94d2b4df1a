// The performance ring and its dump in the Trace Event Format.
#include <gtest/gtest.h>

#include <regex>

#include "platform/platform.h"
#include "support/temp_dir.h"
#include "trace/perf.h"
#include "trace/trace.h"

namespace {

// Each test resets the process-wide performance ring to a fixed tick rate, records hand-picked
// tick values, and compares the dumped text with event strings built from this process's own name
// and ids. Reading the dump means writing it to a temporary file and loading it back. Because the
// ring outlives a test, the fixture resets it before each one and puts the machine's real counter
// frequency back afterwards.
std::string dump_text() {
  Test_support::Temp_dir dir;
  auto path = dir / "dump.log";
  {
    // The inner scope destroys the stream before the file is read back.
    Trace::Trace_stream_impl stream(Test_support::u16(path));
    Trace::dump_perf_log(stream);
  }
  return Test_support::read_file(path);
}

std::string common_fields() {
  std::string exe = Platform::module_file_name_ansi();
  // With no separator in the path, npos + 1 wraps to 0 and the whole name is kept.
  exe = exe.substr(exe.find_last_of("\\/") + 1);
  return "\"cat\": \"" + exe + "\", \"pid\": " + std::to_string(Platform::process_id()) +
         ", \"tid\": " + std::to_string(Platform::thread_id());
}

std::string end_event(unsigned long long ts) {
  return "{" + common_fields() + ", \"ph\": \"i\", \"name\": \"END OF LOG\", \"s\" : \"g\", \"ts\": " + std::to_string(ts) + "}";
}

class PerfLog : public ::testing::Test {
 protected:
  // Ten million ticks per second make ten ticks a microsecond, hence the divisions by 10 in the
  // expected values.
  void SetUp() override { Trace::reset_perf_log_for_test(10000000); }
  void TearDown() override { Trace::reset_perf_log_for_test(Platform::performance_frequency()); }
};

TEST_F(PerfLog, EmptyDumpHoldsOnlyTheEndEvent) {
  EXPECT_EQ(dump_text(), "Dumping Perf-Log\r\n[" + end_event(1) + "]\r\n");
}

TEST_F(PerfLog, ConvertsTicksToMicroseconds) {
  // The duration is converted from the tick difference: 999 / 10 = 99, whereas subtracting the
  // converted times would give 1334 - 1234 = 100. The end event comes at 1334 + 1 = 1335.
  Trace::record_perf(u"op", 12345, 12345 + 999);
  std::string event = "{" + common_fields() + ", \"name\": \"op\", \"ph\": \"X\", \"ts\": 1234, \"dur\": 99},";
  EXPECT_EQ(dump_text(), "Dumping Perf-Log\r\n[" + event + end_event((12345 + 999) / 10 + 1) + "]\r\n");
}

TEST_F(PerfLog, RingKeepsTheLastHundredInSlotOrder) {
  for (int i = 1; i <= 105; ++i) Trace::record_perf(u"r" + std::u16string(1, u'0' + i % 10), i * 10, i * 10 + 10);
  std::string text = dump_text();
  // The end event puts "ph" before "name", so this pattern does not count it.
  std::regex event("\"name\": \"(r\\d)\", \"ph\": \"X\", \"ts\": (\\d+)");
  std::vector<unsigned long long> starts;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), event); it != std::sregex_iterator(); ++it) {
    starts.push_back(std::stoull((*it)[2]));
  }
  ASSERT_EQ(starts.size(), 100u);
  // Slots 0 to 4 hold records 101 to 105; slot 5 still holds record 6.
  EXPECT_EQ(starts[0], 101u);
  EXPECT_EQ(starts[4], 105u);
  EXPECT_EQ(starts[5], 6u);
  EXPECT_NE(text.find(end_event(1060 / 10 + 1)), std::string::npos);
}

TEST_F(PerfLog, ShorterNameReplacesLongerOneCompletely) {
  // Filling the 100 slots makes the next record reuse one with a longer name. A leftover tail
  // would read "shorth-longer-name" and miss the closing quote searched for below.
  for (int i = 0; i < 100; ++i) Trace::record_perf(u"a-much-longer-name", 0, 0);
  Trace::record_perf(u"short", 0, 0);
  std::string text = dump_text();
  EXPECT_NE(text.find("\"name\": \"short\","), std::string::npos);
}

TEST_F(PerfLog, NamesAreCutAt256Units) {
  Trace::record_perf(std::u16string(300, u'n'), 0, 0);
  std::string text = dump_text();
  EXPECT_NE(text.find("\"name\": \"" + std::string(256, 'n') + "\","), std::string::npos);
}

TEST_F(PerfLog, SlowCounterDoesNotDivideByZero) {
  // At 1000 ticks a second, whole ticks per microsecond round down to 0; the expected text shows
  // the ticks then passing through unscaled.
  Trace::reset_perf_log_for_test(1000);
  Trace::record_perf(u"slow", 5, 9);
  EXPECT_NE(dump_text().find("\"ts\": 5, \"dur\": 4}"), std::string::npos);
}

}  // namespace
