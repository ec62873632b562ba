// The whole window, for what uses a window larger than 80 by 25 as far as it
// goes: the browser's table and status line, and the hint row. Every other
// screen is drawn on the 80 by 25 area in the window's middle
// (terminal/screen.h). In the zoom layout, and while the grid does not
// follow the window (KIMO_WINDOW=classic), the whole window is the layout's
// W by H in the top-left corner, as before. Keeps no state.
#pragma once

#include "terminal/screen.h"

namespace kimo {

// The whole window's size as the screens that use it lay themselves out.
int windowcols();
int windowrows();

// Drawing goes to the whole window while one lives: positions count from
// its top-left corner. The region in use before comes back at its end, the
// current position keeping its cell.
class InWindow {
 public:
  InWindow();
  ~InWindow();
  InWindow(const InWindow&) = delete;
  InWindow& operator=(const InWindow&) = delete;

 private:
  Region previous_;
};

}  // namespace kimo
