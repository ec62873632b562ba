// The whole window's size and the drawing on it.
#include "ui/window.h"

namespace kimo {

// The zoom layout keeps to its 64 by 18 cells, whatever the grid.
int windowcols() { return screencols < kScreenCols ? screencols : screen.cols; }
int windowrows() { return screencols < kScreenCols ? screenrows : screen.rows; }

InWindow::InWindow() : previous_(drawregion()) { setdrawregion(Region::window); }
InWindow::~InWindow() { setdrawregion(previous_); }

}  // namespace kimo
