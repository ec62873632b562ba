// The real backend on ncursesw: shows the cell grid on the terminal (code
// page 437 as Unicode on UTF-8 terminals, a plain fallback elsewhere; PC
// colours mapped to the terminal's; monochrome without colours or with
// NO_COLOR) and turns the terminal's key sequences into the program's codes.
//
// While it runs it owns the terminal: raw mode (every control key reaches
// the program), a 25 ms Esc delay, the window size (the program hears of a
// change through readkey; a notice replaces the picture while the window is
// smaller than the layout in use), job control
// (^Z and SIGTSTP give the terminal back, SIGCONT takes it again and
// redraws) and the way out (SIGTERM, SIGHUP, SIGINT, SIGQUIT and crashes
// restore the terminal before the process ends; a terminal that hangs up
// under a program that ignores SIGHUP ends the program). One real terminal
// per process.
//
// The backend's files: cursesbackend.cpp (start, stop, the calls),
// cursesoutput.cpp (painting, the notice, the byte count), curseskeys.cpp
// (key sequences), cursessignals.cpp (signals, job control, hang-up), with
// their shared state in the private cursesstate.h; the code page in cp437.h.
#pragma once
#include <cstddef>

#include "terminal/backend.h"
#include "terminal/cp437.h"   // the code page the backend shows and reads in

namespace kimo {

class CursesBackend : public Backend {
 public:
  void start() override;
  void stop() override;   // gives the terminal back; safe to call more than once
  void present(const Screen& grid) override;
  bool keywaiting() override;
  Key readkey() override;   // kResize once after the window changed its size
  void bell() override;   // curses' beep: the bell, or a flash where the terminal has none
  WindowSize windowsize() override;
};

// Why the real backend cannot run here (standard input or output is not a
// terminal, the terminal type is unknown, or its terminal cannot move the
// cursor, as TERM=dumb), or nullptr when it can. The program's entry asks
// before it starts.
const char* terminalproblem();

// Bytes the backend has sent to the terminal since the process started (for
// benchmarks). Counted from the kernel's per-thread write count around each
// backend call; stays 0 on a system that keeps no such count.
size_t terminalbytes();

}  // namespace kimo
