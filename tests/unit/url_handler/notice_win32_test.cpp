// How long each kind of notice stays on Windows, and that the test hook can only shorten a reason's.
#include <gtest/gtest.h>

#include <optional>

#include "support/environment_variable.h"
#include "url_handler/notice.h"

namespace {

TEST(NoticeTime, ReasonsStayLongEnoughToBeReadAndTheHookOnlyShortensThem) {
  const struct {
    std::optional<std::string> hook;
    int success, information, failure;
  } cases[] = {
      {std::nullopt, 3000, 5000, 8000},
      {"100", 3000, 100, 100},        // never the success notice
      {"60000", 3000, 5000, 8000},    // never longer
      {"0", 3000, 5000, 8000},        // nonsense is ignored
      {"soon", 3000, 5000, 8000},
  };
  for (const auto& c : cases) {
    Test_support::Environment_variable hook("WRENQUILL_TEST_NOTICE_MS", c.hook);
    EXPECT_EQ(notice_milliseconds(Notice_kind::success), c.success);
    EXPECT_EQ(notice_milliseconds(Notice_kind::information), c.information);
    EXPECT_EQ(notice_milliseconds(Notice_kind::failure), c.failure);
  }
}

}  // namespace
