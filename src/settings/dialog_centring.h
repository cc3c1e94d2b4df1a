// Where a dialog goes when it is centred on its parent or, without one, on a monitor: the window
// arithmetic of the friendly-name dialog, kept free of window types so it can be checked anywhere.
#pragma once

namespace Settings {

struct Screen_rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

struct Screen_point {
  int x = 0;
  int y = 0;
};

// Centres a window of the dialog's size on the reference rectangle. Measured from the parent's
// top-left corner when the reference is the parent window, from the screen origin when it is a
// monitor. Divisions truncate toward zero; a coordinate below 10 becomes 10, so the caption stays
// reachable.
inline Screen_point centred_dialog_position(const Screen_rect& dialog, const Screen_rect& reference,
                                            bool reference_is_parent) {
  int origin_x = reference_is_parent ? reference.left : 0;
  int origin_y = reference_is_parent ? reference.top : 0;
  Screen_point point{origin_x + reference.width() / 2 - dialog.width() / 2,
                     origin_y + reference.height() / 2 - dialog.height() / 2};
  if (point.x < 10) point.x = 10;
  if (point.y < 10) point.y = 10;
  return point;
}

}  // namespace Settings
