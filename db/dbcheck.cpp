// The data file and the index file read through and compared.
#include "db/dbcheck.h"

#include <algorithm>
#include <cstring>

#include "db/database.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

enum class BlockState : char { none, live, deleted, broken };

std::string blockword(int b) { return "block " + std::to_string(b); }

struct Checker {
  std::vector<DbProblem> problems;
  BlockState state[kMaxBlocks + 1] = {};
  char keys[kMaxBlocks + 1][kKeyLength] = {};
  int whole = 0;     // whole blocks in the data file, header included
  int live = 0;
  int records = dbdigits(db.dbheader + kHdrRecordCount, 3);   // as the header counts them

  void block(int number, std::string text) { problems.push_back({false, number, std::move(text)}); }
  void entry(int number, std::string text) { problems.push_back({true, number, std::move(text)}); }

  void checkrecord(int b, const char* data) {
    char status = data[kStatusOffset];
    if (status != kLiveMark && status != kDeletedMark) {
      std::string shown = status >= 32 && status < 127 ? std::string("\"") + status + "\""
                                                       : std::to_string(static_cast<unsigned char>(status));
      block(b, "status byte " + shown + " is neither live (\"-\") nor deleted (\"D\")");
      state[b] = BlockState::broken;
      return;
    }
    if (status == kDeletedMark) {
      state[b] = BlockState::deleted;
      return;
    }
    state[b] = BlockState::live;
    ++live;
    dbmakekey(keys[b], data);
    if (std::memchr(data, 0, kStatusOffset)) block(b, "a zero byte in the record");
    int lfs = 0;
    for (int i = 0; i < kStatusOffset; ++i) lfs += data[i] == '\n';
    if (lfs < db.fieldcount)
      block(b, std::to_string(lfs) + " line feeds, fewer than its " + std::to_string(db.fieldcount) +
                   " fields");
  }

  void checkblocks() {
    long size = filesize(db.dbfile);
    whole = size < 0 ? 0 : static_cast<int>(std::min<long>(size / kBlockSize, kMaxBlocks + 1));
    // The blocks the opening read whole are in dbimage; the rest (a file
    // another program has made longer since) are read one by one.
    char buffer[kBlockSize];
    for (int b = 1; b < whole; ++b) {
      const char* data = db.imagebytes() + static_cast<size_t>(b) * kBlockSize;
      if (b >= db.imageblocks) {
        if (filereadat(db.dbfile, buffer, kBlockSize, static_cast<long>(b) * kBlockSize) != kBlockSize) {
          block(b, "cannot be read");
          continue;
        }
        data = buffer;
      }
      if (b <= kMaxBlocks) checkrecord(b, data);
    }
    if (size >= 0 && size % kBlockSize != 0)
      block(whole, "not whole (" + std::to_string(size % kBlockSize) + " of " +
                       std::to_string(kBlockSize) + " bytes)");
    if (size / kBlockSize > kMaxBlocks)
      block(kMaxBlocks, "the file holds more than " + std::to_string(kMaxBlocks) + " blocks");
    int blocks = dbdigits(db.dbheader + kHdrBlockCount, 3);
    if (blocks != whole)
      block(0, "the header counts " + std::to_string(blocks) + " blocks, the file holds " +
                   std::to_string(whole));
    if (records != live)
      block(0, "the header counts " + std::to_string(records) + " records, " + std::to_string(live) +
                   " blocks are live");
  }

  void checkindex() {
    char name[kFileNameMax];
    dbownfile(name, ".x");
    FileHandle x(fileopen(name, kOpenRead | kOpenNoFollow));
    if (!x.valid()) return;   // none: the next opening rebuilds it
    long size = filesize(x.get());
    long count = size < 0 ? 0 : size / static_cast<long>(sizeof(NdxEntry));
    std::vector<NdxEntry> entries(static_cast<size_t>(count));
    int want = static_cast<int>(count * static_cast<long>(sizeof(NdxEntry)));
    if (count > 0 && fileread(x.get(), entries.data(), want) != want) {
      entry(1, "cannot be read");
      return;
    }
    int first[kMaxBlocks + 1] = {};   // the entry that names a block first
    int checked = static_cast<int>(std::min<long>(count, records));
    for (int i = 0; i < checked; ++i) {
      int n = i + 1;
      int b = entries[static_cast<size_t>(i)].blocknumber();
      std::string which = "names " + blockword(b);
      if (b < 1 || b >= whole || b > kMaxBlocks) {
        entry(n, which + ", which the data file does not hold");
        continue;
      }
      if (first[b]) {
        entry(n, which + ", as entry " + std::to_string(first[b]) + " does");
        continue;
      }
      first[b] = n;
      if (state[b] == BlockState::deleted) {
        entry(n, which + ", which is deleted");
      } else if (state[b] == BlockState::broken) {
        entry(n, which + ", which is no record");
      } else if (std::memcmp(entries[static_cast<size_t>(i)].key, keys[b], kKeyLength) != 0) {
        entry(n, "its key differs from that of " + blockword(b));
      }
    }
    if (size % static_cast<long>(sizeof(NdxEntry)) != 0)
      entry(static_cast<int>(count) + 1, "not whole");
    if (count < records)
      entry(static_cast<int>(count) + 1, "missing: the header counts " + std::to_string(records) +
                                             " records, the file holds " + std::to_string(count) +
                                             " entries");
    if (count > records)
      entry(records + 1, "one of " + std::to_string(count - records) +
                             " entries more than the header's " + std::to_string(records) +
                             " records");
    if (count < records) return;   // the opening refuses such an index anyway
    for (int b = 1; b < whole && b <= kMaxBlocks; ++b)
      if (state[b] == BlockState::live && !first[b]) block(b, "live, but no index entry names it");
  }
};

}  // namespace

std::vector<DbProblem> dbcheck(bool withindex) {
  static Checker checker;
  checker = Checker{};
  checker.checkblocks();
  if (withindex) checker.checkindex();
  return checker.problems;
}

}  // namespace kimo
