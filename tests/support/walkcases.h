// The commands that the fault walk, the crash tests and the full-disk tests
// drive, as one table: the folder each starts from, its keys, what it may
// do to the records, and what it may show when a file operation goes
// wrong. And the judgement of a run against the clean run of its command.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "support/walk.h"

namespace kimo::testing {

// What the command does to the live records of its database.
enum class Change {
  grow,     // adds: every record of before stays, some of after may come
  shrink,   // deletes: every record of after stays, some of before may go
  either,   // replaces: the records are those of before or those of after
  same,     // leaves them as they are
};

struct WalkCase {
  const char* name = "";
  std::function<void()> setup{};     // writes the folder's files
  WalkScript script{};
  Change change = Change::same;
  std::vector<std::string> fatals{};  // routines the fatal screen may name
  std::vector<std::string> messages{};  // failure messages the command may show
  // Files that come out exactly as in the clean run when a run shows no
  // failure at all.
  std::vector<std::string> artifacts{};
  std::string title = "T";            // the database checked afterwards
  bool wholefile = false;    // the data file is replaced: the old bytes or the new ones
  bool silentok = false;     // failures the program does not report by design
  bool newdatabase = false;  // the command creates the database
  // A read of the CSL file that fails ends the reading as the end of the
  // file does (the totals show what was merged): not reported by design.
  bool readendsearly = false;
  // Further checks on the files at the end (run is null after a crash);
  // empty when they hold.
  std::function<std::string(const FileSet& end, const FileSet& clean, const WalkRun* run)> extra{};
};

const std::vector<WalkCase>& walkcases();
const WalkCase& walkcase(const std::string& name);

// Messages of the program that report a failure or a refusal.
const std::vector<std::string>& failuremessages();

// The clean run of a case, in the current folder, which it fills first.
struct Baseline {
  FileSet start;               // the folder before the run
  WalkRun run;
  std::vector<Fields> before;  // live records when the command began
  FileSet end;                 // the folder after the run
  Reopened after;              // the database opened again afterwards
};
Baseline baseline(const WalkCase& c);

// Empty when what the run showed fits the case: it ended with status 0 or
// stood on the fatal screen with a routine and code of the case, and showed
// no failure message but the case's.
std::string judgescreens(const WalkCase& c, const WalkRun& run);

// Empty when the database afterwards fits the case: it opens, its records
// are whole, none twice, and they are what the command may have left,
// given the records the program reported stored (those on disk at its last
// key read before the fault). torn allows bytes behind the last whole block.
std::string judgedatabase(const WalkCase& c, const Baseline& b, const std::vector<Fields>& reported,
                          const FileSet& end, const Reopened& r, bool torn, const WalkRun* run);

// Empty when a run that reported nothing came out as the clean run did.
std::string judgesilence(const WalkCase& c, const Baseline& b, const WalkRun& run,
                         const FileSet& end, const Reopened& r);

}  // namespace kimo::testing
