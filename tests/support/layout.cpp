// Box positions, the small layout and cleared-screen runs.
#include "app/settings.h"
#include "support/layout.h"
#include "terminal/screen.h"
#include "ui/palette.h"

namespace kimo::testing {

// Half the box is taken off the middle, then three columns are added for its left edge. Width 20
// on 80 columns gives 40 - 1 - 13 + 3 = 29; width 21 gives the same, as the halving rounds down.
int boxcolumn(int width, int cols) { return cols / 2 - 1 - (width + 6) / 2 + 3; }

int boxcolumn(std::string_view widestline, int cols) {
  return boxcolumn(static_cast<int>(widestline.size()), cols);
}

std::string errorline(std::string_view message) {
  return text(boxcolumn(message), 12, static_cast<int>(message.size()));
}

void smalllayout() {
  settings.zoommode = kOn;
  applysettings();
}

RunResult runcleared(std::string_view script, const std::function<void()>& fn) {
  return runwith(script, [&] {
    setattr(screenattr);
    clearscreen();
    fn();
  });
}

}  // namespace kimo::testing
