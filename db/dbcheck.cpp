// The data file and the index file read as one snapshot and compared.
#include "db/dbcheck.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "db/database.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

// A data file larger than this is read only this far: its blocks past the
// limit are named up to here, the rest counted.
constexpr long kCheckedBytes = 64L * 1024 * 1024;
// The pause before another read of files in motion: long enough for a
// writer to pass from its blocks to its counts, and doubled each time.
constexpr useconds_t kFirstPause = 20 * 1000;

enum class BlockState : char { none, live, deleted, broken };

std::string blockword(int b) { return "block " + std::to_string(b); }

// The files as one read found them.
struct Snapshot {
  // The data file, header included: read into the whole-file image, which
  // the check borrows from the opening (it no longer stands for the file
  // then), or for a data file larger than the image into own.
  const char* data = nullptr;
  size_t length = 0;
  std::vector<char> own;
  long size = 0;            // its size (data may hold less of a huge file)
  bool indexread = false;   // the index file was read (none is none: nothing to check)
  bool indexthere = false;
  std::vector<char> index;
  bool inmotion = false;    // another program held the lock or changed a file meanwhile
};

// Reads the whole of what the handle gives from byte 0, up to want bytes,
// to where there is room for them: the bytes read.
long readinto(int handle, char* to, long want) {
  long have = 0;
  while (have < want) {
    int n = filereadat(handle, to + have, static_cast<int>(want - have), have);
    if (n <= 0) break;
    have += n;
  }
  return have;
}

bool readall(int handle, std::vector<char>& into, long want) {
  into.assign(static_cast<size_t>(std::max(want, 0L)), 0);
  long have = readinto(handle, into.data(), want);
  into.resize(static_cast<size_t>(have));
  return have == want;
}

// The data file into the snapshot, up to want bytes: whether all came.
bool readdata(int handle, Snapshot& s, long want) {
  char* to;
  if (want <= kImageBytes) {
    to = dbborrowimage();
  } else {
    s.own.resize(static_cast<size_t>(want));
    to = s.own.data();
  }
  long have = readinto(handle, to, want);
  s.data = to;
  s.length = static_cast<size_t>(have);
  return have == want;
}

Snapshot takesnapshot() {
  Snapshot s;
  char name[kFileNameMax];
  char xname[kFileNameMax];
  dbownfile(name, ".db");
  dbownfile(xname, ".x");
  // Opened again by name for each read: a pack may have put a new file
  // there since the opening.
  FileHandle data(fileopen(name, kOpenRead | kOpenRegular | kOpenNoAtime));
  if (!data.valid()) {
    s.inmotion = true;
    return s;
  }
  FileStatus databefore = filestatus(data.get());
  bool lockedbefore = filelockheld(data.get());
  s.size = databefore.size;
  bool whole = readdata(data.get(), s, std::min(s.size, kCheckedBytes));
  FileStatus indexbefore;
  if (!lockedbefore) {
    s.indexread = true;
    FileHandle x(fileopen(xname, kOpenRead | kOpenNoFollow | kOpenRegular | kOpenNoAtime));
    if (x.valid()) {
      s.indexthere = true;
      indexbefore = filestatus(x.get());
      readall(x.get(), s.index, indexbefore.size);
    }
  }
  bool unchanged = whole && filestatus(data.get()).unchangedsince(databefore) && filesame(data.get(), name);
  if (s.indexread) {
    FileStatus indexafter;
    if (s.indexthere) indexafter = filestatus(xname);
    // filestatus of a name follows links; the index file is none, so a
    // link there now is another file as well.
    unchanged = unchanged && !fileislink(xname) &&
                (s.indexthere ? indexafter.unchangedsince(indexbefore) : indexafter.kind == FileKind::missing);
  }
  s.inmotion = lockedbefore || filelockheld(data.get()) || !unchanged;
  return s;
}

struct Checker {
  const Snapshot& snap;
  std::vector<DbProblem> problems;
  std::vector<BlockState> state;
  std::vector<std::array<char, kKeyLength>> keys;
  int whole = 0;     // whole blocks in the data file, header included
  int live = 0;
  int fields = 0;
  int records = 0;   // as the header counts them

  explicit Checker(const Snapshot& s) : snap(s) {}

  void block(int number, std::string text) { problems.push_back({false, number, std::move(text)}); }
  void entry(int number, std::string text) { problems.push_back({true, number, std::move(text)}); }

  const char* at(int b) const { return snap.data + static_cast<size_t>(b) * kBlockSize; }

  void checkrecord(int b, const char* data) {
    char status = data[kStatusOffset];
    if (status != kLiveMark && status != kDeletedMark) {
      std::string shown = status >= 32 && status < 127 ? std::string("\"") + status + "\""
                                                       : std::to_string(static_cast<unsigned char>(status));
      block(b, "status byte " + shown + " is neither live (\"-\") nor deleted (\"D\")");
      state[static_cast<size_t>(b)] = BlockState::broken;
      return;
    }
    if (status == kDeletedMark) {
      state[static_cast<size_t>(b)] = BlockState::deleted;
      return;
    }
    state[static_cast<size_t>(b)] = BlockState::live;
    if (b < kMaxBlocks) ++live;
    dbmakekey(keys[static_cast<size_t>(b)].data(), data);
    if (std::memchr(data, 0, kStatusOffset)) block(b, "a zero byte in the record");
    // The line feeds are counted up to the fields' number, which is all the
    // check asks (fewer are all of them, and named).
    int lfs = 0;
    const char* end = data + kStatusOffset;
    for (const char* p = data; lfs < fields && p < end; ++lfs) {
      p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (!p) break;
      ++p;
    }
    if (lfs < fields)
      block(b, std::to_string(lfs) + " line feeds, fewer than its " + std::to_string(fields) + " fields");
  }

  // The header as the snapshot holds it (the opening checked it; a file put
  // in its place since may say otherwise).
  bool checkheader() {
    if (snap.length < static_cast<size_t>(kBlockSize)) {
      block(0, "not whole (" + std::to_string(snap.length) + " of " + std::to_string(kBlockSize) + " bytes)");
      return false;
    }
    const char* h = at(0);
    for (int i = kHdrFieldCount; i < kHdrBlockCount + 3; ++i) {
      if (h[i] < '0' || h[i] > '9') {
        block(0, "the header's counts are not numbers");
        return false;
      }
    }
    fields = dbdigits(h + kHdrFieldCount, 2);
    records = dbdigits(h + kHdrRecordCount, 3);
    return true;
  }

  void checkblocks() {
    whole = static_cast<int>(snap.length / kBlockSize);
    state.assign(static_cast<size_t>(whole) + 1, BlockState::none);
    keys.assign(static_cast<size_t>(whole) + 1, {});
    for (int b = 1; b < whole; ++b) {
      checkrecord(b, at(b));
      if (b >= kMaxBlocks) pastthelimit(b);
    }
    long tail = static_cast<long>(snap.length % kBlockSize);
    if (tail != 0)
      block(whole, "not whole (" + std::to_string(tail) + " of " + std::to_string(kBlockSize) + " bytes)");
    long unread = snap.size / kBlockSize - whole;
    if (unread > 0)
      block(whole, std::to_string(unread) + " more blocks past the limit of " + std::to_string(kMaxBlocks) +
                       ", not read");
    int blocks = dbdigits(at(0) + kHdrBlockCount, 3);
    long held = snap.size / kBlockSize;
    if (blocks != held)
      block(0, "the header counts " + std::to_string(blocks) + " blocks, the file holds " + std::to_string(held));
    if (records != live)
      block(0, "the header counts " + std::to_string(records) + " records, " + std::to_string(live) +
                   " blocks are live");
  }

  // No opening shows a block from kMaxBlocks on, and none may cut it: the
  // database opens read-only, and each such block is named.
  void pastthelimit(int b) {
    const char* what = state[static_cast<size_t>(b)] == BlockState::live      ? "a live record"
                       : state[static_cast<size_t>(b)] == BlockState::deleted ? "a deleted record"
                                                                              : "no record";
    block(b, std::string(what) + " past the limit of " + std::to_string(kMaxBlocks) +
                 " blocks, which no opening shows");
  }

  void checkindex() {
    if (!snap.indexthere) return;   // none: the next opening rebuilds it
    long size = static_cast<long>(snap.index.size());
    long count = size / static_cast<long>(sizeof(NdxEntry));
    std::vector<NdxEntry> entries(static_cast<size_t>(count));
    if (count > 0) std::memcpy(entries.data(), snap.index.data(), static_cast<size_t>(count) * sizeof(NdxEntry));
    std::vector<int> first(state.size(), 0);   // the entry that names a block first
    int checked = static_cast<int>(std::min<long>(count, records));
    for (int i = 0; i < checked; ++i) {
      int n = i + 1;
      int b = entries[static_cast<size_t>(i)].blocknumber();
      std::string which = "names " + blockword(b);
      if (b < 1 || b >= whole || b >= kMaxBlocks) {
        entry(n, which + ", which the data file does not hold");
        continue;
      }
      auto ub = static_cast<size_t>(b);
      if (first[ub]) {
        entry(n, which + ", as entry " + std::to_string(first[ub]) + " does");
        continue;
      }
      first[ub] = n;
      if (state[ub] == BlockState::deleted) {
        entry(n, which + ", which is deleted");
      } else if (state[ub] == BlockState::broken) {
        entry(n, which + ", which is no record");
      } else if (std::memcmp(entries[static_cast<size_t>(i)].key, keys[ub].data(), kKeyLength) != 0) {
        entry(n, "its key differs from that of " + blockword(b));
      }
    }
    if (size % static_cast<long>(sizeof(NdxEntry)) != 0) entry(static_cast<int>(count) + 1, "not whole");
    if (count < records)
      entry(static_cast<int>(count) + 1, "missing: the header counts " + std::to_string(records) +
                                             " records, the file holds " + std::to_string(count) + " entries");
    if (count > records)
      entry(records + 1, "one of " + std::to_string(count - records) + " entries more than the header's " +
                             std::to_string(records) + " records");
    if (count < records) return;   // the opening refuses such an index anyway
    for (int b = 1; b < whole && b < kMaxBlocks; ++b)
      if (state[static_cast<size_t>(b)] == BlockState::live && !first[static_cast<size_t>(b)])
        block(b, "live, but no index entry names it");
  }

  void run() {
    if (!checkheader()) return;
    checkblocks();
    checkindex();
  }
};

}  // namespace

DbCheck dbcheck() {
  DbCheck result;
  useconds_t pause = kFirstPause;
  for (int read = 1;; ++read) {
    Snapshot snap = takesnapshot();
    Checker checker(snap);
    checker.run();
    result.problems = std::move(checker.problems);
    result.indexchecked = snap.indexread;
    result.inmotion = snap.inmotion && !result.problems.empty();
    // A snapshot without problems is a whole database, however it moved; one
    // of files at rest shows what is there.
    if (!result.inmotion || read == kCheckReads) return result;
    usleep(pause);
    pause *= 2;
  }
}

}  // namespace kimo
