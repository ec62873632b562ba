// The one way the program ends from deep inside: ProgramExit is thrown and
// caught by the main sequence (or a test), which turns it into the exit
// status. Only main ends the process.
#pragma once

namespace kimo {

struct ProgramExit {
  int status;
};

}  // namespace kimo
