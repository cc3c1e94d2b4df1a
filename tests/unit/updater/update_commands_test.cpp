// The payload rules of update and install: which folders may become part of the updater's address,
// that refused payloads end the command before anything is started, and which override of the
// update server's address is taken.
#include "updater/update_commands.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/environment_variable.h"

namespace {

TEST(UpdateFolder, AcceptsOnlyPlainSegments) {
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
  EXPECT_EQ(handle_update(u"").kind(), Outcome::Kind::nothing_to_change);
  EXPECT_EQ(handle_install(u"").kind(), Outcome::Kind::nothing_to_change);
  for (const char16_t* payload : {u"a b", u"a\tb", u"a\rb", u"a\nb", u"a\"b", u"\""}) {
    EXPECT_EQ(handle_update(payload).english(), u"The link names an update that cannot be used.");
    EXPECT_TRUE(handle_install(payload).is_failed());
  }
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
    std::u16string expected = c.used ? std::u16string(c.value.begin(), c.value.end()) : built_in;
    EXPECT_EQ(update_base_url(), expected) << c.value;
  }
}

// The updater's start through the platform interface: an updater whose manifest asks for
// administrator rights is started again through the consent prompt with the same arguments; any
// other failure, and any start as the user, is left as it is. (The consent prompt itself cannot be
// shown under Wine, which starts such programs without one.)
struct Runner_record {
  std::vector<std::string> calls;
  Platform::Process_exit as_user;
  Platform::Process_exit elevated;
};
Runner_record* runner_record = nullptr;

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
    Process_runner previous =
        set_process_runner({[](const std::u16string& program, const std::u16string& line) {
                              runner_record->calls.push_back("user " + ascii(program) + "|" + ascii(line));
                              return runner_record->as_user;
                            },
                            [](const std::u16string& program, const std::u16string& arguments) {
                              runner_record->calls.push_back("elevated " + ascii(program) + "|" + ascii(arguments));
                              return runner_record->elevated;
                            }});
    Platform::Process_exit exit = run_and_wait_elevating(u"C:\\app\\wq_updater.exe", u"-install 2");
    set_process_runner(previous);
    EXPECT_EQ(record.calls, c.calls);
    EXPECT_EQ(exit.started, c.result.started);
    EXPECT_EQ(exit.exit_code, c.result.exit_code);
    EXPECT_EQ(exit.needs_elevation, c.result.needs_elevation);
  }
  runner_record = nullptr;
}

}  // namespace
