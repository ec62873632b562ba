// The whole-process rows: the release binary's batch commands and the sqlite3
// shell, each invocation a process of its own, timed from just before fork
// to just after the child is reaped, with the child's peak memory.
#include "processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "dataset.h"
#include "folder.h"
#include "rows.h"

namespace bench {

namespace {

// ---- starting a process -------------------------------------------------------

struct Ran {
  int status = -1;     // the exit status, or -1 when the child did not exit normally
  double ms = 0;       // fork to reaped
  long peakkb = 0;     // the child's ru_maxrss
};


// The commands are forked from a small program of the benchmark's own
// (bench/runner.cpp), which times each from just before its fork to just
// after its child is reaped: a child forked from the benchmark itself would
// count the benchmark's memory in its ru_maxrss. One runner per sample,
// started in the sample's folder, so that the commands' relative names are
// the folder's.
class Runner {
 public:
  Runner() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("no pipe for the runner");
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const char* argv[] = {KIMO_BENCH_RUNNER, nullptr};
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ < 0) throw std::runtime_error("cannot start the runner");
  }
  ~Runner() {
    close(to_);
    close(from_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // args[0] is the program's absolute name. Standard input is empty;
  // standard output goes to out (a new file) or /dev/null, standard error
  // to err.
  Ran run(const std::vector<std::string>& args, const char* out, const char* err) {
    std::string request;
    uint32_t n = static_cast<uint32_t>(args.size() + 2);
    request.append(reinterpret_cast<const char*>(&n), sizeof n);
    for (const char* s : {out ? out : "", err}) request.append(s, std::strlen(s) + 1);
    for (const std::string& a : args) request.append(a.c_str(), a.size() + 1);
    int32_t status;
    int64_t answer[2];
    if (!put(request.data(), request.size()) || !get(&status, sizeof status) ||
        !get(answer, sizeof answer))
      throw std::runtime_error("the runner stopped");
    Ran r;
    r.status = status;
    r.ms = static_cast<double>(answer[0]) / 1e6;
    r.peakkb = static_cast<long>(answer[1]);
    return r;
  }

 private:
  bool put(const char* p, size_t n) {
    while (n > 0) {
      ssize_t w = write(to_, p, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  bool get(void* to, size_t n) {
    char* p = static_cast<char*>(to);
    while (n > 0) {
      ssize_t r = read(from_, p, n);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// The sample's runner, while it lives.
Runner* runner = nullptr;

struct SampleRunner {
  Runner own;
  SampleRunner() { runner = &own; }
  ~SampleRunner() { runner = nullptr; }
};

Ran runprocess(const std::vector<std::string>& args, const char* out, const char* err) {
  if (!runner) throw std::runtime_error("no runner");
  return runner->run(args, out, err);
}

std::string onpath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= dirs.size();) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = dirs.substr(start, colon - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return "";
}

// ---- files outside the window --------------------------------------------------

void syncpath(const char* name, int flags) {
  int fd = open(name, flags);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// The folder's name changes on disk, so that none is left to a command's
// sync (its journal commit would carry them).
void settlefolder() { syncpath(".", O_RDONLY | O_DIRECTORY); }

// A new file at to with from's bytes, on disk before the window opens: a
// copy left dirty would be written out by the command's own sync.
void copyfresh(const std::string& from, const std::string& to) {
  std::remove(to.c_str());
  std::string bytes = readtextfile(from);
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) throw std::runtime_error("cannot make " + to);
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ok = fdatasync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (!ok) throw std::runtime_error("cannot write " + to);
}

// A Kimo database of title put back from pristine/ as its files were.
void restorekimo(const char* title) {
  std::string t = title;
  for (const char* ext : {".x$", ".x-bad", ".db-torn"}) std::remove((t + ext).c_str());
  copyfresh("pristine/" + t + ".db", t + ".db");
  copyfresh("pristine/" + t + ".x", t + ".x");
  settlefolder();
}

void restoresql(const char* name) {
  std::string n = name;
  std::remove((n + ".sqlite-journal").c_str());
  copyfresh("pristine/" + n + ".sqlite", n + ".sqlite");
  settlefolder();
}

void removeandsettle(std::initializer_list<const char*> names) {
  for (const char* n : names) std::remove(n);
  settlefolder();
}

// ---- what the commands must produce --------------------------------------------

constexpr const char* kHalfTitle = "half";   // the database of 256 that a merge grows
constexpr int kHalf = kRecords / 2;
constexpr const char* kNewTitle = "fresh";   // the database an import makes
constexpr const char* kKey = "Anderson, Clara";   // a record's key for set and delete

// Export's first line, the field names quoted as its values are.
std::string headerline() {
  std::string line;
  for (const std::string& f : fieldnames()) line += (line.empty() ? "\"" : ",\"") + f + "\"";
  return line + "\n";
}

std::string lowered(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The records any of whose fields holds the criterion, case folded.
long expectedanyfield() {
  long n = 0;
  for (const Record& r : records()) {
    bool hit = false;
    for (const std::string& v : r) hit = hit || lowered(v).find(kCriterion) != std::string::npos;
    n += hit;
  }
  return n;
}

long lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

long occurrences(const std::string& s, const std::string& what) {
  long n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

std::string expect(const char* what, long got, long want) {
  if (got == want) return "";
  return std::string(what) + " " + std::to_string(got) + ", expected " + std::to_string(want);
}

// What an invocation left: its status, the row's output (the file its
// standard output went to, or on a check run its standard output), its
// standard error. check: the first run of a sample, whose standard output
// is always kept, and which may be checked at more length.
struct Outcome {
  int status;
  std::string out;
  std::string err;
  bool check;
};

using Check = std::string (*)(const Outcome&);

// The first output of a side in a row; later ones must equal it.
std::string reference;

std::string sameasbefore(const std::string& out) {
  if (reference.empty()) reference = out;
  return out == reference ? "" : "the output differs from the first invocation's";
}

std::string sqlcount(const std::string& file, const char* table);

// ---- the rows --------------------------------------------------------------------

struct Side {
  std::vector<std::string> args;   // after the program's name
  void (*prepare)();               // before each invocation, outside the window, or null
  Check check;                     // after each invocation, outside the window
};

struct RowDef {
  const char* name;
  const char* output;   // the new file that standard output goes to, or null: /dev/null
  Side kimo, sql;
};

std::string statusonly(const Outcome& o) { return expect("exit status", o.status, 0); }

const std::string& allfields() {
  static const std::string where = [] {
    std::string w;
    for (const std::string& f : fieldnames())
      w += (w.empty() ? "" : " OR ") + f + " LIKE '%" + kCriterion + "%'";
    return w;
  }();
  return where;
}

// A vCard per record, as sqlite3's printf writes it: the name, its family
// and given names, the company, the address, both phones and the mail.
const char* kVcardSql =
    "SELECT printf('BEGIN:VCARD' || char(13,10) || 'VERSION:4.0' || char(13,10) || 'FN:%s' || "
    "char(13,10) || 'N:%s;%s;;;' || char(13,10) || '%s' || 'ADR:;;%s;%s;;%s;' || char(13,10) || "
    "'TEL;TYPE=work:%s' || char(13,10) || '%s' || 'EMAIL:%s' || char(13,10) || 'END:VCARD' || "
    "char(13), "
    "replace(Name, ',', '\\,'), substr(Name, 1, instr(Name, ',') - 1), "
    "trim(substr(Name, instr(Name, ',') + 1)), "
    "iif(Company = '', '', 'ORG:' || Company || char(13,10)), Street, City, ZIP, Phone, "
    "iif(Mobile = '', '', 'TEL;TYPE=cell:' || Mobile || char(13,10)), Email) FROM people;";

// One entry per row. To add a row: its name, the file its standard output
// goes to (or null), and per side the arguments after the program's name,
// what to put back before each invocation and what to check after it. A
// Kimo command the binary does not know yet (status 2 with getopt's or the
// dispatcher's complaint) makes the row "not built yet", so rows can be
// written before their command lands.
const std::vector<RowDef>& rowdefs() {
  static const std::vector<RowDef> rows = {
      {"start (--version)", nullptr,
       {{"--version"}, nullptr, statusonly},
       {{"-version"}, nullptr, statusonly}},
      {"export (CSV)", "out.csv",
       {{"export", "phone"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.out != headerline() + expectedexport() ? "not the expected CSV" : p;
        }},
       {{"-csv", "-header", "phone.sqlite", "SELECT * FROM people;"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          if (p.empty()) p = expect("lines", lines(o.out), kRecords + 1);
          return p.empty() ? sameasbefore(o.out) : p;
        }}},
      {"query (any field)", nullptr,
       {{"query", "phone", kCriterion}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.check ? expect("records found", lines(o.out), expectedanyfield()) : p;
        }},
       {{"-tabs", "phone.sqlite", "SELECT * FROM people WHERE " + allfields() + ";"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.check ? expect("rows found", lines(o.out), expectedanyfield()) : p;
        }}},
      {"report (3-line)", "report.txt",
       {{"report", "phone", "addr.tp"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.out != expectedreport() ? "not the expected report" : p;
        }},
       {{"phone.sqlite",
         std::string("SELECT ") + templatesql() + " FROM people ORDER BY lower(Name);"},
        nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.out != expectedreport() ? "not the expected report" : p;
        }}},
      {"check", nullptr,
       {{"check", "phone"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.check && !o.out.empty() ? "problems found: " + o.out : p;
        }},
       {{"phone.sqlite", "PRAGMA quick_check;"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.check && o.out != "ok\n" ? "quick_check: " + o.out : p;
        }}},
      {"import (new, 512)", nullptr,
       {{"import", kNewTitle, "phone.csv"},
        [] { removeandsettle({"fresh.db", "fresh.x", "fresh.x$"}); },
        [](const Outcome& o) {
          std::string p = statusonly(o);
          if (p.empty() && o.err.find(" 512 merged,") == std::string::npos)
            p = "not 512 merged: " + o.err;
          if (p.empty()) p = expect("data file bytes", filebytes("fresh.db"), (kRecords + 1) * 1024L);
          return p;
        }},
       {{"fresh.sqlite", ".import --csv phone.csv people"},
        [] { removeandsettle({"fresh.sqlite", "fresh.sqlite-journal"}); },
        [](const Outcome& o) {
          std::string p = statusonly(o);
          if (p.empty() && o.check) p = sqlcount("fresh.sqlite", "people");
          return p;
        }}},
      {"merge (256 into 256)", nullptr,
       {{"merge", kHalfTitle, "new.csv"}, [] { restorekimo(kHalfTitle); },
        [](const Outcome& o) {
          std::string p = statusonly(o);
          if (p.empty() && o.err.find(" 256 merged,") == std::string::npos)
            p = "not 256 merged: " + o.err;
          if (p.empty()) p = expect("data file bytes", filebytes("half.db"), (kRecords + 1) * 1024L);
          return p;
        }},
       {{"half.sqlite", ".import --csv new.csv people"}, [] { restoresql(kHalfTitle); },
        [](const Outcome& o) {
          std::string p = statusonly(o);
          if (p.empty() && o.check) p = sqlcount("half.sqlite", "people");
          return p;
        }}},
      // Commands still to come: each lights up when the binary knows it.
      // Into the half database: the full one holds the most records a
      // database can.
      {"add", nullptr,
       {{"add", kHalfTitle, "Name=Quist, Zacharias", "Phone=+49 30 1234567", "City=Berlin"},
        [] { restorekimo(kHalfTitle); },
        [](const Outcome& o) {
          std::string p = statusonly(o);
          if (p.empty()) p = expect("data file bytes", filebytes("half.db"), (kHalf + 2) * 1024L);
          return p;
        }},
       {{"half.sqlite", "INSERT INTO people (Name, Phone, City) VALUES "
                        "('Quist, Zacharias', '+49 30 1234567', 'Berlin');"},
        [] { restoresql(kHalfTitle); }, statusonly}},
      {"set", nullptr,
       {{"set", "phone", "--key", kKey, "Phone=+49 30 7654321"}, [] { restorekimo("phone"); },
        statusonly},
       {{"phone.sqlite",
         std::string("UPDATE people SET Phone = '+49 30 7654321' WHERE Name = '") + kKey + "';"},
        [] { restoresql("phone"); }, statusonly}},
      {"delete", nullptr,
       {{"delete", "phone", "--key", kKey}, [] { restorekimo("phone"); }, statusonly},
       {{"phone.sqlite", std::string("DELETE FROM people WHERE Name = '") + kKey + "';"},
        [] { restoresql("phone"); }, statusonly}},
      {"export --format json", "out.json",
       {{"export", "phone", "--format", "json"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() ? expect("records", occurrences(o.out, "\"Name\":"), kRecords) : p;
        }},
       {{"-cmd", ".mode json", "phone.sqlite", "SELECT * FROM people;"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() ? expect("records", occurrences(o.out, "\"Name\":"), kRecords) : p;
        }}},
      {"export --format vcard", "out.vcf",
       {{"export", "phone", "--format", "vcard"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() ? expect("cards", occurrences(o.out, "BEGIN:VCARD"), kRecords) : p;
        }},
       {{"phone.sqlite", kVcardSql}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() ? expect("cards", occurrences(o.out, "BEGIN:VCARD"), kRecords) : p;
        }}},
      {"export --sort City", "sorted.csv",
       {{"export", "phone", "--sort", "City"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() && o.out != headerline() + expectedcityexport() ? "not the expected CSV" : p;
        }},
       {{"-csv", "-header", "phone.sqlite", "SELECT * FROM people ORDER BY City;"}, nullptr,
        [](const Outcome& o) {
          std::string p = statusonly(o);
          return p.empty() ? expect("lines", lines(o.out), kRecords + 1) : p;
        }}},
  };
  return rows;
}

// ---- a sample's folder -----------------------------------------------------------

std::string kimopath() { return KIMO_BINARY; }
std::string sqlitepath() {
  static const std::string path = onpath("sqlite3");
  return path;
}

void mustrun(const std::vector<std::string>& args) {
  Ran r = runprocess(args, nullptr, "setup.err");
  if (r.status != 0)
    throw std::runtime_error("setup failed: " + args[1] + " " + args[2] + ": " +
                             readtextfile("setup.err"));
}

void syncfile(const std::string& name) { syncpath(name.c_str(), O_RDONLY); }

// The data files, the full phone book for both sides ("phone"), and
// pristine copies of it and of the half that a merge starts from
// ("half"), every file on disk before the first invocation.
void setupfolder() {
  writedatafiles();
  std::string k = kimopath(), s = sqlitepath();
  mustrun({k, "import", "phone", "phone.csv"});
  mustrun({s, "phone.sqlite", ".import --csv phone.csv people"});
  mustrun({k, "import", kHalfTitle, "half.csv"});
  mustrun({s, "half.sqlite", ".import --csv half.csv people"});
  if (mkdir("pristine", 0755) != 0) throw std::runtime_error("cannot make pristine/");
  for (const char* f : {"phone.db", "phone.x", "phone.sqlite"})
    copyfresh(f, std::string("pristine/") + f);
  for (const char* f : {"half.db", "half.x", "half.sqlite"}) {
    copyfresh(f, std::string("pristine/") + f);
    std::remove(f);
  }
  for (const char* f : {"phone.csl", "half.csl", "new.csl", "phone.csv", "half.csv", "new.csv",
                        "addr.tp", "phone.db", "phone.x", "phone.sqlite"})
    syncfile(f);
  syncpath("pristine", O_RDONLY | O_DIRECTORY);
  settlefolder();
}

std::string sqlcount(const std::string& file, const char* table) {
  Ran r = runprocess({sqlitepath(), file, std::string("SELECT count(*) FROM ") + table + ";"},
                     "count.out", "count.err");
  std::string got = readtextfile("count.out");
  if (r.status != 0) return "count failed: " + readtextfile("count.err");
  return got == std::to_string(kRecords) + "\n" ? "" : "rows " + got;
}

// Whether the binary refused the command as one it does not know: a usage
// error about an option or an argument it has no use for.
bool unknowncommand(int status, const std::string& err) {
  if (status != 2) return false;
  for (const char* text : {"unrecognized option", "unexpected argument", "unknown command",
                           "invalid option"})
    if (err.find(text) != std::string::npos) return true;
  return false;
}

// One invocation of a side: prepared, run, checked; its time and memory
// go to the sample. Throws the problem when the check fails.
Ran invoke(const Side& side, const std::string& program, const char* output, bool check) {
  if (side.prepare) side.prepare();
  const char* out = check ? (output ? output : "check.out") : output;
  if (out) std::remove(out);
  std::remove("err.txt");
  if (out) settlefolder();
  std::vector<std::string> args = {program};
  args.insert(args.end(), side.args.begin(), side.args.end());
  Ran r = runprocess(args, out, "err.txt");
  Outcome o{r.status, out ? readtextfile(out) : std::string(), readtextfile("err.txt"), check};
  std::string problem = side.check(o);
  if (!problem.empty()) throw std::runtime_error(problem);
  return r;
}

std::string shown(const std::string& program, const Side& side) {
  std::string line = program;
  for (const std::string& a : side.args)
    line += " " + (a.find_first_of(" ;'*(") == std::string::npos ? a
                   : a.find('\'') == std::string::npos ? "'" + a + "'"
                                                        : "\"" + a + "\"");
  return line;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The p-quantile with linear interpolation between the sorted values.
double quantile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  double at = p * static_cast<double>(v.size() - 1);
  size_t lo = static_cast<size_t>(at);
  size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

std::string loadaverage() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

void measurerow(const RowDef& d, ProcessRow& row, int repeats, int invocations) {
  std::string k = kimopath(), s = sqlitepath();
  row.kimo.commandline = "kimo" + shown("", d.kimo);
  row.sql.commandline = "sqlite3" + shown("", d.sql);
  for (int sample = 0; sample < repeats && row.ok; ++sample) {
    Folder folder;
    SampleRunner started;
    setupfolder();
    // Whatever earlier rows and tables left dirty in the page cache goes to
    // the disk now, outside every window: its writeback is no row's work.
    ::sync();
    if (sample == 0) {
      if (d.kimo.prepare) d.kimo.prepare();
      std::vector<std::string> args = {k};
      args.insert(args.end(), d.kimo.args.begin(), d.kimo.args.end());
      Ran probe = runprocess(args, "check.out", "err.txt");
      if (unknowncommand(probe.status, readtextfile("err.txt"))) {
        // The other side is tried once, so that it is ready when the
        // command lands.
        row.built = false;
        try {
          reference.clear();
          invoke(d.sql, s, d.output, true);
        } catch (const std::exception& e) {
          row.problem = std::string("sqlite3: ") + e.what();
        }
        return;
      }
    }
    double kimosum = 0, sqlsum = 0;
    const char* side = "Kimo";
    try {
      reference.clear();
      invoke(d.kimo, k, d.output, true);
      reference.clear();
      side = "sqlite3";
      invoke(d.sql, s, d.output, true);
      for (int i = 0; i < invocations; ++i) {
        side = "Kimo";
        Ran a = invoke(d.kimo, k, d.output, false);
        side = "sqlite3";
        Ran b = invoke(d.sql, s, d.output, false);
        kimosum += a.ms;
        sqlsum += b.ms;
        row.kimo.peakkb = std::max(row.kimo.peakkb, a.peakkb);
        row.sql.peakkb = std::max(row.sql.peakkb, b.peakkb);
      }
    } catch (const std::exception& e) {
      row.ok = false;
      row.problem = std::string(side) + ": " + e.what();
      return;
    }
    row.kimo.samplems.push_back(kimosum / invocations);
    row.sql.samplems.push_back(sqlsum / invocations);
    row.ratios.push_back(kimosum / sqlsum);
  }
}

}  // namespace

ProcessTable runprocesses(int repeats, int invocations, const std::string& only, int spinners) {
  ProcessTable t;
  t.repeats = repeats;
  t.invocations = invocations;
  t.spinners = spinners;
  t.loadbefore = loadaverage();
  if (sqlitepath().empty()) throw std::runtime_error("sqlite3 is not on the PATH");
  // A runner that stops shows as a failed read, not as the end of the benchmark.
  signal(SIGPIPE, SIG_IGN);
  for (const RowDef& d : rowdefs()) {
    if (!only.empty() && std::string(d.name).find(only) == std::string::npos) continue;
    ProcessRow row;
    row.name = d.name;
    measurerow(d, row, repeats, invocations);
    std::fprintf(stderr, ".");
    t.rows.push_back(std::move(row));
  }
  std::fprintf(stderr, "\n");
  t.loadafter = loadaverage();
  return t;
}

void printprocesses(const ProcessTable& t, bool notes) {
  if (t.spinners > 0)
    std::printf("\nWhole processes, the machine busy: %d processes spinning at the benchmark's "
                "priority,\nload average %s at the start, %s at the end\n",
                t.spinners, t.loadbefore.c_str(), t.loadafter.c_str());
  else
    std::printf("\nWhole processes: each command started %d times per sample (fork + exec of the "
                "release binary,\nreaped with wait4), %d samples, quiet machine (load average %s at "
                "the start, %s at the end)\n",
                t.invocations, t.repeats, t.loadbefore.c_str(), t.loadafter.c_str());
  std::printf("%-22s %7s %15s %8s %15s %6s %11s %7s %7s\n", "", "Kimo", "", "sqlite3", "", "ratio",
              "", "Kimo", "sqlite3");
  std::printf("%-22s %7s %15s %8s %15s %6s %11s %7s %7s\n", "row", "ms", "q1-q3", "ms", "q1-q3",
              "", "q1-q3", "peak KB", "peak KB");
  for (const ProcessRow& r : t.rows) {
    if (!r.built) {
      std::printf("%-22s not built yet%s%s\n", r.name.c_str(), r.problem.empty() ? "" : "; ",
                  r.problem.c_str());
      continue;
    }
    if (!r.ok) {
      std::printf("%-22s broken: %s\n", r.name.c_str(), r.problem.c_str());
      continue;
    }
    char kq[32], sq[32], rq[32];
    std::snprintf(kq, sizeof kq, "%.3f-%.3f", quantile(r.kimo.samplems, 0.25),
                  quantile(r.kimo.samplems, 0.75));
    std::snprintf(sq, sizeof sq, "%.3f-%.3f", quantile(r.sql.samplems, 0.25),
                  quantile(r.sql.samplems, 0.75));
    std::snprintf(rq, sizeof rq, "%.2f-%.2f", quantile(r.ratios, 0.25), quantile(r.ratios, 0.75));
    std::printf("%-22s %7.3f %15s %8.3f %15s %6.2f %11s %7ld %7ld\n", r.name.c_str(),
                median(r.kimo.samplems), kq, median(r.sql.samplems), sq, median(r.ratios), rq,
                r.kimo.peakkb, r.sql.peakkb);
  }
  if (!notes) return;
  std::printf(
      "ms: the mean wall time of one invocation (just before fork to just after wait4 reaped it) "
      "in a\nsample; the median over the samples, q1-q3 their quartiles. Both sides alternate, one "
      "invocation\neach; files a command changes are put back, and outputs removed, before each "
      "invocation, outside\nits time. ratio: Kimo's mean / sqlite3's mean in the same sample, "
      "median and quartiles over the\nsamples. peak KB: the largest ru_maxrss of the child over "
      "every invocation.\nThe commands (standard output to the file of the row, or /dev/null):\n");
  for (const ProcessRow& r : t.rows)
    std::printf("  %-22s %s\n  %-22s %s\n", r.name.c_str(), r.kimo.commandline.c_str(), "",
                r.sql.commandline.c_str());
}

void preparefolder() {
  SampleRunner started;
  setupfolder();
}

bool processesok(const ProcessTable& t) {
  for (const ProcessRow& r : t.rows)
    if (r.built && !r.ok) return false;
  return true;
}

}  // namespace bench
