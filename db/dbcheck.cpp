// The data file and the index file read as one snapshot and compared.
#include "db/dbcheck.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "db/dbfile.h"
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

// Compares the data file with its header and then with its index, and collects what disagrees as a
// list of problems instead of stopping at the first. The pass over the blocks records each one's
// state and key and the number of whole blocks; the pass over the index relies on these, so it has
// to come second. Both measure against the record count in the header in memory. Nothing is
// repaired or written here.
enum class BlockState : char { none, live, deleted, broken };

std::string blockword(int b) { return "block " + std::to_string(b); }

// The data file is read in pieces (kPieceBytes, a whole number of blocks)
// into one buffer that each piece reuses: a few pages touched however large
// the file, where a read of the whole file would fault in a page of fresh
// memory for every four blocks.
static_assert(kPieceBytes % kBlockSize == 0);

// What the check learns of the blocks as they are read, and the problems.
struct Checker {
  std::vector<DbProblem> problems;
  std::vector<BlockState> state;
  std::vector<std::array<char, kKeyLength>> keys;
  std::array<char, kBlockSize> header{};
  bool headerok = false;
  int taken = 0;     // blocks given so far, header included
  int live = 0;
  int fields = 0;
  int records = 0;   // as the header counts them

  // The first member of a problem tells whether its number is a data block (false) or an index
  // entry (true).
  void block(int number, std::string text) { problems.push_back({false, number, std::move(text)}); }
  void entry(int number, std::string text) { problems.push_back({true, number, std::move(text)}); }

  // Room for the blocks that want bytes hold.
  void expect(long want) {
    auto blocks = static_cast<size_t>(want / kBlockSize) + 1;
    state.reserve(blocks);
    keys.reserve(blocks);
  }

  // The next whole block of the data file, in file order.
  void take(const char* data) {
    int b = taken++;
    state.push_back(BlockState::none);
    keys.emplace_back();
    if (b == 0) {
      std::memcpy(header.data(), data, kBlockSize);
      headerok = checkheader();
      return;
    }
    if (!headerok) return;
    checkrecord(b, data);
    if (b >= kMaxBlocks) pastthelimit(b);
  }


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
    const char* h = header.data();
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

  // After the last block: what the file as a whole and its header say.
  void checkfile(long tail, long size) {
    int whole = taken;
    if (tail != 0)
      block(whole, "not whole (" + std::to_string(tail) + " of " + std::to_string(kBlockSize) + " bytes)");
    long unread = size / kBlockSize - whole;
    if (unread > 0)
      block(whole, std::to_string(unread) + " more blocks past the limit of " + std::to_string(kMaxBlocks) +
                       ", not read");
    int blocks = dbdigits(header.data() + kHdrBlockCount, 3);
    long held = size / kBlockSize;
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

  void checkindex(const std::vector<char>& index) {
    int whole = taken;
    long size = static_cast<long>(index.size());
    long count = size / static_cast<long>(sizeof(NdxEntry));
    std::vector<NdxEntry> entries(static_cast<size_t>(count));
    if (count > 0) std::memcpy(entries.data(), index.data(), static_cast<size_t>(count) * sizeof(NdxEntry));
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
};

// The files as one read found them.
struct Snapshot {
  long length = 0;          // the data file's bytes read
  long tail = 0;            // of them, those of a last block that is not whole
  long size = 0;            // its size (a huge file is read only so far)
  bool indexread = false;   // the index file was read (none is none: nothing to check)
  bool indexthere = false;
  std::vector<char> index;
  bool inmotion = false;    // another program held the lock or changed a file meanwhile
};

// Reads the whole of what the handle gives from byte 0, up to want bytes:
// whether all came.
bool readall(int handle, std::vector<char>& into, long want) {
  into.assign(static_cast<size_t>(std::max(want, 0L)), 0);
  long have = 0;
  while (have < want) {
    int n = filereadat(handle, into.data() + have, static_cast<int>(want - have), have);
    if (n <= 0) break;
    have += n;
  }
  into.resize(static_cast<size_t>(have));
  return have == want;
}

// The data file from byte 0, up to want bytes, handed to the checker block
// by block: whether all came.
bool readdata(int handle, Snapshot& s, Checker& checker, long want) {
  checker.expect(want);
  std::vector<char> piece(static_cast<size_t>(std::min(want, kPieceBytes)));
  long have = 0;
  long held = 0;   // bytes at the piece's start not yet handed on, less than a block
  while (have < want) {
    long room = std::min(static_cast<long>(piece.size()) - held, want - have);
    int n = filereadat(handle, piece.data() + held, static_cast<int>(room), have);
    if (n <= 0) break;
    have += n;
    held += n;
    long whole = held / kBlockSize * kBlockSize;
    for (long at = 0; at < whole; at += kBlockSize) checker.take(piece.data() + at);
    std::memmove(piece.data(), piece.data() + whole, static_cast<size_t>(held - whole));
    held -= whole;
  }
  s.length = have;
  s.tail = held;
  return have == want;
}

Snapshot takesnapshot(Checker& checker) {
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
  bool whole = readdata(data.get(), s, checker, std::min(s.size, kCheckedBytes));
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

// The problems of one snapshot.
Checker check(Snapshot& snap) {
  Checker checker;
  snap = takesnapshot(checker);
  if (checker.taken == 0) {
    checker.block(0, "not whole (" + std::to_string(snap.length) + " of " + std::to_string(kBlockSize) + " bytes)");
    return checker;
  }
  if (!checker.headerok) return checker;
  checker.checkfile(snap.tail, snap.size);
  if (snap.indexthere) checker.checkindex(snap.index);   // none: the next opening rebuilds it
  return checker;
}

}  // namespace

DbCheck dbcheck() {
  DbCheck result;
  useconds_t pause = kFirstPause;
  for (int read = 1;; ++read) {
    Snapshot snap;
    Checker checker = check(snap);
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
