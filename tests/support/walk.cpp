// Whole-program runs with faults and crashes, and the checks afterwards.
#include "support/walk.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>

#include "app/startup.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/records.h"
#include "support/driver.h"
#include "support/invariants.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "terminal/testbackend.h"

namespace kimo::testing {

namespace {

constexpr const char* kFatalLine = "/// A fatal I/O error has occurred.  ///";
constexpr const char* kCodeLabel = "ERROR CODE:";

// Leaves the program from wherever a turned-aside dialogue left it: Esc
// closes every box, form, prompt and menu; from the browser it opens the
// main menu, where "c" closes the database; in the opening menu Esc quits.
constexpr Key kWayOut[] = {kEsc, 'c', kEsc, 'c', kEsc, 'c', kEsc, 'c',
                           kEsc, 'c', kEsc, 'c', kEsc, 'c', kEsc, 'c'};

// The fatal screen's routine and code, when the screen shows it.
bool readfatal(WalkRun& run) {
  // Scans the rows top down, and a code label counts only on or below the row that shows the fatal
  // line. When either is missing the result is false and run stays untouched, so the next key read
  // looks again.
  int codey = -1;
  int codex = -1;
  bool seen = false;
  for (int y = 0; y < kScreenRows; ++y) {
    std::string r = screenrow(y);
    if (r.find(kFatalLine) != std::string::npos) seen = true;
    size_t at = r.find(kCodeLabel);
    if (seen && at != std::string::npos && codey < 0) {
      codey = y;
      // The position is three characters past the end of the label: a label starting at column 10
      // is 11 characters long, so codex becomes 24.
      codex = static_cast<int>(at + std::strlen(kCodeLabel) + 3);
    }
  }
  if (!seen || codey < 0) return false;
  std::string r = screenrow(codey);
  size_t open = r.find('(', static_cast<size_t>(codex));
  size_t close = r.find(')', static_cast<size_t>(codex));
  run.fatal = true;
  run.fatalx = codex;
  run.fataly = codey;
  run.fatalattr = screenattr_at(codex, codey);
  // Without a well-formed pair of parentheses the rest of the row is kept as the routine and
  // fatalcode stays 0; the screen still counts as fatal.
  if (open == std::string::npos || close == std::string::npos || close < open) {
    run.fatalroutine = r.substr(static_cast<size_t>(codex));
    return true;
  }
  // "dbwriteraw(3)" splits into the routine "dbwriteraw" and the code 3.
  run.fatalroutine = r.substr(static_cast<size_t>(codex), open - static_cast<size_t>(codex));
  try {
    run.fatalcode = std::stoi(r.substr(open + 1, close - open - 1));
  } catch (...) {
    // std::stoi throws when no number stands between the parentheses or it does not fit an int.
    // The mark shows in messages that the code 0 was not read from the screen.
    run.fatalroutine += "?";
  }
  return true;
}

// Feeds the script to the program and does its bookkeeping in readkey, the moment the program
// waits for the user. The three parts become one key list, with commandat_ and finishat_ as the
// indexes where command and finish begin: 2 prelude and 3 command keys give 2 and 5.
class WalkBackend : public Backend {
 public:
  WalkBackend(const WalkScript& s, WalkRun& run, std::function<void(bool)> atkey)
      : run_(run), atkey_(std::move(atkey)) {
    auto add = [this](const std::string& part) {
      for (const ScriptKey& k : keys(part)) keys_.push_back(k.code);
    };
    add(s.prelude);
    commandat_ = keys_.size();
    add(s.command);
    finishat_ = keys_.size();
    add(s.finish);
  }
  void start() override {}
  void stop() override {}
  void present(const Screen&) override {}
  bool keywaiting() override { return false; }

  Key readkey() override {
    // Taken before anything else, so the screen is kept even when this read ends in the fatal
    // answer or in ScriptEnd.
    run_.screens.push_back(screendump());
    if (!run_.fatal && readfatal(run_)) return kEsc;
    // After the fatal screen every read gets Esc: the script stands still, keysread stops counting
    // and atkey_ is no longer called.
    if (run_.fatal) return kEsc;
    bool starts = false;
    // The flag is needed because next_ can stand at the same index for several reads once the
    // script has run out. With 40 operations done before the command, commandfirst is 41; if the
    // finish is reached with the total still 40, commandlast is 40 and the range is empty.
    if (next_ == commandat_ && !commandseen_) {
      commandseen_ = starts = true;
      run_.commandfirst = filestats.total() + 1;
    }
    if (next_ == finishat_ && !finishseen_) {
      finishseen_ = true;
      run_.commandlast = filestats.total();
    }
    // Runs before the key is handed over, so the callback sees the files as the program left them
    // while waiting.
    if (atkey_) atkey_(starts);
    if (next_ < keys_.size()) {
      ++run_.keysread;
      return keys_[next_++];
    }
    run_.tailused = true;
    if (way_ < std::size(kWayOut)) return kWayOut[way_++];
    // Unwinds out of runprogram to the handler in playrun, which marks the run as stuck.
    throw ScriptEnd{};
  }

 private:
  WalkRun& run_;
  std::function<void(bool)> atkey_;
  std::vector<Key> keys_;
  size_t commandat_ = 0;
  size_t finishat_ = 0;
  size_t next_ = 0;
  size_t way_ = 0;
  bool commandseen_ = false;
  bool finishseen_ = false;
};

void playrun(const WalkScript& script, const FaultPlan& plan, const std::function<void(bool)>& atkey,
             WalkRun& run) {
  WalkBackend backend(script, run, atkey);
  resetfilehooks();
  if (plan) {
    // The first fault alone is recorded, but later ones are still passed on, so a plan may strike
    // repeatedly. The plan is copied into the hook, while run is held by reference and must
    // outlive it.
    filefault = [&run, plan](FileOp op, long seq, const char* name) {
      Fault f = plan(op, seq, name);
      if (f != Fault::none && !run.faulted) {
        run.faulted = true;
        run.faultop = op;
        run.faultkind = f;
        run.faultseq = seq;
        run.faultname = name ? name : "";
      }
      return f;
    };
  }
  setbackend(&backend);
  try {
    run.status = kimo::runprogram();
    run.ended = true;
  } catch (const ScriptEnd&) {
    run.stuck = true;
  }
  // The backend is a local of this function, so the pointer to it must be withdrawn before
  // returning. The operation total is read before the hooks are reset.
  setbackend(nullptr);
  run.totalops = filestats.total();
  // Still zero when the finish keys were never reached, for instance after a fatal screen during
  // the command; the command's range then extends to the last operation of the run.
  if (run.commandlast == 0) run.commandlast = run.totalops;
  resetfilehooks();
}

std::string joined(const Fields& f) {
  std::string s;
  for (size_t i = 0; i < f.size(); ++i) s += (i ? "|" : "") + f[i];
  return s;
}

// Records as text for the shared page of a crash run: one per line,
// fields separated by a unit separator.
std::string encode(const std::vector<Fields>& records) {
  // The round trip through decode relies on fields holding neither a newline nor the separator. A
  // record without fields would come back as one with a single empty field.
  std::string out;
  for (const Fields& f : records) {
    for (size_t i = 0; i < f.size(); ++i) out += (i ? "\x1f" : "") + f[i];
    out += '\n';
  }
  return out;
}

std::vector<Fields> decode(const std::string& text) {
  std::vector<Fields> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    Fields f;
    size_t p = 0;
    for (;;) {
      // Empty fields survive, since each separator ends one field and the rest of the line is the
      // last: a, separator, separator, b gives "a", "" and "b".
      size_t q = line.find('\x1f', p);
      f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
      if (q == std::string::npos) break;
      p = q + 1;
    }
    out.push_back(f);
  }
  return out;
}

}  // namespace

bool WalkRun::shown(const std::string& text) const {
  for (const std::string& s : screens)
    if (s.find(text) != std::string::npos) return true;
  return false;
}

WalkRun walk(const WalkScript& script, const FaultPlan& plan, const std::string& title) {
  WalkRun run;
  // The records as they were when the program last waited for the user
  // before the fault struck.
  playrun(script, plan, [&](bool commandstarts) {
    if (commandstarts) {
      run.atcommand = folderfiles();
      run.atcommandrecords = storedrecords(title);
    }
    if (!run.faulted) run.reported = storedrecords(title);
  }, run);
  return run;
}

FaultPlan faultat(long seq, Fault fault) {
  // A number beyond the run's last operation never matches, which leaves faulted false in the
  // result.
  return [seq, fault](FileOp, long s, const char*) { return s == seq ? fault : Fault::none; };
}

const char* opname(FileOp op) {
  // The names must stand in the order of FileOp's values, which index this table; the assertion
  // below checks their number, not their order.
  static const char* const kNames[] = {"open", "close", "read", "write", "seek", "rename",
                                       "remove", "sync", "size", "attributes", "folder", "resolve"};
  static_assert(std::size(kNames) == kFileOps, "a name for every kind of file operation");
  return kNames[static_cast<int>(op)];
}

std::string describe(const WalkRun& run) {
  std::ostringstream s;
  if (run.faulted)
    s << "fault at operation " << run.faultseq << " (" << opname(run.faultop)
      << (run.faultname.empty() ? "" : " " + run.faultname) << ")";
  else
    s << "no fault";
  if (run.fatal) s << "; fatal screen " << run.fatalroutine << "(" << run.fatalcode << ")";
  if (run.ended) s << "; ended with status " << run.status;
  if (run.stuck) s << "; did not end";
  else if (run.tailused) s << "; left through the way out";
  return s.str();
}

FileSet folderfiles() {
  FileSet files;
  DIR* dir = opendir(".");
  if (!dir) return files;
  while (dirent* e = readdir(dir)) {
    struct stat st;
    // lstat does not follow symbolic links, so links are skipped along with folders.
    if (lstat(e->d_name, &st) != 0 || !S_ISREG(st.st_mode)) continue;
    files[e->d_name] = readfile(e->d_name);
  }
  closedir(dir);
  return files;
}

void putfiles(const FileSet& files) {
  for (const auto& [name, bytes] : files) writefile(name, bytes);
}

Reopened reopen(const std::string& title) {
  Reopened r;
  resetfilehooks();
  RunResult run = runwith("", [&] {
    r.code = dbopen(title.c_str());
    if (r.code < 0) return;
    r.broken = checkopendatabase();
    for (int p = 1; p <= db.reccount; ++p) {
      dbreadrec(p, recordbuffer);
      Fields f;
      int at = 0;
      for (int i = 0; i < db.fieldcount; ++i) {
        // Fields end at a newline or at kStatusOffset: "ab\ncd\n" gives "ab" from 0 to 2, then
        // "cd" from 3 to 5. A record with too few newlines yields empty fields for the rest.
        int end = at;
        while (end < kStatusOffset && recordbuffer[end] != '\n') ++end;
        f.push_back(std::string(recordbuffer + at, static_cast<size_t>(end - at)));
        at = end + 1;
      }
      r.records.push_back(f);
    }
    dbclose();
  });
  r.askedkey = run.scriptdone;
  // Covers an open that did not get as far as a completed dbclose, so that the handle does not
  // stay open into the next run.
  if (db.dbfile >= 0) {
    fileclose(db.dbfile);
    dbstate.dbfile = -1;
  }
  std::string bytes = readfile(title + ".db");
  // Two whole blocks followed by 10 bytes leave 10 here.
  r.tornbytes = static_cast<long>(bytes.size() % kBlockSize);
  if (r.code >= 0) {
    // The whole blocks are checked; a torn tail is reported apart.
    std::string whole = bytes.substr(0, bytes.size() - static_cast<size_t>(r.tornbytes));
    // The check works on a temporary copy cut to whole blocks; the database file itself keeps its
    // torn tail.
    writefile("walk-check$.db", whole);
    r.diskcheck = checkdatafile("walk-check$");
    std::remove("walk-check$.db");
  }
  return r;
}

std::string showrecords(const std::vector<Fields>& records) {
  std::string s = "{";
  for (size_t i = 0; i < records.size(); ++i) s += (i ? ", " : "") + joined(records[i]);
  return s + "}";
}

std::string duplicates(const std::vector<Fields>& records) {
  std::set<std::string> whole;
  std::set<std::string> keys;
  std::string out;
  for (const Fields& f : records) {
    // A full repeat is not reported again as a shared key. The records a|1, a|2, a|1 give "key a
    // twice; record a|1 twice; ", and no repeats give an empty string.
    if (!whole.insert(joined(f)).second) out += "record " + joined(f) + " twice; ";
    else if (!f.empty() && !keys.insert(f[0]).second) out += "key " + f[0] + " twice; ";
  }
  return out;
}

CrashRun crashrun(const WalkScript& script, long at, const std::string& title,
                  const FaultPlan& plan) {
  constexpr size_t kPage = 1 << 16;
  // A shared mapping is what lets the parent read the child's notes after its abrupt end; ordinary
  // memory is separate after fork. The page holds the text's length, the key count, then the text.
  void* shared = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  CrashRun out;
  if (shared == MAP_FAILED) return out;
  auto* page = static_cast<char*>(shared);
  std::memset(page, 0, kPage);
  // Output still buffered would be copied into the child and could be written twice.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    long keys = 0;
    auto atkey = [&](bool) {
      std::string text = encode(storedrecords(title));
      // The 16 bytes leave room for the two longs in front. Text that does not fit is dropped, so
      // reported comes back empty.
      if (text.size() + 16 > kPage) text.clear();
      ++keys;
      // A length of -1 marks the page as being written.
      long busy = -1;
      // The order matters: the real length goes in last, so a child that dies during the update
      // leaves -1 and the parent does not decode half-written records.
      std::memcpy(page, &busy, sizeof busy);
      std::memcpy(page + 2 * sizeof(long), text.data(), text.size());
      std::memcpy(page + sizeof(long), &keys, sizeof keys);
      long length = static_cast<long>(text.size());
      std::memcpy(page, &length, sizeof length);
    };
    WalkRun run;
    FaultPlan crash = [at, plan](FileOp op, long seq, const char* name) {
      // The crash takes precedence over whatever plan would do at the same operation.
      if (seq == at) return Fault::crash;
      return plan ? plan(op, seq, name) : Fault::none;
    };
    playrun(script, crash, atkey, run);
    // _exit skips the exit handlers and stream flushing inherited from the test process. Status 3
    // stands for a run that did not end.
    _exit(run.ended ? run.status : 3);
  }
  int status = 0;
  if (pid > 0) {
    // waitpid can return early when a signal interrupts it, so the wait is repeated until the
    // child is collected.
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
      out.status = WEXITSTATUS(status);
      out.crashed = out.status == kCrashExitStatus;
    } else if (WIFSIGNALED(status)) {
      out.signal = WTERMSIG(status);
    }
    long length = 0;
    std::memcpy(&length, page, sizeof length);
    std::memcpy(&out.keysread, page + sizeof(long), sizeof(long));
    if (length > 0) out.reported = decode(std::string(page + 2 * sizeof(long), static_cast<size_t>(length)));
  }
  munmap(shared, kPage);
  return out;
}

}  // namespace kimo::testing
