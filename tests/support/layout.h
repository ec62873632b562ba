// Where the program's centred message boxes put their text, the small
// layout switched on, and a run on the cleared screen that the program's
// own screens start from.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "support/driver.h"

namespace kimo::testing {

// The column of the first text character of a centred message box whose
// widest line is width characters (the box is six columns wider), on a
// layout cols wide.
int boxcolumn(int width, int cols = 80);
int boxcolumn(std::string_view widestline, int cols = 80);

// What stands on row 12 where the centred one-line error box of the 80 by
// 25 layout shows message.
std::string errorline(std::string_view message);

// The 64 by 18 layout, as the zoom setting gives it.
void smalllayout();

// runwith on a screen first cleared in screenattr, as the program's screens
// are.
RunResult runcleared(std::string_view script, const std::function<void()>& fn);

}  // namespace kimo::testing
