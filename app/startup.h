// The program's main sequence, the reset of all program-wide state and the
// installation of the shell's screens. Only main ends the process: shutdown
// and the fatal error screen throw ProgramExit (terminal/programexit.h),
// which runprogram catches and turns into the exit status.
#pragma once

#include "terminal/programexit.h"

namespace kimo {

// Puts the state of every unit back to its start-up values, so the program
// can run many times in one process (tests).
void resetstartupstate();

// The shell's screens below it: the engine's fatal screen and rebuild box
// (app/enginescreens.h) and the browser's options and licence screens.
void installshell();

// The start of every run of the full-screen program: every unit reset, the
// shell installed, the settings read, the terminal set up and the
// settings applied to it.
void startshell();

// The main sequence: every unit reset, the shell installed, settings,
// terminal, title screen, opening menu, shutdown. Returns the exit status.
// The backend must be set before. With a title (code page 437, of a
// database in the current folder), that database opens in the browser at
// once instead of the title screen (its open error, if any, in the
// open-error box); closing it leads to the opening menu.
int runprogram(const char* title = nullptr);

// Attribute 0x07, cleared screen, cursor at the top left, terminal given
// back; ends the program with status 0.
[[noreturn]] void shutdown();

}  // namespace kimo
