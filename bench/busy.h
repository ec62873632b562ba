// A busy machine for the second table: processes that spin on a loop at the
// benchmark's own priority, one per other core by default, for as long as
// the object lives. They are stopped (SIGKILL, then reaped) by the
// destructor, by stop(), at exit, when the benchmark is ended by a signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGABRT, SIGSEGV, SIGBUS, SIGFPE
// on the way down), and by the kernel when the benchmark dies any other
// way (each child asks for SIGKILL when its parent goes).
#pragma once
#include <sys/types.h>

namespace bench {

class BusyMachine {
 public:
  // Starts processes spinners; fewer when fork fails (count() says).
  explicit BusyMachine(int processes);
  ~BusyMachine();
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

  // Stops every spinner and waits for it; safe to call more than once.
  void stop();
  int count() const;
};

// The number of spinners that keeps every other core busy: the CPUs
// online minus one (at least one).
int othercores();

}  // namespace bench
