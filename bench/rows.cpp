// The rows: Kimo's key scripts and sqlite3's statements for the same
// work, the checks that both did it, and the least the work needs.
#include "rows.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "dataset.h"
#include "db/dbfile.h"
#include "folder.h"
#include "maint/csl.h"
#include "terminal/keys.h"
#include "timedbackend.h"

extern char** environ;

namespace bench {

namespace {

using kimo::kDel;
using kimo::kEnter;
using kimo::kEsc;
using kimo::kUp;

constexpr long kBlock = 1024;
constexpr int kDeleted = 128;          // records deleted before the pack
constexpr int kHalf = kRecords / 2;    // the database a merge starts from

// ---- what both sides must produce ----------------------------------------------

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The records in key order (the order of their lower-cased key field).
std::vector<Record> keyorder() {
  std::vector<Record> sorted = records();
  std::sort(sorted.begin(), sorted.end(),
            [](const Record& a, const Record& b) { return lower(a[0]) < lower(b[0]); });
  return sorted;
}

}  // namespace

int expectedmatches() {
  int n = 0;
  for (const Record& r : records())
    if (lower(r[0]).find(kCriterion) != std::string::npos) ++n;
  return n;
}

std::string expectedreport() {
  std::string out;
  char line[64];
  for (const Record& r : keyorder()) {
    std::snprintf(line, sizeof line, "%-28.28s ", r[0].c_str());
    out += line + r[5] + "\n" + r[2] + "\n" + r[3] + " " + r[4] + "\n";
  }
  return out;
}

namespace {

std::vector<Record> cityorder() {
  std::vector<Record> sorted = keyorder();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Record& a, const Record& b) { return lower(a[4]) < lower(b[4]); });
  return sorted;
}

}  // namespace

std::string expectedsortfirst() { return cityorder()[0][0]; }

std::vector<std::string> expectedcitynames() {
  std::vector<std::string> names;
  for (const Record& r : cityorder()) names.push_back(r[0]);
  return names;
}

namespace {

std::string csllines(const std::vector<Record>& ordered) {
  std::string out;
  for (const Record& r : ordered) {
    for (size_t i = 0; i < r.size(); ++i) out += (i ? ",\"" : "\"") + r[i] + "\"";
    out += '\n';
  }
  return out;
}

}  // namespace

std::string expectedexport() { return csllines(keyorder()); }

std::string expectedcityexport() { return csllines(cityorder()); }

namespace {

long cslbytes(int first, int last, bool header) {
  return static_cast<long>(csl(first, last, header).size());
}

long pieces(long bytes) { return (bytes + 2047) / 2048; }

// The browser's table on 25 rows: 16 list rows and the current record, each
// read from its block when the table is drawn after a command.
constexpr long kScreenReads = 17;
constexpr long kIndexBytes = kRecords * 32L;

// ---- Kimo's scripts ----------------------------------------------------------

// sqlite3 runs a read-only statement many times in one shell on the same
// database and counts the mean (a batch, below); Kimo runs its read-only
// commands kReadRuns times in one program run on the same database and
// counts the mean of the runs as well. Commands that change the database
// run once per fresh folder.
constexpr int kReadRuns = 20;

// The file of run r: base and extension, the run's number between them
// from the second run on (report.txt, report2.txt, ...).
std::string runfile(const char* base, int r, const char* extension) {
  return std::string(base) + (r == 0 ? "" : std::to_string(r + 1)) + extension;
}

// From the title screen into the browser of "phone".
Script openphone() { return Script().key(kEnter).type("o").type("phone").key(kEnter); }
// From the browser back to the opening menu, and out.
Script closeandquit() { return Script().key(kEsc).type("c").type("q"); }
// Every record tagged: Selections, Swap.
Script tagall() { return Script().key(kEsc).type("sw"); }

Script importscript(int) {
  return Script()
      .key(kEnter)
      .type("i")
      .type("phone.csl")
      .key(kEnter)
      .type("phone")
      .measure(kEnter, 0, "records merged")
      // The import ends with closing the new database, which writes its
      // index file; the opening menu then opens it for the browser.
      .measure(kEnter, 1)
      .append(closeandquit());
}

Script mergescript(int) {
  return openphone()
      .key(kEsc)
      .type("dm")
      .key(kEnter)   // "Merge databases?": Merge
      .type("new.csl")
      .measure(kEnter, 0, "records merged")
      .key(kEnter)
      .append(closeandquit());
}

// The read-only commands run runs times in one program run, each a fresh
// selection of the criterion (the form starts empty every time), a report
// or an export to a file of its own.
Script selectscript(int runs) {
  Script s = openphone();
  for (int r = 0; r < runs; ++r)
    s.type("s").type(kCriterion).measure(kEsc, r, "matches").key(kEnter);
  return s.append(closeandquit());
}

Script reportscript(int runs) {
  Script s = openphone().append(tagall());
  for (int r = 0; r < runs; ++r)
    s.key(kEsc).type("rr").type("addr").key(kEnter).type("s").type(runfile("report", r, ".txt"))
        .measure(kEnter, r);
  return s.append(closeandquit());
}

// The view by City (the fifth entry of the field menu) and back to key
// order, runs times: two windows each, the table drawn anew in both. The
// mark in City's heading shows the first one done.
Script sortscript(int runs) {
  Script s = openphone();
  for (int r = 0; r < runs; ++r)
    s.type("vs").key(kimo::kDown, 4).measure(kEnter, 2 * r, "City\x1e").type("v").measure('k', 2 * r + 1);
  return s.append(closeandquit());
}

Script exportscript(int runs) {
  Script s = openphone().append(tagall());
  for (int r = 0; r < runs; ++r)
    s.key(kEsc).type("dx").type(runfile("out", r, ".csl")).key(kEnter)
        .measure(kEnter, r);   // the header question: Skip
  return s.append(closeandquit());
}

// Every fourth record tagged by hand, deleted, then the pack.
Script packscript(int) {
  Script s = openphone();
  for (int i = 0; i < kDeleted; ++i) s.type(" ").key(kimo::kDown, 3);
  return s.key(kDel)
      .measure(kEnter, 0)   // "About to delete 128 tagged records.": Delete
      .key(kEsc)
      .type("dp")
      .measure('p', 1, "records salvaged")   // "Really pack the database now?": Pack
      .key(kEnter)
      .append(closeandquit());
}

// A field after the last one: the blank entry at the end of the picker.
Script insertscript(int) {
  return openphone()
      .key(kEsc)
      .type("de")
      .measure('i', 0)   // checks the room in every block, then the picker
      .key(kUp)
      .key(kEnter)
      .type("Fax")
      .measure(kEnter, 1, "Done")
      .key(kEsc)
      .append(closeandquit());
}

// Opening "phone" from the opening menu, with or without its index file.
// Run again (read-only), it is closed in between, which writes the index
// file back: every opening finds one.
Script openscript(int runs) {
  Script s = Script().key(kEnter);
  for (int r = 0; r < runs; ++r) {
    s.type("o").type("phone").measure(kEnter, r);
    if (r + 1 < runs) s.key(kEsc).type("c");
  }
  return s.append(closeandquit());
}

// ---- Kimo's setups and checks --------------------------------------------------

void fullphone() { kimoimport("phone.csl", "phone"); }
void halfphone() { kimoimport("half.csl", "phone"); }
void fullphonenoindex() {
  fullphone();
  std::remove("phone.x");
}
// The import's closing leaves the index file; the opening must find it
// and take it (checked after the run: not put aside as one that does not
// match). Closing writes it again, so only its size before the run tells.
bool indexfilethere = false;
void fullphonewithindex() {
  fullphone();
  indexfilethere = filebytes("phone.x") == kIndexBytes;
}

std::string expectcount(const char* what, long got, long want) {
  if (got == want) return "";
  return std::string(what) + " " + std::to_string(got) + ", expected " + std::to_string(want);
}

const Window& lastwindow(const TimedBackend& b) { return b.windows().back(); }

std::string checkimport(const TimedBackend& b) {
  std::string p = expectcount("records", lastwindow(b).reccount, kRecords);
  if (p.empty()) p = expectcount("data file bytes", filebytes("phone.db"), (kRecords + 1) * kBlock);
  return p;
}

std::string checkmerge(const TimedBackend& b) {
  std::string p = expectcount("records", lastwindow(b).reccount, kRecords);
  if (p.empty()) p = expectcount("tagged", lastwindow(b).tagcount, kRecords - kHalf);
  return p;
}

std::string checkselect(const TimedBackend& b) {
  return expectcount("matches", lastwindow(b).tagcount, expectedmatches());
}

std::string checkreport(const TimedBackend& b) {
  for (int r = 0; r < static_cast<int>(b.windows().size()); ++r) {
    std::string name = runfile("report", r, ".txt");
    if (readtextfile(name) != expectedreport()) return name + " differs from the expected text";
  }
  return "";
}

std::string checksort(const TimedBackend& b) {
  return expectcount("records", lastwindow(b).reccount, kRecords);
}

std::string checkexport(const TimedBackend& b) {
  for (int r = 0; r < static_cast<int>(b.windows().size()); ++r) {
    std::string name = runfile("out", r, ".csl");
    if (readtextfile(name) != expectedexport()) return name + " differs from the expected text";
  }
  return "";
}

std::string checkpack(const TimedBackend& b) {
  std::string p = expectcount("records", lastwindow(b).reccount, kRecords - kDeleted);
  if (p.empty()) p = expectcount("_DELETED bytes", filebytes("_DELETED"), kDeleted * kBlock);
  if (p.empty())
    p = expectcount("data file bytes", filebytes("phone.db"), (kRecords - kDeleted + 1) * kBlock);
  return p;
}

std::string checkinsert(const TimedBackend& b) {
  return expectcount("fields", lastwindow(b).fieldcount, kFields + 1);
}

std::string checkrebuild(const TimedBackend& b) {
  return expectcount("records", lastwindow(b).reccount, kRecords);
}

std::string checkindexopen(const TimedBackend& b) {
  if (!indexfilethere) return "the import left no index file of 512 entries";
  std::string p = expectcount("records", lastwindow(b).reccount, kRecords);
  if (p.empty() && filebytes("phone.x-bad") >= 0) p = "the index file did not match (phone.x-bad)";
  return p;
}

// ---- sqlite3 -----------------------------------------------------------------

// sqlite3's side runs the statements of a row many times in one shell, each
// time on a connection of its own (".open"), so that every statement starts
// with the database closed, as Kimo's commands start with their blocks on
// disk; statements that change the database get a copy of it each. The
// baseline batch opens the same databases and only loads their schema.
// (work - baseline) / batch is the time of one statement, without the
// shell's start; the batch is long enough to lift short statements out of
// the noise of starting a process.
constexpr int kWriteBatch = 20;
constexpr int kReadBatch = 200;
constexpr const char* kBaseline = "SELECT count(*) FROM sqlite_schema;";
constexpr const char* kSqlDb = "phone.sqlite";

std::string batchdb(int i, bool copies) {
  return i == 0 || !copies ? kSqlDb : "copy" + std::to_string(i) + ".sqlite";
}

// "{n}" in the statements becomes the number of the statement (nothing for
// the first), so that every statement writes a new output file as Kimo's
// commands do: replacing a file's contents makes ext4 flush it on close.
std::string numbered(const std::string& statements, int i) {
  std::string out = statements;
  for (size_t at; (at = out.find("{n}")) != std::string::npos;)
    out.replace(at, 3, i == 0 ? "" : std::to_string(i));
  return out;
}

std::string batch(const std::string& statements, int n, bool copies) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += ".open " + batchdb(i, copies) + "\n" + numbered(statements, i) + "\n";
  return out;
}

std::string onphone(const std::string& statements) {
  return std::string(".open ") + kSqlDb + "\n" + statements;
}

struct SqlRun {
  bool ok;
  double wallms;
  double cpums;
};

// One run of the shell with the statements of a script file (which open
// their databases); its output goes to sql.out and sql.err.
SqlRun sqlite(const std::string& statements) {
  writetextfile("run.sql", statements);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "run.sql", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "sql.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "sql.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const char* argv[] = {"sqlite3", "-batch", "-bail", nullptr};
  Clocks t0 = Clocks::now();
  pid_t pid;
  int r = posix_spawnp(&pid, "sqlite3", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return {false, 0, 0};
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  Clocks t1 = Clocks::now();
  double cpu = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
               (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && filebytes("sql.err") == 0;
  return {ok, (t1.wallns - t0.wallns) / 1e6, cpu};
}

std::string sqlout() {
  std::string s = readtextfile("sql.out");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string sqlcount(const char* table) {
  if (!sqlite(onphone(std::string("SELECT count(*) FROM ") + table + ";\n")).ok) return "?";
  return sqlout();
}

std::string checksqlrows(long want) {
  std::string got = sqlcount("people");
  return got == std::to_string(want) ? "" : "rows " + got + ", expected " + std::to_string(want);
}

// ---- the rows ------------------------------------------------------------------

struct RowDef {
  const char* name;
  void (*kimosetup)();
  Script (*kimoscript)(int runs);   // the command runs times (1 for writes)
  std::string (*kimocheck)(const TimedBackend&);
  const char* sqlsetup;   // statements run before the measured ones, or null
  const char* sqlwork;
  std::string (*sqlcheck)();
  Least (*least)();
  bool sqlwrites;         // the statements change the database
  LeastPlan (*plan)();    // the least in time (bench/least.h)
  // The statements of sqlite3's baseline run, or null for the schema
  // load (kBaseline); "" opens the databases and runs nothing.
  const char* sqlbaseline = nullptr;
};

constexpr long kDataBytes = (kRecords + 1) * kBlock;

const RowDef kRows[] = {
    {"import 512 (CSL)", [] {}, importscript, checkimport, nullptr,
     ".import --csv phone.csv people", [] { return checksqlrows(kRecords); },
     [] {
       // The blocks and the index file written once; the reopening reads
       // the index back and the data file once to check it, and draws the
       // first table from what it read. Synced: the new data file's name
       // and its blocks before the totals box waits for a key (the import
       // is then done). The index file needs no sync (an opening takes it
       // only when it matches the blocks, and rebuilds otherwise:
       // docs/FORMATS.md, section 12), nor its rename.
       long csl = cslbytes(0, kRecords, true);
       return Least{pieces(csl) + kRecords + 1 + 2 + kRecords + 1,
                    csl + kIndexBytes + kDataBytes, (kRecords + 1) * kBlock + kIndexBytes, 2};
     },
     true,
     [] {
       // The CSL file, the index file and the data file read; the data
       // file written and synced, the index file written; one folder sync
       // (the new name).
       return LeastPlan{{cslbytes(0, kRecords, true), kIndexBytes, kDataBytes},
                        {{kDataBytes, true}, {kIndexBytes, false}}, 1, importcpu};
     }},
    {"merge 256 into 256", halfphone, mergescript, checkmerge, ".import --csv half.csv people",
     ".import --csv new.csv people", [] { return checksqlrows(kRecords); },
     [] {
       long csl = cslbytes(kHalf, kRecords, false);
       return Least{pieces(csl) + kHalf + 1, csl, (kHalf + 1) * kBlock, 1};
     },
     true,
     [] {
       // The CSL file read; 256 new blocks and the header's counts
       // written and synced.
       return LeastPlan{{cslbytes(kHalf, kRecords, false)}, {{(kHalf + 1) * kBlock, true}}, 0,
                        mergecpu};
     }},
    // The pattern holds kCriterion.
    {"select substring", fullphone, selectscript, checkselect, ".import --csv phone.csv people",
     "SELECT count(*) FROM people WHERE Name LIKE '%son%';",
     [] {
       std::string want = std::to_string(expectedmatches());
       if (!sqlite(onphone("SELECT count(*) FROM people WHERE Name LIKE '%son%';\n")).ok)
         return std::string("?");
       return sqlout() == want ? std::string() : "count " + sqlout() + ", expected " + want;
     },
     [] { return Least{kRecords, kRecords * kBlock, 0, 0}; },
     false,
     [] { return LeastPlan{{kDataBytes}, {}, 0, selectcpu}; }},
    {"report 3-line", fullphone, reportscript, checkreport, ".import --csv phone.csv people",
     nullptr,   // built from the template's SQL below
     [] {
       return readtextfile("report.txt") == expectedreport() ? std::string()
                                                             : std::string("report.txt differs");
     },
     [] {
       return Least{2L * kRecords + kScreenReads, (kRecords + kScreenReads) * kBlock,
                    static_cast<long>(expectedreport().size()), 0};
     },
     false,
     [] {
       return LeastPlan{{kDataBytes}, {{static_cast<long>(expectedreport().size()), false}}, 0,
                        reportcpu};
     }},
    // A screenful in both orders, as the browser shows it: sqlite3 sorts the
    // table by City (ties in key order) and by the key, without an index.
    {"sort by City and back", fullphone, sortscript, checksort, ".import --csv phone.csv people",
     "SELECT Name FROM people ORDER BY lower(City), lower(Name) LIMIT 16;\n"
     "SELECT Name FROM people ORDER BY lower(Name) LIMIT 16;",
     [] {
       if (!sqlite(onphone("SELECT Name FROM people ORDER BY lower(City), lower(Name) LIMIT 1;\n")).ok)
         return std::string("?");
       return sqlout() == expectedsortfirst() ? std::string()
                                              : "first " + sqlout() + ", expected " + expectedsortfirst();
     },
     // The records are in memory since the opening: the table is drawn
     // from there, no file is read or written.
     [] { return Least{0, 0, 0, 0}; },
     false,
     [] { return LeastPlan{{}, {}, 0, sortcpu}; }},
    {"export all (CSL)", fullphone, exportscript, checkexport, ".import --csv phone.csv people",
     ".mode csv\n.output out{n}.csv\nSELECT * FROM people;\n.output stdout",
     [] {
       std::string out = readtextfile("out.csv");
       long lines = std::count(out.begin(), out.end(), '\n');
       return expectcount("out.csv lines", lines, kRecords);
     },
     [] {
       return Least{2L * kRecords + kScreenReads, (kRecords + kScreenReads) * kBlock,
                    static_cast<long>(expectedexport().size()), 0};
     },
     false,
     [] {
       return LeastPlan{{kDataBytes}, {{static_cast<long>(expectedexport().size()), false}}, 0,
                        exportcpu};
     }},
    {"delete 128 + pack", fullphone, packscript, checkpack, ".import --csv phone.csv people",
     "DELETE FROM people WHERE rowid % 4 = 1;\nVACUUM;",
     [] { return checksqlrows(kRecords - kDeleted); },
     [] {
       long blocks = kRecords + 1;
       // Deleting: one block per deleted record read and written back
       // marked, the header written, the table drawn; packing: every block
       // read once and written once (to the copy or the salvage file), one
       // rename. Synced: the marks; the copy, the salvage file and the
       // folder after the rename.
       long written = (kDeleted + 1 + blocks) * kBlock;
       long read = (kDeleted + kScreenReads + blocks) * kBlock;
       return Least{2 * kDeleted + 1 + kScreenReads + 2 * blocks + 1, read, written, 4};
     },
     true,
     [] {
       // The data file read; synced: the 128 marked blocks and the
       // header, the copy of 385 blocks, the salvage file of 128, and the
       // folder after the rename, which gives up the old data file.
       return LeastPlan{{kDataBytes},
                        {{(kDeleted + 1) * kBlock, true},
                         {(kRecords - kDeleted + 1) * kBlock, true},
                         {kDeleted * kBlock, true}},
                        1, packcpu, kDataBytes};
     }},
    {"insert field", fullphone, insertscript, checkinsert, ".import --csv phone.csv people",
     "ALTER TABLE people ADD COLUMN Fax TEXT;\nUPDATE people SET Fax = '';",
     [] {
       if (!sqlite(onphone("SELECT count(*) FROM people WHERE Fax = '';\n")).ok)
         return std::string("?");
       return sqlout() == std::to_string(kRecords) ? std::string() : "Fax rows " + sqlout();
     },
     [] {
       long blocks = kRecords + 1;
       return Least{2 * blocks + 1, blocks * kBlock, blocks * kBlock, 2};
     },
     true,
     [] {
       // The data file read, the copy written and synced, the folder
       // after the rename, which gives up the old data file.
       return LeastPlan{{kDataBytes}, {{kDataBytes, true}}, 1, insertcpu, kDataBytes};
     }},
    {"open, index rebuild", fullphonenoindex, openscript, checkrebuild,
     ".import --csv phone.csv people",
     "CREATE INDEX people_name ON people(Name COLLATE NOCASE);",
     [] {
       if (!sqlite(onphone("SELECT count(*) FROM sqlite_schema WHERE type = 'index';\n")).ok)
         return std::string("?");
       return sqlout() == "1" ? std::string() : "indexes " + sqlout();
     },
     [] {
       long blocks = kRecords + 1;
       // Every block read once, the table drawn. Nothing is written and no
       // index file was there to remove: nothing to sync.
       return Least{blocks + kScreenReads, (blocks + kScreenReads) * kBlock, 0, 0};
     },
     true,
     [] { return LeastPlan{{kDataBytes}, {}, 0, rebuildcpu}; }},
    // sqlite3 opens the database and reads its table: max(Name) reads
    // every row's key field, as Kimo's check reads every block's key
    // (bench/RESULTS.md says why this one). The baseline only opens the
    // databases, so the schema's load is part of the row, as reading the
    // header and the index file is Kimo's.
    {"open with index file", fullphonewithindex, openscript, checkindexopen,
     ".import --csv phone.csv people", "SELECT max(Name) FROM people;",
     [] {
       if (!sqlite(onphone("SELECT max(Name) FROM people;\n")).ok) return std::string("?");
       return !sqlout().empty() ? std::string() : "no name";
     },
     [] {
       long blocks = kRecords + 1;
       // The index file read once, every block read once for its check;
       // the table is drawn from what was read. Nothing is written, and
       // the index file's removal needs no sync (an index file that comes
       // back after a power cut must match the blocks to be taken).
       return Least{1 + blocks, kIndexBytes + blocks * kBlock, 0, 0};
     },
     false,
     [] { return LeastPlan{{kIndexBytes, kDataBytes}, {}, 0, indexcheckcpu}; },
     ""},
};

std::string reportsql() {
  return std::string(".output report{n}.txt\nSELECT ") + templatesql() +
         " FROM people ORDER BY lower(Name);\n.output stdout";
}

std::string sqlworkof(const RowDef& d) { return d.sqlwork ? d.sqlwork : reportsql(); }

int windowsof(const Script& s) {
  int n = 0;
  for (const BenchKey& k : s.keys()) n = std::max(n, k.window + 1);
  return n;
}

// One repetition of Kimo's side: the script's command runs times in one
// program run (the windows of run r are numbered r * steps up); the mean of
// the runs counts, the first run's files and times tell what one command
// does.
void kimorepeat(const RowDef& d, KimoResult& out, bool first) {
  Folder folder;
  writedatafiles();
  d.kimosetup();
  int runs = d.sqlwrites ? 1 : kReadRuns;
  Script script = d.kimoscript(runs);
  int steps = windowsof(script) / runs;
  TimedBackend backend(script.keys());
  int status = runprogram(backend);
  const std::vector<Window>& w = backend.windows();
  std::string problem;
  if (static_cast<int>(w.size()) != windowsof(script))
    problem = "the command did not run (" + std::to_string(w.size()) + " of " +
              std::to_string(windowsof(script)) + " measured steps reached)";
  for (const Window& win : w)
    if (problem.empty() && !win.expectmet) problem = "step " + std::to_string(win.number) +
                                                     " did not end on the expected screen";
  if (problem.empty()) problem = d.kimocheck(backend);
  if (problem.empty() && (status != 0 || backend.keysleft() != 0))
    problem = "the program did not end with the script (status " + std::to_string(status) + ")";
  if (!problem.empty()) {
    out.ok = false;
    if (out.problem.empty()) out.problem = problem;
    return;
  }
  double wall = 0, cpu = 0, sync = 0, firstwall = 0;
  kimo::FileStats total{};
  for (const Window& win : w) {
    wall += win.wallns / 1e6;
    cpu += win.cpuns / 1e6;
    sync += win.files.syncns / 1e6;
    if (win.number >= steps) continue;
    firstwall += win.wallns / 1e6;
    for (int i = 0; i < 9; ++i) total.ops[i] += win.files.ops[i];
    total.bytesread += win.files.bytesread;
    total.byteswritten += win.files.byteswritten;
    total.syncns += win.files.syncns;
    if (first) {
      out.windowfiles.push_back(win.files);
      out.windowwallms.push_back(win.wallns / 1e6);
    }
  }
  out.wallms.push_back(wall / runs);
  out.cpums.push_back(cpu / runs);
  out.syncms.push_back(sync / runs);
  out.firstms.push_back(firstwall);
  out.runs = runs;
  if (first) out.files = total;
}

// One repetition of sqlite3's side: the baseline run, then the work.
void sqlrepeat(const RowDef& d, SqlResult& out, bool first) {
  Folder folder;
  writedatafiles();
  if (d.sqlsetup) {
    if (!sqlite(onphone(std::string(d.sqlsetup) + "\n")).ok) {
      out.ok = false;
      out.problem = "setup failed: " + readtextfile("sql.err");
      return;
    }
  }
  int n = d.sqlwrites ? kWriteBatch : kReadBatch;
  if (d.sqlsetup && d.sqlwrites)
    for (int i = 1; i < n; ++i) std::filesystem::copy_file(kSqlDb, batchdb(i, true));
  SqlRun base = sqlite(batch(d.sqlbaseline ? d.sqlbaseline : kBaseline, n, d.sqlwrites));
  SqlRun work = sqlite(batch(sqlworkof(d), n, d.sqlwrites));
  if (!base.ok || !work.ok) {
    out.ok = false;
    out.problem = "sqlite3 failed: " + readtextfile("sql.err");
    return;
  }
  if (first) {
    std::string problem = d.sqlcheck();
    if (!problem.empty()) {
      out.ok = false;
      out.problem = problem;
      return;
    }
  }
  out.wallms.push_back((work.wallms - base.wallms) / n);
  out.cpums.push_back((work.cpums - base.cpums) / n);
  out.basems.push_back(base.wallms);
}

// One repetition of the least: the plan measured in a fresh folder.
void leastrepeat(const RowDef& d, LeastResult& out) {
  Folder folder;
  LeastTime t = measureleast(d.plan());
  if (!t.ok) {
    out.ok = false;
    if (out.problem.empty()) out.problem = t.problem;
    return;
  }
  out.readms.push_back(t.readms);
  out.writems.push_back(t.writems);
  out.cpums.push_back(t.cpums);
  out.syncms.push_back(t.syncms);
}

bool havesqlite() {
  Folder folder;
  return sqlite("SELECT 1;\n").ok;
}

}  // namespace

void writedatafiles() {
  writetextfile("phone.csl", csl(0, kRecords, true));
  writetextfile("half.csl", csl(0, kHalf, true));
  writetextfile("new.csl", csl(kHalf, kRecords, false));
  writetextfile("phone.csv", csv(0, kRecords, true));
  writetextfile("half.csv", csv(0, kHalf, true));
  writetextfile("new.csv", csv(kHalf, kRecords, false));
  writetextfile("addr.tp", templateblock());
}

void kimoimport(const char* cslname, const char* title) {
  Script keys = Script().type(cslname).key(kEnter).type(title).key(kEnter).key(kEnter);
  runwith(keys, [] { kimo::importcsl(); });
}

std::vector<RowResult> runrows(int repeats, const std::string& only) {
  bool sqlthere = havesqlite();
  std::vector<RowResult> results;
  for (const RowDef& d : kRows) {
    if (!only.empty() && std::string(d.name).find(only) == std::string::npos) continue;
    RowResult r;
    r.name = d.name;
    r.sqlwork = numbered(sqlworkof(d), 0);
    r.least = d.least();
    r.kimo.ok = r.sql.ok = true;
    if (d.plan().syncs() != r.least.syncs) {
      r.leastms.ok = false;
      r.leastms.problem = "the plan makes " + std::to_string(d.plan().syncs()) +
                          " syncs, the least is " + std::to_string(r.least.syncs);
    }
    if (!sqlthere) {
      r.sql.ok = false;
      r.sql.problem = "sqlite3 is not installed";
    }
    for (int i = 0; i < repeats; ++i) {
      if (r.kimo.ok) kimorepeat(d, r.kimo, i == 0);
      if (r.sql.ok) sqlrepeat(d, r.sql, i == 0);
      if (r.leastms.ok) leastrepeat(d, r.leastms);
    }
    std::fprintf(stderr, ".");
    results.push_back(std::move(r));
  }
  std::fprintf(stderr, "\n");
  return results;
}

}  // namespace bench
