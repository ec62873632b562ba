// Power cuts and fatal faults for the unit tests of the commands that
// replace the data file (packing and structure changes): a command run in a
// forked child that one file operation ends at once, the walk of such cuts
// over every operation in turn, and a fault aimed at one operation of a kind.
#pragma once
#include <functional>
#include <string>

#include "terminal/osfiles.h"

namespace kimo::testing {

// Clears the file layer's hooks at the end of a scope, however it ends.
struct HookReset {
  HookReset() = default;
  HookReset(const HookReset&) = delete;
  HookReset& operator=(const HookReset&) = delete;
  ~HookReset() { resetfilehooks(); }
};

// A failure that must end the program on the fatal I/O error screen: once
// the command's working file has been opened, the nth operation of kind op
// (counting only the operations on the file name, when name is given) gets
// fault, and the screen shows the routine with code.
struct FatalCase {
  const char* what;
  FileOp op;
  int nth;
  Fault fault;
  const char* name;
  int code;
  bool olddata;   // the old data file is still in place afterwards
};

// The file layer's hook for c, armed when the file trigger is opened.
std::function<Fault(FileOp, long, const char*)> faultafteropen(const char* trigger,
                                                               const FatalCase& c);

// Runs command on the database title, opened in expert mode, in a forked
// child whose nth file operation after the opening ends the process at
// once, nothing flushed or closed, as a power cut would. True when the
// command ran to its end before the nth operation came.
bool rununtilcrash(const std::string& title, long n, const std::string& script,
                   const std::function<void()>& command);

// A power cut at every file operation in turn: for n = 1, 2, ..., each in a
// fresh folder, setup writes the files, the command runs as rununtilcrash
// does with the cut at n, and check(n) judges what it left in that folder.
// Goes on until a run finishes before its cut; expects that one does. A
// fatal failure in check ends the walk at once.
void cutateveryoperation(const char* what, const std::string& title,
                         const std::function<void()>& setup, const std::string& script,
                         const std::function<void()>& command,
                         const std::function<void(long n)>& check);

}  // namespace kimo::testing
