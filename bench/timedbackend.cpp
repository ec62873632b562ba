// The timed script backend and the runs of the program on it.
#include "timedbackend.h"

#include <time.h>

#include "app/settings.h"
#include "app/startup.h"
#include "db/dbfile.h"
#include "db/tags.h"
#include "terminal/screen.h"
#include "terminal/testbackend.h"
#include "ui/palette.h"

namespace bench {

namespace {

long nanoseconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec * 1000000000L + ts.tv_nsec;
}

// Subtracts the counters entry by entry, so the later snapshot must come first: 12 syncs after 9
// gives 3.
kimo::FileStats difference(const kimo::FileStats& later, const kimo::FileStats& earlier) {
  kimo::FileStats d{};
  for (int i = 0; i < 9; ++i) d.ops[i] = later.ops[i] - earlier.ops[i];
  d.bytesread = later.bytesread - earlier.bytesread;
  d.byteswritten = later.byteswritten - earlier.byteswritten;
  d.syncns = later.syncns - earlier.syncns;
  return d;
}

}  // namespace

Clocks Clocks::now() {
  return {nanoseconds(CLOCK_MONOTONIC), nanoseconds(CLOCK_PROCESS_CPUTIME_ID)};
}

// Each read first closes the accounts of the key before it, then hands out the next one. The
// clocks are read at once on entry, so the closing work is not charged to that key. A start at
// 5,000,000 ns and a next read at 7,500,000 ns give 2,500,000 ns.
Key TimedBackend::readkey() {
  Clocks t = Clocks::now();
  if (logkeys_ && havelast_) {
    kimo::FileStats d = difference(kimo::filestats, keyfiles_);
    costs_.push_back({last_, t.wallns - start_.wallns, t.cpuns - start_.cpuns, d.total(),
                      d.ops[static_cast<int>(kimo::FileOp::sync)]});
  }
  // The screen and the database counts are taken here, while they still show what the command left
  // behind.
  if (open_ >= 0) {
    windows_.push_back({.number = open_,
                        .wallns = t.wallns - start_.wallns,
                        .cpuns = t.cpuns - start_.cpuns,
                        .files = difference(kimo::filestats, files_),
                        .expectmet = expect_ == nullptr || screenshows(expect_),
                        .reccount = kimo::db.reccount,
                        .tagcount = kimo::db.tagcount,
                        .fieldcount = kimo::db.fieldcount});
    open_ = -1;
  }
  // Thrown only after the closing above, so the script's last key still gets its window and cost.
  if (next_ >= keys_.size()) throw kimo::ScriptEnd{};
  const BenchKey& k = keys_[next_++];
  if (k.window >= 0) {
    open_ = k.window;
    expect_ = k.expect;
    files_ = kimo::filestats;
  }
  last_ = k.code;
  havelast_ = true;
  keyfiles_ = kimo::filestats;
  // Taken last, so that the bookkeeping above stays outside the window.
  start_ = Clocks::now();
  return k.code;
}

Script& Script::type(std::string_view text) {
  // The cast through uint8_t keeps bytes above 127 from becoming negative key codes where char is
  // signed.
  for (char c : text) keys_.push_back({static_cast<uint8_t>(c), -1, nullptr});
  return *this;
}

Script& Script::key(Key code, int times) {
  for (int i = 0; i < times; ++i) keys_.push_back({code, -1, nullptr});
  return *this;
}

Script& Script::measure(Key code, int window, const char* expect) {
  // Only the pointer expect is stored, so the text must outlive the run that plays the script.
  keys_.push_back({code, window, expect});
  return *this;
}

Script& Script::append(const Script& other) {
  keys_.insert(keys_.end(), other.keys_.begin(), other.keys_.end());
  return *this;
}

int runprogram(TimedBackend& backend) {
  kimo::setbackend(&backend);
  kimo::resetfilehooks();
  int status = -1;
  try {
    status = kimo::runprogram();
  } catch (const kimo::ScriptEnd&) {
    // The status stays -1 on this path, as runprogram was left before it returned one.
    kimo::termfinish();
  }
  kimo::setbackend(nullptr);
  return status;
}

// A script that runs out, or a program exit, cuts fn short without telling the caller.
void runwith(const Script& keys, const std::function<void()>& fn) {
  TimedBackend backend(keys.keys());
  kimo::setbackend(&backend);
  try {
    kimo::startshell();
    fn();
  } catch (const kimo::ScriptEnd&) {
  } catch (const kimo::ProgramExit&) {
  }
  kimo::termfinish();
  kimo::setbackend(nullptr);
}

// Looks at one row at a time, so text that continues on the next row is not found.
bool screenshows(const char* text) {
  for (int y = 0; y < kimo::kScreenRows; ++y)
    if (kimo::screenrow(y).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace bench
