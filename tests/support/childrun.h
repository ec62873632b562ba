// Whole-program runs in a forked child, for runs that might never end (a
// FIFO where a file belongs, a write that would wait for a reader) and for
// runs as another user: the parent waits a bounded time, kills a child that
// has not ended, and gets back what the run showed.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "support/nobody.h"
#include "support/walk.h"

namespace kimo::testing {

// (Not cli.h's ChildRun, a run of the binary: one name, one type.)
struct WalkInChild {
  bool finished = false;   // the child ended within the time
  std::string refused;     // why the child's setup did not let the run start
  bool ended = false;      // the program ended (status valid)
  int status = -1;
  bool tailused = false;   // the script ran out before the program ended
  bool stuck = false;      // not even the way out ended it
  bool fatal = false;      // the fatal I/O error screen was shown
  std::string fatalroutine;
  int fatalcode = 0;
  std::vector<std::string> screens;   // the screen at every key read

  bool shown(const std::string& text) const;
  // The len cells from (x, y) of the screen at key read number n (from 0).
  std::string text(size_t n, int x, int y, int len) const;
  // For messages: how the run ended and its last screen.
  std::string describe() const;
};

// Runs the script as walk does (plan decides about every file operation),
// in a child process that first runs setup, which returns an empty text
// when the run may go on, or why not (the run then does not start). A
// child that has not ended after seconds is killed.
// The records kept as the run goes are those of the database title.
WalkInChild walkinchild(const WalkScript& script, int seconds,
                     const std::function<std::string()>& setup = {}, const FaultPlan& plan = {},
                     const std::string& title = "T");


}  // namespace kimo::testing
