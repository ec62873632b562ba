// Whole-program runs for the fault, crash and full-disk tests. A run plays
// a key script in three parts on a backend that keeps every screen the
// program waits on, answers the fatal I/O error screen, and finds the way
// out of the program when the script runs out early (a fault can turn the
// dialogue aside). Around the runs: the files of a folder taken and put
// back, the database opened again afterwards and its records read, and a
// run in a child process that may end abruptly.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/dbbytes.h"
#include "terminal/osfiles.h"

namespace kimo::testing {

// The keys of one run: prelude (start the program, open the database),
// command (what is tested), finish (close and quit). Faults and crashes are
// aimed at the file operations from the first command key up to the first
// finish key.
struct WalkScript {
  std::string prelude;
  std::string command;
  std::string finish;
};

using FaultPlan = std::function<Fault(FileOp op, long seq, const char* name)>;

struct WalkRun {
  bool ended = false;        // the program ended (status valid)
  int status = -1;
  bool tailused = false;     // the script ran out before the program ended
  bool stuck = false;        // not even the way out ended the program
  long keysread = 0;
  // The file operations of the command: first and last sequence number
  // (first > last when it had none).
  long commandfirst = 0;
  long commandlast = 0;
  long totalops = 0;
  // The fatal I/O error screen, when it was shown: routine and code as on
  // screen, where they stood and in which attribute.
  bool fatal = false;
  std::string fatalroutine;
  int fatalcode = 0;
  int fatalx = -1;
  int fataly = -1;
  uint8_t fatalattr = 0;
  // The faulted operation, when the plan faulted one.
  bool faulted = false;
  FileOp faultop = FileOp::open;
  Fault faultkind = Fault::none;
  long faultseq = 0;
  std::string faultname;
  std::vector<std::string> screens;   // the screen at every key read
  // Live records of the data file (of the title given to walk) at the last
  // key read before the faulted operation, or before the run ended.
  std::vector<Fields> reported;
  // The folder's files and the live records when the command began.
  std::map<std::string, std::string> atcommand;
  std::vector<Fields> atcommandrecords;

  bool shown(const std::string& text) const;   // some screen showed the text
};

// Runs the whole program from its start-up sequence in the current folder.
// plan decides about every file operation (numbered from 1 at the start);
// title names the database whose live records are kept in reported.
WalkRun walk(const WalkScript& script, const FaultPlan& plan, const std::string& title);

// A plan that gives one operation the fault.
FaultPlan faultat(long seq, Fault fault);

// "dbwriteraw(3)" and the like, for messages.
std::string describe(const WalkRun& run);
const char* opname(FileOp op);

// ---- files -------------------------------------------------------------

using FileSet = std::map<std::string, std::string>;
FileSet folderfiles();                  // every plain file of the current folder
void putfiles(const FileSet& files);    // writes them (other files stay)

// ---- the database afterwards -------------------------------------------

struct Reopened {
  int code = 0;                 // dbopen's result
  std::string broken;           // checkopendatabase right after the open
  std::vector<Fields> records;  // through the index, in key order
  long tornbytes = 0;           // bytes behind the last whole block
  std::string diskcheck;        // checkdatafile after dbclose (whole blocks only)
  bool askedkey = false;        // opening waited for a key
};

// Opens title the way the program does (rebuilding a missing index), reads
// its records through the index, closes it, checks the data file.
Reopened reopen(const std::string& title);

std::string showrecords(const std::vector<Fields>& records);
// Records that occur more than once, or share the key field.
std::string duplicates(const std::vector<Fields>& records);

// ---- a run that may end abruptly ------------------------------------------

struct CrashRun {
  int status = -1;             // exit status of the child, -1 for a signal
  bool crashed = false;        // ended by the crash at the planned operation
  int signal = 0;
  std::vector<Fields> reported;   // live records at its last key read
  long keysread = 0;
};

// Runs the script in a forked child whose file operation number at ends
// the process at once (the file layer's crash); plan may fault other
// operations on the way. The child's files stay in the current folder.
CrashRun crashrun(const WalkScript& script, long at, const std::string& title,
                  const FaultPlan& plan = {});

}  // namespace kimo::testing
