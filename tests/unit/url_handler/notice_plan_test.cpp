// The notice's decisions: a failure that reaches the user while the shell holds notifications back,
// and how long a balloon stays.
#include "url_handler/notice_plan.h"

#include <gtest/gtest.h>

namespace Url_handler {

namespace {

TEST(NoticePlan, AFailureReachesTheUserWhileNotificationsAreHeldBack) {
  using enum Notice_kind;
  using enum Notification_state;
  const struct {
    Notice_kind kind;
    Notification_state state;
    Notice_form form;
  } cases[] = {
      {failure, shown, Notice_form::balloon},       {failure, held_back, Notice_form::window},
      {failure, unknown, Notice_form::balloon},     {success, held_back, Notice_form::none},
      {information, held_back, Notice_form::none},  {information, shown, Notice_form::balloon},
      {success, unknown, Notice_form::balloon},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(notice_form(c.kind, c.state), c.form) << static_cast<int>(c.kind) << " " << static_cast<int>(c.state);
  }
  // The test hook can pretend quiet hours, never that notifications are shown.
  EXPECT_EQ(pretended_notification_state(shown, "held_back"), held_back);
  EXPECT_EQ(pretended_notification_state(held_back, "shown"), held_back);
  EXPECT_EQ(pretended_notification_state(unknown, nullptr), unknown);
}

TEST(NoticePlan, BalloonsStayAsLongAsTheUserAsksAndTheHookOnlyShortensThem) {
  using enum Notice_kind;
  const struct {
    unsigned setting_seconds;
    const char* hook;
    int success, information, failure;
  } cases[] = {
      {0, nullptr, 3000, 5000, 8000},         {5, nullptr, 5000, 5000, 8000},
      {30, nullptr, 30000, 30000, 30000},     {100000, nullptr, 600000, 600000, 600000},
      {0, "100", 100, 100, 100},              // tests need not sleep out any balloon
      {30, "100", 100, 100, 100},             // the hook shortens even the user's setting
      {0, "60000", 3000, 5000, 8000},         // never longer
      {0, "0", 3000, 5000, 8000},             {0, "soon", 3000, 5000, 8000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting_seconds << " s, hook " << (c.hook ? c.hook : "none"));
    EXPECT_EQ(notice_milliseconds(success, c.setting_seconds, c.hook), c.success);
    EXPECT_EQ(notice_milliseconds(information, c.setting_seconds, c.hook), c.information);
    EXPECT_EQ(notice_milliseconds(failure, c.setting_seconds, c.hook), c.failure);
  }
}

}  // namespace

}  // namespace Url_handler
