// The harness's own judgement of a Windows run that Wine ended before the program ran: only such a
// run is started again, so a program that ran and failed must never be taken for one.
#include <string>

#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

using E2e::wine_start_failure;

struct Wine_start_case {
  const char* what;
  int exit_code;
  std::string output;
  std::string cause;  // empty: the program ran (or may have), no restart
};

TEST(Wine_start_failure, TellsARunWineNeverStartedFromOneThatRan) {
  const std::string dll_failed = "err:module:LdrInitializeThunk \"user32.dll\" failed to initialize, aborting";
  const std::string not_mapped =
      "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018";
  const std::string loaded = "trace:loaddll:build_module Loaded L\"C:\\\\windows\\\\system32\\\\kernel32.dll\" : builtin";
  const Wine_start_case cases[] = {
      {"a DLL that did not initialise", 0xC0000142 & 0xFF, dll_failed + "\n", dll_failed},
      {"a DLL status without Wine's line", 0xC0000142 & 0xFF, "", ""},
      {"the shared page not mapped, nothing loaded", 1, not_mapped + "\n", not_mapped},
      {"the same line after DLLs were loaded (a later process)", 1, loaded + "\n" + not_mapped + "\n", ""},
      {"the shared page line with another status", 2, not_mapped + "\n", ""},
      {"the program's own failure", 1, loaded + "\n", ""},
      {"a run that succeeded", 0, loaded + "\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wine_start_failure(c.exit_code, c.output), c.cause);
  }
}

}  // namespace
