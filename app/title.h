// The title screen shown once at start-up and the licence screen reached
// from the browser's main menu. Static screens; they keep no state.
#pragma once

namespace kimo {

// Banner, version, notice and platform line; waits for any key. The title
// stays on the screen until the opening menu draws over it.
void titlescreen();
// One row of the banner at (column, row): a cell in bannerattr for every
// 'X' of the pattern, a cell in screenattr for any other character.
void drawbanner(int column, int row, const char* pattern);
// The conditions of use, always laid out for 80 by 25; waits for any key and
// leaves the screen cleared in screenattr.
void showlicense();

}  // namespace kimo
