// The least time a row's work can take on this machine, measured on the
// spot: plain reads of files of the sizes the work must read, plain writes
// of what it must write, the CPU of the work itself done by the program's
// own functions on the records in memory (no file layer), and the syncs
// the durability rule needs (fdatasync of a file of the size it carries,
// fsync of the folder after a change of its names: one name removed, its
// time counted with the writes; the name of a file of the size the change
// gives up where it replaces a file).
#pragma once
#include <string>
#include <vector>

namespace bench {

// A file the work must write: its bytes, and whether they must be synced.
struct OutFile {
  long bytes;
  bool synced;
};

// What a row's work needs at the least, in time terms. The CPU part runs
// the work on the data in memory and returns "" or what went wrong (its
// result is checked against the expected one).
struct LeastPlan {
  std::vector<long> reads;        // one plain read of a file of each size
  std::vector<OutFile> writes;    // one plain write each, in this order
  int foldersyncs = 0;            // fsync of the folder, each after one name removed
  std::string (*cpu)(double* ms) = nullptr;
  // The bytes of the file that the first folder sync's name change gives
  // up: a copy renamed over the data file frees the old file's blocks (0:
  // the name of an empty file).
  long replaced = 0;
  int syncs() const;
};

// One measurement of a plan (milliseconds of wall time).
struct LeastTime {
  bool ok = true;
  std::string problem;
  double readms = 0, writems = 0, cpums = 0, syncms = 0;
  double total() const { return readms + writems + cpums + syncms; }
};

// Measures the plan once in the current folder (the caller's fresh one).
LeastTime measureleast(const LeastPlan& plan);

// The CPU parts, one per row; each leaves the program's state (index,
// buffers, counts) as it pleases: the next run of the program resets it.
std::string importcpu(double* ms);
std::string mergecpu(double* ms);
std::string selectcpu(double* ms);
std::string reportcpu(double* ms);
std::string exportcpu(double* ms);
std::string sortcpu(double* ms);
std::string packcpu(double* ms);
std::string insertcpu(double* ms);
std::string rebuildcpu(double* ms);
std::string indexcheckcpu(double* ms);

}  // namespace bench
