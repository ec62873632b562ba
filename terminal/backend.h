// The interface a display backend implements. The curses backend drives a
// real terminal; the test backend plays a key script and shows nothing.
#pragma once
#include <time.h>

#include <chrono>

#include "terminal/screen.h"

namespace kimo {

// The clock of the polls that long runs make once per record: the coarse
// monotonic clock costs a few nanoseconds where the precise one costs tens,
// and its few milliseconds of resolution are all that a poll interval needs.
// Its points compare only with each other.
inline std::chrono::steady_clock::time_point pollclock() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(t.tv_sec) +
                                               std::chrono::nanoseconds(t.tv_nsec));
}

struct WindowSize {
  int cols;
  int rows;
  bool operator==(const WindowSize&) const = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void start() = 0;                        // take over the display
  virtual void stop() = 0;                         // restore it
  virtual void present(const Screen& grid) = 0;    // show the grid; only changes need be sent
  virtual bool keywaiting() = 0;                   // never blocks
  // Blocks until a key; kResize (once) when the window's size has changed.
  virtual Key readkey() = 0;
  virtual void bell() {}                           // the terminal's bell; none without a display
  // The display's size in cells.
  virtual WindowSize windowsize() { return {kScreenCols, kScreenRows}; }
};

}  // namespace kimo
