// The real backend on ncursesw: shows the cell grid on the terminal (code
// page 437 as Unicode on UTF-8 terminals, a plain fallback elsewhere; PC
// colours mapped to the terminal's; monochrome without colours or with
// NO_COLOR) and turns the terminal's key sequences into the program's codes.
#pragma once
#include "terminal/backend.h"

namespace kimo {

class CursesBackend : public Backend {
 public:
  void start() override;
  void stop() override;
  void present(const Screen& grid) override;
  bool keywaiting() override;
  Key readkey() override;
};

}  // namespace kimo
