// Output replaced when whole, standard input kept for a second reading, the
// scratch folder of an import.
#include "cli/batchfiles.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "terminal/osfiles.h"
#include "terminal/scratch.h"

namespace kimo {

namespace {

constexpr const char* kStandardOutput = "-";
constexpr const char* kScratchPrefix = "kimo-import";

std::string reason(int error) { return error ? std::strerror(error) : "short write"; }

}  // namespace

void complain(std::string_view what, std::string_view why) {
  std::fprintf(stderr, "kimo: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
}

bool BatchOutput::open(const std::string& name, const std::string& shown) {
  if (name == kStandardOutput) {
    shown_ = "standard output";
    if (file_.attach(STDOUT_FILENO, shown_, true)) return true;
  } else {
    shown_ = shown;
    if (file_.open(name)) return true;
  }
  return fail();
}

bool BatchOutput::fail() {
  complain(shown_, reason(file_.error()));
  return false;
}

bool BatchOutput::write(std::string_view bytes) {
  if (!file_.isopen()) return false;
  if (bytes.empty()) return true;
  return file_.write(bytes.data(), static_cast<int>(bytes.size())) || fail();
}

bool BatchOutput::commit() {
  if (!file_.isopen()) return false;
  return file_.commit() || fail();
}

namespace {

// The bytes of a pipe or a device, read once to their end, in an unnamed
// scratch file put back at its start; -1 (and said why) when they cannot
// be kept.
int keepcopy(int from, const std::string& shown) {
  errno = 0;
  int kept = filetemp();
  if (kept < 0) {
    complain(shown, "cannot keep it: " + reason(errno));
    return -1;
  }
  auto giveup = [kept, &shown](const std::string& why) {
    complain(shown, why);
    fileclose(kept);
    return -1;
  };
  std::vector<char> piece(GatheredWriter::kGatherPiece);
  for (;;) {
    errno = 0;
    int n = fileread(from, piece.data(), static_cast<int>(piece.size()));
    if (n < 0) return giveup(errno ? std::strerror(errno) : "cannot be read");
    if (n == 0) break;
    errno = 0;
    if (filewrite(kept, piece.data(), n) != n) return giveup("cannot keep it: " + reason(errno));
  }
  if (fileseek(kept, 0) != 0) return giveup("cannot be read again from its start");
  return kept;
}

}  // namespace

BatchInput::BatchInput(const std::string& name, const std::string& shown) {
  if (name == "-") {
    handle_ = keepcopy(STDIN_FILENO, "standard input");
    return;
  }
  errno = 0;
  // The user named it: a FIFO (<(cmd), /dev/stdin) is waited for and read
  // like standard input.
  int named = fileopen(name.c_str(), kOpenRead | kOpenWait);
  if (named < 0) {
    complain(shown, errno ? std::strerror(errno) : "not a file that can be read");
    return;
  }
  if (!fileisdevice(named)) {
    handle_ = named;
    return;
  }
  handle_ = keepcopy(named, shown);
  fileclose(named);
}

BatchInput::~BatchInput() {
  if (handle_ >= 0) fileclose(handle_);
}

bool ScratchFolder::enter() {
  errno = 0;
  name_ = filemakefolder(kScratchPrefix);
  if (name_.empty()) {
    complain(".", "cannot make a scratch folder: " + std::string(errno ? std::strerror(errno) : "refused"));
    return false;
  }
  scratchmade(name_.c_str(), true);
  errno = 0;
  parent_ = fileopen(".", kOpenFolder);
  if (parent_ < 0 || filechangefolder(name_.c_str()) != 0) {
    complain(name_, errno ? std::strerror(errno) : "cannot be entered");
    return false;
  }
  inside_ = true;
  // The lock first, then the mark that says it is held: a lock file that
  // another command finds unmarked may be one whose maker has not locked
  // it yet, and its folder is left alone.
  errno = 0;
  lock_ = fileopen(kScratchLock, kOpenExclusive | kOpenPrivate);
  if (lock_ < 0 || filelock(lock_) != 0 || filewrite(lock_, "1", 1) != 1) {
    complain(inside(kScratchLock), errno ? std::strerror(errno) : "cannot be locked");
    return false;
  }
  sweepscratch(parent_);
  return true;
}

void ScratchFolder::leave() {
  if (inside_ && parent_ >= 0 && filechangefolder(parent_) == 0) inside_ = false;
}

ScratchFolder::~ScratchFolder() {
  leave();
  if (!name_.empty() && !inside_) {
    std::vector<std::string> names;
    if (filelistfolder(name_.c_str(), names))
      for (const std::string& n : names) fileremove(inside(n).c_str());
    if (fileremovefolder(name_.c_str()) == 0 || !fileexists(name_.c_str())) scratchgone(name_.c_str());
  }
  if (lock_ >= 0) fileclose(lock_);
  if (parent_ >= 0) fileclose(parent_);
}

namespace {

// "kimo-import." and the six random letters and digits of filemakefolder.
bool scratchname(const std::string& name) {
  const std::string front = std::string(kScratchPrefix) + ".";
  if (name.size() != front.size() + 6 || name.compare(0, front.size(), front) != 0) return false;
  return std::all_of(name.begin() + static_cast<long>(front.size()), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

bool endswith(const std::string& name, std::string_view end) {
  return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

// What an import puts in its scratch folder: the data file, the index file
// and the index file's scratch of the database it builds.
bool scratchentry(const std::string& name) {
  return endswith(name, ".db") || endswith(name, ".x") || endswith(name, ".x$");
}

// The folder of that name inside folder, when it is a scratch folder that
// a killed command left: its entries and the folder go.
void sweepone(int folder, const std::string& name) {
  FileStatus look = filestatusin(folder, name.c_str());
  if (look.kind != FileKind::folder || look.owner != static_cast<long>(::geteuid())) return;
  FileHandle scratch(fileopenin(folder, name.c_str(), kOpenFolder));
  if (!scratch.valid()) return;
  FileStatus opened = filestatus(scratch.get());
  if (opened.kind != FileKind::folder || opened.owner != look.owner) return;
  std::vector<std::string> entries;
  if (!filelistfolder(scratch.get(), entries)) return;
  bool locked = false;
  for (const std::string& e : entries) {
    FileStatus entry = filestatusin(scratch.get(), e.c_str());
    if (entry.kind != FileKind::regular) return;
    if (e == kScratchLock) {
      locked = true;
    } else if (!scratchentry(e)) {
      return;
    }
  }
  if (!locked) return;
  // Held while its entries go, so that no other command sweeps it too.
  FileHandle lock(fileopenin(scratch.get(), kScratchLock, kOpenRead | kOpenRegular));
  if (!lock.valid() || filelock(lock.get()) != 0 || filesize(lock.get()) < 1) return;
  for (const std::string& e : entries) fileremovein(scratch.get(), e.c_str());
  fileremovefolderin(folder, name.c_str());
}

}  // namespace

void sweepscratch(int folder) {
  std::vector<std::string> names;
  if (!filelistfolder(folder, names)) return;
  for (const std::string& name : names)
    if (scratchname(name)) sweepone(folder, name);
}

}  // namespace kimo
