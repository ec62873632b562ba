// The interface a display backend implements. The curses backend drives a
// real terminal; the test backend plays a key script and shows nothing.
#pragma once
#include "terminal/screen.h"

namespace kimo {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual void start() = 0;                        // take over the display
  virtual void stop() = 0;                         // restore it
  virtual void present(const Screen& grid) = 0;    // show the grid; only changes need be sent
  virtual bool keywaiting() = 0;                   // never blocks
  virtual Key readkey() = 0;                       // blocks until a key
  virtual void bell() {}                           // the terminal's bell; none without a display
};

}  // namespace kimo
