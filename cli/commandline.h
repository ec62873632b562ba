// The command line: the options and commands of "kimo", read in the manner
// of GNU (getopt_long) from the commands' own entries (cli/command.h), the
// names in them resolved, and the full-screen program or a batch command
// run. Keeps no state of its own.
//
//   kimo [-C DIR] [TITLE]                 the full-screen program
//   kimo [-C DIR] COMMAND TITLE ...       the batch commands of cli/commands.cpp
//   kimo --help, kimo COMMAND --help, kimo --version
//
// Exit status (cli/command.h): 0 the whole change is durable, 1 the command
// failed and the database is as before, 2 a usage error, 3 done but lines
// left out; 128 plus the signal that ended a batch command.
#pragma once

namespace kimo {

// Reads the command line and runs what it asks for; the exit status.
int runcommandline(int argc, char** argv);

}  // namespace kimo
