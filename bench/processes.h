// The whole-process table: each batch command of the release binary started
// as a process of its own (fork + exec, reaped with wait4) against the
// sqlite3 shell doing the same work on the same data, also a process of its
// own; many invocations per sample, the samples repeated, each side's peak
// memory beside its time. Rows are one entry each in the table of
// bench/processes.cpp; a row whose command the binary does not know yet is
// shown as not built.
#pragma once
#include <string>
#include <vector>

namespace bench {

// One side of a row (Kimo or sqlite3) over the samples.
struct ProcessSide {
  std::vector<double> samplems;   // per sample: the mean of its invocations
  long peakkb = 0;                // the largest ru_maxrss of any invocation
  std::string commandline;        // as run, for the notes
};

struct ProcessRow {
  std::string name;
  bool built = true;      // false: the binary does not know the command yet
  bool ok = true;
  std::string problem;    // why the row could not be measured
  ProcessSide kimo, sql;
  std::vector<double> ratios;   // per sample: Kimo's mean / sqlite3's mean
};

struct ProcessTable {
  std::vector<ProcessRow> rows;
  int repeats = 0, invocations = 0, spinners = 0;
  std::string loadbefore, loadafter;
};

// Runs every row whose name holds only (all when empty): repeats samples of
// invocations runs per side, with spinners busy processes running meanwhile
// (started and stopped by the caller; the count is only printed).
ProcessTable runprocesses(int repeats, int invocations, const std::string& only, int spinners);

// The table, with its notes when notes is true.
void printprocesses(const ProcessTable& t, bool notes);

// The current folder made as a sample's is (the data files, both sides'
// databases and pristine/), for measuring a command by hand.
void preparefolder();

// Whether every row that is built was measured.
bool processesok(const ProcessTable& t);

}  // namespace bench
