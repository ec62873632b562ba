// The program's main sequence and the reset of all program-wide state.
// Only main ends the process: shutdown and the fatal error screen throw
// ProgramExit, which runprogram catches and turns into the exit status.
#pragma once

namespace kimo {

struct ProgramExit {
  int status;
};

// Puts the state of every unit back to its start-up values, so the program
// can run many times in one process (tests).
void resetstartupstate();

// The main sequence: settings, terminal, title screen, opening menu,
// shutdown. Returns the exit status. The backend must be set before.
int runprogram();

// Attribute 0x07, cleared screen, cursor at the top left, terminal given
// back; ends the program with status 0.
[[noreturn]] void shutdown();

}  // namespace kimo
