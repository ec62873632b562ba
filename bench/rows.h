// The rows of the table: the same work done by Kimo (the whole program on
// the timed backend, from a key script) and by the sqlite3 shell, each in a
// fresh folder per repetition, with the least work the task needs.
#pragma once
#include <string>
#include <vector>

#include "least.h"
#include "terminal/osfiles.h"

namespace bench {

// The least the work needs, counted in the file layer's terms: transfers
// (reads and writes of one block, or of one 2 KB piece of a text file, or
// one write per record of text output), bytes and syncs.
struct Least {
  long calls;
  long bytesread;
  long byteswritten;
  long syncs;
};

struct KimoResult {
  bool ok = false;
  std::string problem;       // why the row could not be measured
  int runs = 1;              // the command's runs in one program run
  std::vector<double> wallms, cpums;   // per repetition: windows summed, mean of the runs
  std::vector<double> syncms;          // per repetition: wall time inside the syncs
  std::vector<double> firstms;         // per repetition: the first run alone
  kimo::FileStats files{};   // of the first run of the first repetition (they do not vary)
  std::vector<kimo::FileStats> windowfiles;   // per window, first run of the first repetition
  std::vector<double> windowwallms;           // per window, first run of the first repetition
};

struct SqlResult {
  bool ok = false;
  std::string problem;
  std::vector<double> wallms, cpums;   // per repetition: work run minus baseline run
  std::vector<double> basems;          // the baseline runs
};

// The least time, part by part, per repetition (bench/least.h).
struct LeastResult {
  bool ok = true;
  std::string problem;
  std::vector<double> readms, writems, cpums, syncms;
};

struct RowResult {
  std::string name;
  std::string sqlwork;       // the statements sqlite3 runs
  KimoResult kimo;
  SqlResult sql;
  Least least;
  LeastResult leastms;
};

// Runs every row whose name contains only (all when empty), repeats times
// each: Kimo, sqlite3 and the least, one after the other in each repetition.
std::vector<RowResult> runrows(int repeats, const std::string& only);

// The folder's data files (CSL, CSV, template) for both sides.
void writedatafiles();
// A Kimo database "phone" made by the program's own import from a CSL file
// of the folder.
void kimoimport(const char* cslname, const char* title);

// What both sides must produce: the number of records the selection
// finds, the report's text and the export's text (records in key order),
// and the order by City.
int expectedmatches();
std::string expectedreport();
std::string expectedexport();
// The export's lines in the order by City (ties in key order).
std::string expectedcityexport();
// The records ordered by City as the view orders them (ties in key order,
// the cities holding no digits): the first one's key, and every key.
std::string expectedsortfirst();
std::vector<std::string> expectedcitynames();

}  // namespace bench
