// The payload rules of update and install: which folders may become part of the updater's address,
// that refused payloads end the command before anything is started, and which override of the
// update server's address is taken.
#include "updater/update_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/environment_variable.h"
#include "util/app_files.h"

namespace Update_commands {

namespace {

// The first tests feed payloads and environment values straight to the rules and commands and
// check the outcome. The later ones replace the process runner with functions that write each call
// into a record and return prepared results, so no real updater is started. Those functions
// capture nothing and find their record through a file-level pointer, which must be set before the
// command runs. Each case puts the previous runner back before it checks the recorded calls and
// the result.
TEST(UpdateFolder, AcceptsOnlyPlainSegments) {
  // A dot segment is refused only when it is the whole segment: "a/../b" fails while "a..b"
  // passes. Empty segments are allowed, so "a//b", "1.2/" and a lone "/" pass. The percent sign is
  // refused outright, which keeps an encoded dot such as "%2e" from getting round the segment
  // rule.
  const std::pair<std::u16string, bool> cases[] = {
      {u"beta", true},       {u"1.2/", true}, {u"a/b/c", true}, {u"a//b", true},      {u"/", true},
      {u"Az09-_.~", true},   {u"..", false},  {u"../x", false}, {u"a/../b", false},   {u"a..b", true},
      {u"a\\b", false},      {u"a?b", false}, {u"a#b", false},  {u"a%2e", false},     {u"user@host", false},
      {u"./x", false},       {u"a/.", false}, {u"a:b", false},  {u"a\u0001b", false}, {u"a\u007fb", false},
      {u"caf\u00e9", false}, {u"a+b", false},
  };
  for (const auto& [payload, safe] : cases) {
    EXPECT_EQ(is_safe_update_folder(payload), safe) << std::string(payload.begin(), payload.end());
  }
}

TEST(UpdateCommands, EmptyPayloadChangesNothingAndRefusedPayloadsFail) {
  EXPECT_EQ(handle_update(u"").kind(), Util::Outcome::Kind::nothing_to_change);
  EXPECT_EQ(handle_install(u"").kind(), Util::Outcome::Kind::nothing_to_change);
  // The value goes unquoted into the updater's command line, as in "-install 2", where white space
  // would split it into further arguments and a quote would change how the rest is read.
  for (const char16_t* payload : {u"a b", u"a\tb", u"a\rb", u"a\nb", u"a\"b", u"\""}) {
    EXPECT_EQ(handle_update(payload).english(), u"The link names an update that cannot be used.");
    EXPECT_TRUE(handle_install(payload).is_failed());
  }
  // These have no white space or quotes, so it is the folder rule inside the update command that
  // refuses them.
  for (const char16_t* payload : {u"../x", u"a?b", u"a%20b"}) EXPECT_TRUE(handle_update(payload).is_failed());
  // An install value that is an option or a path never reaches the updater.
  for (const char16_t* payload :
       {u"-kill_target", u"-", u"/x", u"\\\\host\\share\\setup.exe", u"a\\b", u"file:///c:/x.exe", u"C:x", u"a:"}) {
    EXPECT_EQ(handle_install(payload).english(),
              u"The link asks to install something that is refused: a program path, an address or an option.");
  }
}

TEST(UpdateBaseUrl, OverrideIsUsedOnlyWhenItIsAnHttpsAddressEndingInUpdate) {
  std::u16string built_in;
  {
    // The variable is unset while the built-in address is read, so a value set on the machine
    // running the test cannot be mistaken for it.
    Test_support::Environment_variable unset("WRENQUILL_UPDATE_BASE_URL", std::nullopt);
    built_in = update_base_url();
  }
  struct Case {
    std::string value;
    bool used;
  };
  const Case cases[] = {
      {"https://mirror.example/update/", true},
      {"https://mirror.example:8443/a/b/update/", true},
      {"", false},
      {"http://mirror.example/update/", false},
      {"https://mirror.example/update", false},
      {"https://mirror.example/updates/", false},
      {"https://mirror.example/update/x", false},
      {"https:///update/", false},
      {"https://mirror example/update/", false},
      {"https://mirror.example/\"/update/", false},
      {"https://mirror.example/\tx/update/", false},
      {"https://b\xC3\xBC"
       "cher.example/update/",
       false},
  };
  for (const Case& c : cases) {
    Test_support::Environment_variable variable("WRENQUILL_UPDATE_BASE_URL", c.value);
    // Widening byte by byte is correct here because the accepted values are pure ASCII.
    std::u16string expected = c.used ? std::u16string(c.value.begin(), c.value.end()) : built_in;
    EXPECT_EQ(update_base_url(), expected) << c.value;
  }
}

// The updater's start through the platform interface: an updater whose manifest asks for
// administrator rights is started again through the consent prompt with the same arguments; any
// other failure, and any start as the user, is left as it is. (The consent prompt itself cannot be
// shown under Wine, which starts such programs without one.)
struct Runner_record {
  // Calls in the order made, each as "kind program|arguments", so one comparison checks order,
  // program and arguments together.
  std::vector<std::string> calls;
  Platform::Process_exit as_user;
  Platform::Process_exit elevated;
};
// Points at a local of the running case, so it is valid only while that case runs.
Runner_record* runner_record = nullptr;

// Cuts each code unit to one char, which is exact for ASCII only.
std::string ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

TEST(UpdaterStart, ElevatesOnlyWhenTheUpdaterAsksForAdministratorRights) {
  using Exit = Platform::Process_exit;
  struct Case {
    const char* what;
    Exit as_user;
    Exit elevated;
    std::vector<std::string> calls;
    Exit result;
  };
  const std::string user_call = "user C:\\app\\wq_updater.exe|-install 2";
  const std::string elevated_call = "elevated C:\\app\\wq_updater.exe|-install 2";
  // The exit fields are started, exit code and needs-elevation. Only a failed start with the third
  // field set leads to a second call: {false, 0, true} is retried elevated and the elevated
  // result, such as {true, 7}, is returned, while {false, 0, false} is returned after one call.
  const Case cases[] = {
      {"started as the user", {true, 3}, {}, {user_call}, {true, 3}},
      {"not started for another cause", {false, 0, false}, {}, {user_call}, {false, 0, false}},
      {"asks for administrator rights, allowed", {false, 0, true}, {true, 7}, {user_call, elevated_call}, {true, 7}},
      {"asks for administrator rights, refused",
       {false, 0, true},
       {false, 0, true},
       {user_call, elevated_call},
       {false, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Runner_record record{{}, c.as_user, c.elevated};
    runner_record = &record;
    // The braces fill the runner by position: the start as the user first, the elevated start
    // second. Swapping them would still compile, but the recorded kinds would be wrong.
    Util::Process_runner previous = Util::set_process_runner(
        {[](const std::u16string& program, const std::u16string& line) {
           runner_record->calls.push_back("user " + ascii(program) + "|" + ascii(line));
           return runner_record->as_user;
         },
         [](const std::u16string& program, const std::u16string& arguments) {
           runner_record->calls.push_back("elevated " + ascii(program) + "|" + ascii(arguments));
           return runner_record->elevated;
         }});
    Platform::Process_exit exit = run_and_wait_elevating(u"C:\\app\\wq_updater.exe", u"-install 2");
    Util::set_process_runner(previous);
    EXPECT_EQ(record.calls, c.calls);
    EXPECT_EQ(exit.started, c.result.started);
    EXPECT_EQ(exit.exit_code, c.result.exit_code);
    EXPECT_EQ(exit.needs_elevation, c.result.needs_elevation);
  }
  runner_record = nullptr;
}

// The main application closed for an updater that then does not start is started again, and the
// reason says both; one that was not running, or did not close, is left alone. The elevated start
// gets exactly the options the start as the user got.
struct Machine {
  // Changes during a run: a successful close clears it and a successful start sets it again.
  bool main_running = true;
  bool main_closes = true;
  // Left at its default, this is a start that failed without asking for elevation.
  Platform::Process_exit as_user;
  Platform::Process_exit elevated;
  bool main_starts = true;
  std::vector<std::string> calls;
};
Machine* machine = nullptr;

// Builds a runner that acts on the simulated machine, so the command sees the consequences of its
// own calls, for example a process id of 0 after closing.
Util::Process_runner machine_runner() {
  Util::Process_runner runner;
  runner.run_and_wait = [](const std::u16string& program, const std::u16string& line) {
    machine->calls.push_back("user " + ascii(program) + "|" + ascii(line));
    return machine->as_user;
  };
  runner.run_elevated_and_wait = [](const std::u16string& program, const std::u16string& arguments) {
    machine->calls.push_back("elevated " + ascii(program) + "|" + ascii(arguments));
    return machine->elevated;
  };
  runner.start = [](const std::u16string& program, const std::u16string& line) {
    machine->calls.push_back("start " + ascii(program) + "|" + ascii(line));
    if (machine->main_starts) machine->main_running = true;
    return machine->main_starts;
  };
  // Zero means not running; 42 is merely a non-zero id.
  runner.main_application_process_id = []() -> std::uint32_t { return machine->main_running ? 42 : 0; };
  runner.close_main_application = [](std::uint32_t) {
    machine->calls.push_back("close");
    if (machine->main_closes) machine->main_running = false;
    // Reports success even when the application stays open, so a command can learn that it is
    // still running only by asking for the process id again.
    return true;
  };
  return runner;
}

// An updater file beside the test program, as the commands look for one before closing anything.
class Updater_beside_the_program : public testing::Test {
 protected:
  // The content is never executed, because the runner is replaced; the file only has to exist for
  // the command to go on.
  void SetUp() override { std::ofstream(updater_) << "stand-in"; }
  void TearDown() override { std::filesystem::remove(updater_); }
  std::filesystem::path updater_{Util::application_file(Util::App_files::updater)};
};

TEST_F(Updater_beside_the_program, StartsTheMainApplicationAgainWhenTheUpdaterDoesNotRun) {
  using Exit = Platform::Process_exit;
  const std::string main_app = ascii(Util::application_file(Util::App_files::main_application));
  // The command line repeats the program as its quoted first argument, so a path with spaces stays
  // one argument.
  const std::string restart = "start " + main_app + "|\"" + main_app + "\"";
  // Both ways of starting the updater are compared with this one string, so an elevated start that
  // lost the restart option would fail.
  const std::string options = "-restart \"" + main_app + "\" -install 2";
  const std::string user_call = "user " + ascii(Util::application_file(Util::App_files::updater)) + "|" + options;
  const std::string elevated_call =
      "elevated " + ascii(Util::application_file(Util::App_files::updater)) + "|" + options;
  struct Case {
    const char* what;
    Machine machine;
    std::vector<std::string> calls;
    std::u16string reason;  // empty: applied
  };
  const Exit refused{false, 0, true};
  // Fields not named keep the defaults of a machine whose application runs, closes and can start
  // again. A restart is expected only if the application was running, did close, and the updater
  // did not start. Closing is recorded even when nothing was running, and the reason then says
  // nothing about a restart.
  const Case cases[] = {
      {"updater runs", {.as_user = {true, 0}}, {"close", user_call}, u""},
      {"updater cannot start",
       {},
       {"close", user_call, restart},
       u"The updater wq_updater.exe could not be started; Wrenquill was started again."},
      {"elevation refused",
       {.as_user = refused, .elevated = refused},
       {"close", user_call, elevated_call, restart},
       u"The updater wq_updater.exe needs administrator rights, and they were not given: the updater was not "
       u"started; Wrenquill was started again."},
      {"main application cannot start again",
       {.main_starts = false},
       {"close", user_call, restart},
       u"The updater wq_updater.exe could not be started; Wrenquill could not be started again."},
      {"elevation refused, main application cannot start again",
       {.as_user = refused, .elevated = refused, .main_starts = false},
       {"close", user_call, elevated_call, restart},
       u"The updater wq_updater.exe needs administrator rights, and they were not given; Wrenquill could not be "
       u"started again."},
      {"main application was not running",
       {.main_running = false},
       {"close", user_call},
       u"The updater wq_updater.exe could not be started."},
      {"main application did not close",
       {.main_closes = false, .as_user = refused, .elevated = refused},
       {"close", user_call, elevated_call},
       u"The updater wq_updater.exe needs administrator rights, and they were not given."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases are const and the runner changes the state, so each run works on its own copy.
    Machine state = c.machine;
    machine = &state;
    Util::Process_runner previous = Util::set_process_runner(machine_runner());
    Util::Outcome outcome = handle_install(u"2");
    Util::set_process_runner(previous);
    EXPECT_EQ(state.calls, c.calls);
    if (c.reason.empty()) {
      EXPECT_TRUE(outcome.is_applied());
    } else {
      EXPECT_EQ(outcome.english(), c.reason);
    }
  }
  // The state it pointed to ended with the last loop pass.
  machine = nullptr;
}

}  // namespace

}  // namespace Update_commands
