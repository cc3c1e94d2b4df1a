// Placement of the friendly-name dialog: centred on the monitor (measured from the screen origin)
// or on a parent window (measured from its corner), never closer than 10 pixels to the top left.
#include "settings/dialog_centring.h"

#include <gtest/gtest.h>

namespace Settings {

namespace {

TEST(DialogCentring, CentresAndKeepsTenPixelsFromTheTopLeft) {
  struct Case {
    const char* what;
    Screen_rect dialog;
    Screen_rect reference;
    bool parent;
    int x, y;
  };
  const Case cases[] = {
      {"full HD monitor", {0, 0, 400, 180}, {0, 0, 1920, 1080}, false, 760, 450},
      {"dialog already moved", {300, 200, 700, 380}, {0, 0, 1920, 1080}, false, 760, 450},
      {"odd sizes truncate", {0, 0, 401, 181}, {0, 0, 1281, 801}, false, 440, 310},
      {"larger than the monitor", {0, 0, 2000, 1200}, {0, 0, 1920, 1080}, false, 10, 10},
      {"parent window", {0, 0, 100, 50}, {500, 300, 900, 500}, true, 650, 375},
      {"parent near the corner", {0, 0, 300, 200}, {0, 0, 200, 100}, true, 10, 10},
      {"monitor off the origin is still measured from 0, 0", {0, 0, 400, 180}, {1920, 0, 3840, 1080}, false, 760, 450},
  };
  for (const auto& c : cases) {
    Screen_point point = centred_dialog_position(c.dialog, c.reference, c.parent);
    EXPECT_EQ(point.x, c.x) << c.what;
    EXPECT_EQ(point.y, c.y) << c.what;
  }
}

}  // namespace

}  // namespace Settings
