// debug/terminate: the system's taskkill ends the main application's process by its id, started
// without a console window of its own (this program has no console, so one would flash up).
#include "debug/debug_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/process_runner.h"

namespace Debug {

namespace {

// Swaps the installed process runner for one that records launches as text instead of making them,
// sends the terminate command through handle_debug and compares the record; the recorders capture
// nothing, so they reach the test's vector through this pointer.
std::vector<std::string>* terminate_calls = nullptr;

// Narrows unit by unit, which is right only for ASCII text.
std::string terminate_ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

Platform::Process_exit record_terminate(const char* how, const std::u16string& program, const std::u16string& line) {
  // The parentheses make a std::string first; how + " " would add two pointers and not compile.
  terminate_calls->push_back(how + (" " + terminate_ascii(program)) + "|" + terminate_ascii(line));
  return {.started = true, .exit_code = 0};
}

TEST(DebugTerminate, RunsTaskkillWithoutAConsoleWindow) {
  std::u16string system = Platform::system_directory();
  if (system.empty()) GTEST_SKIP() << "this platform has no taskkill";
  std::vector<std::string> calls;
  terminate_calls = &calls;
  Util::Process_runner runner;
  runner.main_application_process_id = []() -> std::uint32_t { return 4711; };
  runner.run_and_wait = [](const std::u16string& program, const std::u16string& line) {
    return record_terminate("window", program, line);
  };
  runner.run_hidden_and_wait = [](const std::u16string& program, const std::u16string& line) {
    return record_terminate("hidden", program, line);
  };
  Util::Process_runner previous = Util::set_process_runner(runner);
  Util::Outcome outcome = handle_debug(u"terminate");
  // The earlier runner goes back before the checks, and the pointer is cleared because calls is
  // local to this test.
  Util::set_process_runner(previous);
  terminate_calls = nullptr;

  EXPECT_TRUE(outcome.is_applied());
  std::string taskkill = terminate_ascii(system) + "\\taskkill.exe";
  // Comparing the whole vector also pins the number of launches: a second one, or a "window"
  // entry, fails.
  EXPECT_EQ(calls, std::vector<std::string>{"hidden " + taskkill + "|\"" + taskkill + "\" /F /PID 4711"});
}

}  // namespace

}  // namespace Debug
