// kimo_bench: Kimo against the sqlite3 shell on a phone book of 512
// records, with the file operations and the time next to the least the
// work needs, the table once on a quiet machine and once on a busy one,
// the batch commands as whole processes against the sqlite3 shell (quiet
// and busy), the terminal output per key and the CPU cost of a long key
// stream.
//
//   kimo_bench [--repeats N] [--keys N] [--only ROW] [--busy N] [--rows-only] [--dump-terminal]
//              [--invocations N] [--processes-only] [--no-processes]
//
//   --only ROW        only the rows whose name contains ROW
//   --busy N          N spinning processes for the busy table (default: one
//                     per other CPU online); 0 leaves the busy table out
//   --rows-only       neither the terminal output nor the key stream
//   --dump-terminal   also print the bytes sent for each measured key
//   --invocations N   whole-process runs per side in a sample (default 40)
//   --processes-only  only the whole-process tables
//   --no-processes    no whole-process tables
#include <sys/statfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "busy.h"
#include "dataset.h"
#include "keystrokes.h"
#include "processes.h"
#include "rows.h"
#include "terminalout.h"

namespace bench {

namespace {

// Takes its list by value, so the sort leaves the caller's samples in run order. An even count
// gives the mean of the two middle values: {10, 1, 3, 2} gives (2 + 3) / 2 = 2.5. An empty list
// gives 0, which callers must tell apart from a measured 0.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The first line a shell command prints, without its line end, cut at 511 bytes. Empty when the
// command can't be started or prints nothing, so a machine without the tool still gets its
// heading.
std::string firstline(const char* command) {
  std::string out;
  if (FILE* p = popen(command, "r")) {
    char buf[512];
    if (std::fgets(buf, sizeof buf, p)) out = buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The key is matched as a prefix, and the first line that fits wins. "MemTotal:   16384 kB" gives
// "16384 kB": the text after the first colon, less the blanks in front. A file that can't be
// opened and a key that isn't found both give "".
std::string procvalue(const char* file, const char* key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) {
      size_t colon = line.find(':');
      std::string v = colon == std::string::npos ? "" : line.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
      return v;
    }
  return "";
}

std::string filesystemtype() {
  const char* dir = std::getenv("TMPDIR");
  struct statfs fs;
  if (statfs(dir && *dir ? dir : "/tmp", &fs) != 0) return "?";
  // Compared as unsigned long, so that a number with its top bit set, such as 0x9123683E, also
  // matches where f_type is a signed 32-bit word. A type not listed here is shown as its hex
  // number.
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683E: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(fs.f_type));
      return hex;
    }
  }
}

// How this program was built; the numbers only count from a release build.
const char* buildkind() {
#if defined(__SANITIZE_ADDRESS__)
  // Tested before the optimisation macros: a sanitizer build can be optimised with NDEBUG set as
  // well, and would otherwise be reported as a release build.
  return "sanitizer build (numbers not comparable)";
#elif defined(__OPTIMIZE__) && defined(NDEBUG)
  return "optimised release build, no sanitizers";
#else
  return "unoptimised build (numbers not comparable)";
#endif
}

void printmachine() {
  // Zeroed first, so that release is an empty string should uname fail.
  utsname u{};
  uname(&u);
  std::printf("Machine: %s, %ld CPUs online, %s memory, Linux %s, temporary folders on %s\n",
              procvalue("/proc/cpuinfo", "model name").c_str(), sysconf(_SC_NPROCESSORS_ONLN),
              procvalue("/proc/meminfo", "MemTotal").c_str(), u.release, filesystemtype().c_str());
  std::printf("Kimo: g++ %s, %s; sqlite3 %s\n", __VERSION__, buildkind(),
              firstline("sqlite3 --version 2>/dev/null | cut -d' ' -f1").c_str());
}

std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Whole units of 1024 bytes, rounded by printf: 1500 bytes show as "1", 262144 as "256".
std::string kb(long bytes) { return fixed(bytes / 1024.0, 0); }

// "have / least", the have marked with * when it is more than twice the least.
std::string against(long have, long least) {
  std::string s = std::to_string(have) + "/" + std::to_string(least);
  // The second test gives small counts some slack. 3 against 1 is more than twice, but not more
  // than 1 + 2, so it stays unmarked; 4 against 1 gets the mark. With a least of 0, the mark
  // starts at 3.
  if (have > 2 * least && have > least + 2) s += "*";
  return s;
}

std::string againstkb(long have, long least) {
  std::string s = kb(have) + "/" + kb(least);
  // Works on the bytes, not on the rounded figures shown, with 2048 bytes of slack: 3000 against
  // 1000 prints "3/1" without a mark, since 3000 is below 1000 + 2048.
  if (have > 2 * least && have > least + 2048) s += "*";
  return s;
}

long syncsof(const kimo::FileStats& f) { return f.ops[static_cast<int>(kimo::FileOp::sync)]; }

// The least in time: the median of each part, summed.
struct LeastParts {
  double read, write, cpu, sync;
  double total() const { return read + write + cpu + sync; }
};

// Each part gets its own median, so the sum need not be the total of any one run. Reads of {1, 2,
// 9} with writes of {9, 2, 1} give 2 + 2 = 4, though two of the three runs took 10. A single slow
// sync or read thus can't lift the floor.
LeastParts leastparts(const LeastResult& l) {
  return {median(l.readms), median(l.writems), median(l.cpums), median(l.syncms)};
}

// The empty check matters because median() gives 0 for no samples, which would print as a floor of
// 0 ms instead of a dash.
bool haveleast(const LeastResult& l) { return l.ok && !l.readms.empty(); }

// The first field of /proc/loadavg, the average over one minute, kept as text because it is only
// printed.
std::string loadaverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// One table: the rows measured and the machine's load at their start and end.
struct Table {
  std::vector<RowResult> rows;
  std::string loadbefore, loadafter;
  // 0 marks the quiet table: printrows picks its heading by this number.
  int spinners = 0;
};

// Starts no spinners itself. For a busy table the caller must keep a BusyMachine alive across the
// call; the count passed here only reaches the heading. The load is read right before and right
// after the rows, so the two figures bracket the measuring.
Table runtable(int repeats, const std::string& only, int spinners) {
  Table t;
  t.loadbefore = loadaverage();
  t.spinners = spinners;
  t.rows = runrows(repeats, only);
  t.loadafter = loadaverage();
  return t;
}

// The runs of a read-only command in one program run.
int readruns(const std::vector<RowResult>& rows) {
  // Starts at 1, so an empty list still gives the notes a sensible count.
  int runs = 1;
  for (const RowResult& r : rows) runs = std::max(runs, r.kimo.runs);
  return runs;
}

void printrows(const Table& t, int repeats, bool notes) {
  const std::vector<RowResult>& rows = t.rows;
  if (t.spinners > 0)
    std::printf("\nThe same with the machine busy: %d processes spinning at the benchmark's priority "
                "(one per other CPU),\nload average %s at the start, %s at the end\n",
                t.spinners, t.loadbefore.c_str(), t.loadafter.c_str());
  else
    std::printf("\nCommands on the full phone book (512 records, 8 fields), medians of %d runs, "
                "each in a fresh folder,\nquiet machine (nothing started by the benchmark; load "
                "average %s at the start, %s at the end)\n",
                repeats, t.loadbefore.c_str(), t.loadafter.c_str());
  // The widths in the two heading lines and in the row line below are the same; change them
  // together or the columns drift apart.
  std::printf("%-21s %9s %9s %6s %8s %7s %8s %8s %8s  %-13s %-11s %-11s %-6s\n", "", "Kimo",
              "sqlite3", "ratio", "least", "x", "Kimo", "Kimo", "sqlite3", "Kimo calls", "KB read",
              "KB written", "syncs");
  std::printf("%-21s %9s %9s %6s %8s %7s %8s %8s %8s  %-13s %-11s %-11s %-6s\n", "row", "ms", "ms",
              "", "ms", "least", "CPU ms", "sync ms", "CPU ms", "/least", "/least", "/least",
              "/least");
  for (const RowResult& r : rows) {
    std::string kimoms = r.kimo.ok ? fixed(median(r.kimo.wallms), 3) : "broken";
    std::string sqlms = r.sql.ok ? fixed(median(r.sql.wallms), 3) : "n/a";
    // Below 1 means Kimo was faster: 1.2 ms against 4.8 ms gives 0.25. The test for more than 0
    // keeps the division defined when the sqlite3 median comes out as 0.
    std::string ratio = r.kimo.ok && r.sql.ok && median(r.sql.wallms) > 0
                            ? fixed(median(r.kimo.wallms) / median(r.sql.wallms), 2)
                            : "-";
    // 0 here means no usable floor; the test below then prints a dash instead of dividing by it.
    double least = haveleast(r.leastms) ? leastparts(r.leastms).total() : 0;
    std::string leastms = haveleast(r.leastms) ? fixed(least, 3) : "-";
    std::string xleast = r.kimo.ok && least > 0 ? fixed(median(r.kimo.wallms) / least, 1) : "-";
    std::string kimocpu = r.kimo.ok ? fixed(median(r.kimo.cpums), 3) : "-";
    std::string kimosync = r.kimo.ok ? fixed(median(r.kimo.syncms), 3) : "-";
    std::string sqlcpu = r.sql.ok ? fixed(median(r.sql.cpums), 3) : "-";
    std::string calls = "-", rd = "-", wr = "-", sy = "-";
    if (r.kimo.ok) {
      long syncs = syncsof(r.kimo.files);
      // Syncs are taken out of the calls because they have a column of their own: 40 operations
      // with 3 syncs show as 37 calls and 3 syncs.
      calls = against(r.kimo.files.total() - syncs, r.least.calls);
      rd = againstkb(r.kimo.files.bytesread, r.least.bytesread);
      wr = againstkb(r.kimo.files.byteswritten, r.least.byteswritten);
      sy = against(syncs, r.least.syncs);
    }
    std::printf("%-21s %9s %9s %6s %8s %7s %8s %8s %8s  %-13s %-11s %-11s %-6s\n", r.name.c_str(),
                kimoms.c_str(), sqlms.c_str(), ratio.c_str(), leastms.c_str(), xleast.c_str(),
                kimocpu.c_str(), kimosync.c_str(), sqlcpu.c_str(), calls.c_str(), rd.c_str(),
                wr.c_str(), sy.c_str());
  }
  if (notes)
    std::printf(
        "ms: wall time of the command. Kimo: in-process on the test screen, from the key that "
        "starts the command\nto the next key read, syncs included (rows of two steps add both); a "
        "read-only command runs %d times\nin one program run on the same database and counts the "
        "mean (the first run alone: below). sqlite3:\none shell runs the statements 20 times "
        "(200 for the read-only rows, on the same database), each on a\nfresh connection (.open) "
        "and, for the others, its own copy of the database, minus a run that only\nopens the same "
        "databases and loads their schema (only opens them: open with index file), divided by\n"
        "the count.\n"
        "least ms: the least the work can take here, measured in each run next to the row: plain "
        "reads of the files\nit must read, plain writes of what it must write, the CPU of the "
        "work on the records in memory, and\nthe least syncs (fdatasync of a file of the size; "
        "fsync of the folder, after a name removed); medians\nof each part, summed (the parts "
        "are below). x least: Kimo ms / least ms.\n"
        "Kimo sync ms: the wall time inside the syncs (fdatasync of a file, fsync of the folder), "
        "part of Kimo ms.\n"
        "calls: Kimo's file operations other than syncs; least: one transfer per block read or "
        "written,\nper 2 KB piece of a CSL file read, per record of text written; * marks more "
        "than twice the least.\n",
        readruns(rows));
  // The reasons behind "broken", "n/a" and the dashes follow the table, so that a long message
  // can't break its columns.
  for (const RowResult& r : rows) {
    if (!r.kimo.ok) std::printf("  Kimo %s: %s\n", r.name.c_str(), r.kimo.problem.c_str());
    if (!r.sql.ok) std::printf("  sqlite3 %s: %s\n", r.name.c_str(), r.sql.problem.c_str());
    if (!r.leastms.ok) std::printf("  least %s: %s\n", r.name.c_str(), r.leastms.problem.c_str());
  }
}

// A null row or one without a floor prints dashes in the same widths as the numbers, which keeps
// the busy half aligned beside the quiet one.
void printleastpart(const RowResult* r) {
  if (!r || !haveleast(r->leastms)) {
    std::printf(" %7s %7s %7s %7s %8s", "-", "-", "-", "-", "-");
    return;
  }
  LeastParts p = leastparts(r->leastms);
  std::printf(" %7.3f %7.3f %7.3f %7.3f %8.3f", p.read, p.write, p.cpu, p.sync, p.total());
}

void printleast(const Table& quiet, const Table& busy) {
  // An empty busy table means that none was run, and the right half is left out of headings and
  // rows alike.
  bool both = !busy.rows.empty();
  std::printf("\nThe least, part by part (ms, medians): plain reads, plain writes (and the name "
              "removed before\neach folder sync), the work in memory, the syncs\n");
  std::printf("%-21s %6s %-40s", "", "", "quiet");
  if (both) std::printf("  %s", "busy");
  std::printf("\n%-21s %6s %7s %7s %7s %7s %8s", "row", "syncs", "read", "write", "CPU", "sync",
              "least");
  if (both) std::printf(" %7s %7s %7s %7s %8s", "read", "write", "CPU", "sync", "least");
  std::printf("\n");
  for (size_t i = 0; i < quiet.rows.size(); ++i) {
    const RowResult& r = quiet.rows[i];
    std::printf("%-21s %6ld", r.name.c_str(), r.least.syncs);
    printleastpart(&r);
    // Rows are paired by position, not by name: both tables must come from the same row selection.
    // The bounds test covers a busy table with fewer rows.
    if (both) printleastpart(i < busy.rows.size() ? &busy.rows[i] : nullptr);
    std::printf("\n");
  }
}

void printbreakdown(const std::vector<RowResult>& rows) {
  std::printf("\nKimo's file operations by kind (first run of the first repetition; steps of a row "
              "separated by +);\nfirst ms: the median of the first runs alone, the command's first "
              "in its program run\n");
  std::printf("%-21s %5s %5s %6s %6s %6s %6s %6s %5s %5s %9s %9s %9s\n", "row", "open", "close",
              "read", "write", "seek", "rename", "remove", "sync", "size", "wall ms", "sync ms",
              "first ms");
  for (const RowResult& r : rows) {
    if (!r.kimo.ok) continue;
    for (size_t w = 0; w < r.kimo.windowfiles.size(); ++w) {
      const kimo::FileStats& f = r.kimo.windowfiles[w];
      // The first window carries the row's name, the later ones their step number: index 1 prints
      // "  + step 2".
      std::string label = w == 0 ? r.name : "  + step " + std::to_string(w + 1);
      std::string firstms = w == 0 ? fixed(median(r.kimo.firstms), 3) : "";
      // The operation counts are printed by index, so the headings above must follow the order of
      // kimo::FileOp; a change to that enum means a change here. windowwallms needs an entry for
      // each entry of windowfiles. Sync time is kept in nanoseconds, hence the division by 1e6.
      std::printf("%-21s %5ld %5ld %6ld %6ld %6ld %6ld %6ld %5ld %5ld %9.3f %9.3f %9s\n",
                  label.c_str(), f.ops[0], f.ops[1], f.ops[2], f.ops[3], f.ops[4], f.ops[5],
                  f.ops[6], f.ops[7], f.ops[8], r.kimo.windowwallms[w], f.syncns / 1e6,
                  firstms.c_str());
    }
  }
  std::printf("\nsqlite3 statements:\n");
  for (const RowResult& r : rows) {
    // A copy, because line feeds are turned into blanks to keep each statement on one line.
    std::string work = r.sqlwork;
    for (char& c : work)
      if (c == '\n') c = ' ';
    std::printf("  %-21s %s\n", r.name.c_str(), work.c_str());
  }
}

void printterminal(const TerminalResult& t) {
  std::printf("\nTerminal output of the curses backend (80x25 pty, xterm-256color, UTF-8), "
              "full database\n");
  if (!t.ok) {
    std::printf("  not measured: %s\n", t.problem.c_str());
    return;
  }
  std::printf("%-32s %7s %8s %7s %8s %9s\n", "key", "bytes", "changed", "bytes/", "cursor", "wall ms");
  std::printf("%-32s %7s %8s %7s %8s %9s\n", "", "sent", "cells", "cell", "moved", "");
  // A key that changed no cell gets a dash instead of a division by 0; 300 bytes for 120 cells
  // show as 2.50. The string made by fixed() lives until the printf call is done, so its c_str()
  // may be passed directly.
  for (const KeyOutput& k : t.keys)
    std::printf("%-32s %7ld %8ld %7s %8s %9.3f\n", k.name.c_str(), k.bytes, k.cells,
                k.cells ? fixed(static_cast<double>(k.bytes) / static_cast<double>(k.cells), 2).c_str()
                        : "-",
                k.cursormoved ? "yes" : "no", k.wallms);
  std::printf("terminalbytes() over the run: %ld; bytes read from the pty master: %ld\n",
              t.countedbytes, t.masterbytes);
  for (const KeyOutput& k : t.keys) {
    if (k.sent.empty()) continue;
    std::printf("  %s:\n    ", k.name.c_str());
    // Read as unsigned char: as signed values, the bytes of UTF-8 characters would be negative,
    // pass the test for control characters and be printed as escapes. At most 2000 bytes of a key
    // are shown.
    for (unsigned char c : k.sent.substr(0, 2000)) {
      // Escape is itself below 32, so it has to be tested before the other control characters.
      if (c == 27) std::printf("\\e");
      else if (c < 32 || c == 127) std::printf("\\x%02x", c);
      else std::printf("%c", c);
    }
    std::printf("\n");
  }
}

void printkeystrokes(const KeystrokeResult& k) {
  std::printf("\nKeystroke cost on the test screen, full database\n");
  if (!k.ok) {
    std::printf("  not measured: %s\n", k.problem.c_str());
    return;
  }
  std::printf("%ld keys: %.3f ms CPU in all, %.2f us CPU and %.2f us wall per key\n", k.keys,
              k.totalcpums, k.cpuusperkey, k.wallusperkey);
  std::printf("%-24s %6s %9s %9s %9s %7s %6s\n", "key", "count", "CPU us", "max CPU", "wall us",
              "calls", "syncs");
  for (const KeyClass& c : k.classes)
    std::printf("%-24s %6ld %9.2f %9.2f %9.2f %7.2f %6.2f\n", c.name.c_str(), c.count, c.cpuus,
                c.maxcpuus, c.wallus, c.calls, c.syncs);
}

// The first match wins, and a name that is the last argument has no value, so the fallback holds.
// Values are raised to at least 1, as is text that atoi reads as 0: "--keys 0" means one key. An
// option for which 0 has a meaning can't use this.
int intarg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::max(1, std::atoi(argv[i + 1]));
  return fallback;
}

// An option that is absent and one given an empty value both yield "", so callers treat them
// alike.
std::string textarg(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return "";
}

bool flag(int argc, char** argv, const char* name) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return true;
  return false;
}

}  // namespace

}  // namespace bench

// Exit status: 0 when all went well, 1 when a Kimo row or a process table failed, 2 when an
// exception ended the run. A failed row doesn't stop the others.
int main(int argc, char** argv) {
  using namespace bench;
  // Handled before anything is printed or measured: such a call does only this one job and ends.
  if (flag(argc, argv, "--prepare-folder")) {
    try {
      preparefolder();
      return 0;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "kimo_bench: %s\n", e.what());
      return 2;
    }
  }
  int repeats = intarg(argc, argv, "--repeats", 11);
  int keys = intarg(argc, argv, "--keys", 10000);
  std::string busyarg = textarg(argc, argv, "--busy");
  // Read as text because 0 is a valid answer here, one that leaves the busy tables out, and intarg
  // would turn it into 1. Without the option, a machine with 8 CPUs online gets 7 spinners.
  // Negative numbers count as 0.
  int spinners = busyarg.empty() ? othercores() : std::max(0, std::atoi(busyarg.c_str()));
  std::printf("Kimo benchmark: %d records, %d fields, CSL file of %zu bytes\n", kRecords, kFields,
              csl(0, kRecords, true).size());
  printmachine();
  // Output to a file or pipe is buffered; the flush makes the heading visible before the long
  // measuring starts.
  std::fflush(stdout);
  std::string only = textarg(argc, argv, "--only");
  int invocations = intarg(argc, argv, "--invocations", 40);
  bool inprocess = !flag(argc, argv, "--processes-only");
  bool processes = !flag(argc, argv, "--no-processes");
  try {
    bool broken = false;
    if (inprocess) {
      // Measured before any spinner exists, as its heading promises.
      Table quiet = runtable(repeats, only, 0);
      printrows(quiet, repeats, true);
      std::fflush(stdout);
      // Declared outside the block because printleast needs it after the spinners are gone.
      // Without a busy run it stays empty, and printleast shows the quiet half alone.
      Table busy;
      if (spinners > 0) {
        // Stopped when the object goes, also when a row throws; signals
        // and any other end stop them too (bench/busy.h).
        BusyMachine machine(spinners);
        // Passes the number really running, not the number asked for: it is lower when fork fails
        // or when the limit of 256 is reached.
        busy = runtable(repeats, only, machine.count());
        // Ends the spinners before the printing, not only at the end of the block.
        machine.stop();
        printrows(busy, repeats, false);
      }
      printleast(quiet, busy);
      printbreakdown(quiet.rows);
      // Only Kimo's own failures count towards the exit status; a problem on the sqlite3 side or
      // with the floor is reported below the table and no more.
      for (const RowResult& r : quiet.rows) broken = broken || !r.kimo.ok;
      for (const RowResult& r : busy.rows) broken = broken || !r.kimo.ok;
    }
    if (processes) {
      ProcessTable quiet = runprocesses(repeats, invocations, only, 0);
      printprocesses(quiet, true);
      std::fflush(stdout);
      broken = broken || !processesok(quiet);
      if (spinners > 0) {
        // The list of spinners is shared by all BusyMachine objects, and the constructor stops
        // whatever is still running. Two must therefore never overlap; the one above has already
        // left its scope.
        BusyMachine machine(spinners);
        ProcessTable busy = runprocesses(repeats, invocations, only, machine.count());
        machine.stop();
        printprocesses(busy, false);
        broken = broken || !processesok(busy);
      }
      std::fflush(stdout);
    }
    // These two parts run after both machines are stopped, so their times are taken without the
    // spinners.
    if (inprocess && !flag(argc, argv, "--rows-only")) {
      printterminal(runterminal(flag(argc, argv, "--dump-terminal")));
      printkeystrokes(runkeystrokes(keys));
    }
    return broken ? 1 : 0;
  } catch (const std::exception& e) {
    // Puts the tables finished so far ahead of the error message, as stderr is not buffered. By
    // now unwinding has destroyed any BusyMachine, and its spinners with it.
    std::fflush(stdout);
    std::fprintf(stderr, "kimo_bench: %s\n", e.what());
    return 2;
  }
}
