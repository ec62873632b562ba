// The key index: order, search, load, rebuild and flush.
#include "db/keyindex.h"

#include <cstring>

#include "db/records.h"
#include "db/tags.h"
#include "terminal/osfiles.h"

namespace kimo {

NdxEntry ndx[kMaxRecords];

void resetkeyindex() {
  std::memset(ndx, 0, sizeof ndx);
  reindexprogress = {};
}

int lowerkey(char* s) {
  int n = 0;
  for (; s[n]; ++n)
    if (s[n] >= 'A' && s[n] <= 'Z') s[n] = static_cast<char>(s[n] - 'A' + 'a');
  return n;
}

ReindexProgress reindexprogress;

void dbmakekey(char* key, const char* text) {
  for (int i = 0; i < kKeyLength; ++i) {
    char c = text[i];
    key[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

namespace {

// Offset of the n-th line feed within the key, or kKeyLength.
int lfoffset(const char* key, int n) {
  int seen = 0;
  for (int i = 0; i < kKeyLength; ++i)
    if (key[i] == '\n' && ++seen == n) return i;
  return kKeyLength;
}

}  // namespace

// One pass that stops at the first differing byte. Up to there both keys
// hold the same bytes, so the same number of line feeds: the comparison
// ends equal where either key has its fieldcount-th line feed (one text
// only continues the other's last field), and otherwise orders the first
// unequal bytes as unsigned values with the line feed before every other
// byte: fields end before anything that continues them, and bytes 128 to
// 255 come after all of ASCII in code page order. (An older order took the
// difference reduced to a signed 8-bit value, which is no order for bytes
// from 0xE1 up; index files written in it are sorted again when loaded.)
int dbkeycmp(const char* first, const char* second) {
  const int wanted = fieldcount;   // once: the byte reads below may alias it
  const auto* a = reinterpret_cast<const uint8_t*>(first);
  const auto* b = reinterpret_cast<const uint8_t*>(second);
  int seen = 0;
  for (int i = 0; i < kKeyLength; ++i) {
    if (a[i] != b[i]) {
      if ((a[i] == '\n' || b[i] == '\n') && seen + 1 == wanted) return 0;
      if (a[i] == '\n') return -1;
      if (b[i] == '\n') return 1;
      return static_cast<int>(a[i]) - static_cast<int>(b[i]);
    }
    if (a[i] == '\n' && ++seen == wanted) return 0;
  }
  return 0;
}

int dbinsndx(const char* text, int block, int entries) {
  char key[kKeyLength];
  dbmakekey(key, text);
  int used = entries - 1;
  int place = 0;
  while (place < used && dbkeycmp(ndx[place].key, key) <= 0) ++place;
  std::memmove(&ndx[place + 1], &ndx[place], sizeof(NdxEntry) * static_cast<size_t>(used - place));
  std::memmove(&tags[place + 2], &tags[place + 1], static_cast<size_t>(used - place));
  std::memcpy(ndx[place].key, key, kKeyLength);
  ndx[place].zero = 0;
  ndx[place].setblock(block);
  tags[place + 1] = 0;
  return place;
}

// The first eight bytes of the compared length are tested at once, which
// settles all but the matching entries; the rest of the length after that.
int dbfindkey(int mode) {
  char key[kKeyLength];
  dbmakekey(key, recordbuffer);
  int k = lfoffset(key, mode == 0 ? 1 : fieldcount);
  constexpr int kHead = 8;
  int head = k < kHead ? k : kHead;
  unsigned char maskbytes[kHead] = {};
  std::memset(maskbytes, 0xFF, static_cast<size_t>(head));
  uint64_t mask, want;
  std::memcpy(&mask, maskbytes, kHead);
  std::memcpy(&want, key, kHead);
  for (int i = 0; i < reccount; ++i) {
    uint64_t have;
    std::memcpy(&have, ndx[i].key, kHead);
    if (((have ^ want) & mask) != 0) continue;
    if (k <= kHead ||
        std::memcmp(ndx[i].key + kHead, key + kHead, static_cast<size_t>(k - kHead)) == 0)
      return i;
  }
  return -1;
}

namespace {

// Rebuilds the index from the live blocks of the data file. The live blocks
// are trusted over the header: reccount becomes their number, so no entry
// can be left pointing at the header block. A torn last block (shorter than
// a whole block: a block write that came up short) is no record; it is cut
// off, so that the file is whole blocks again and packing and structure
// editing can copy it. The blocks the file is known to hold are read
// strictly: a read that fails among them must not be taken for the end of
// the file, or blockcount would fall short and the next new record would
// be written over a live one.
//
// For a database opened for reading, nothing is cut: bytes behind the last
// whole block (a record being added elsewhere right now, or a torn block)
// are looked at once more, in case the other program has finished it, and
// are otherwise left out (dbpartialblock).
void rebuildndx() {
  if (reindexprogress.start) reindexprogress.start(reccount);
  std::memset(ndx, 0, sizeof(NdxEntry) * static_cast<size_t>(reccount));
  long size = filesize(dbfile);
  if (dbreading && size >= 0 && size % kBlockSize != 0) size = filesize(dbfile);
  // Unknown size: read on until the end of the file shows.
  long whole = size < 0 ? kMaxBlocks : size / kBlockSize;
  if (whole > kMaxBlocks) whole = kMaxBlocks;
  int found = 0;
  int block = 0;
  for (; block < whole; ++block) {
    int strict = size >= 0 || block == 0 ? 1 : 0;   // the header block is always there
    if (dbreadraw(static_cast<unsigned>(block), recordbuffer, strict) < 0) break;
    if (reindexprogress.block) reindexprogress.block(block);
    if (block == 0 || recordbuffer[kStatusOffset] != kLiveMark) continue;
    if (found == kMaxRecords) continue;
    dbinsndx(recordbuffer, block, found + 1);
    ++found;
  }
  blockcount = block;
  reccount = found;
  bool torn = size >= 0 && size / kBlockSize == block && size % kBlockSize != 0;
  if (dbreading) {
    dbpartialblock = torn ? block : -1;
    return;
  }
  // When the cut fails the torn bytes stay behind the last block, where the
  // next new record overwrites them.
  if (torn) filetruncate(dbfile, static_cast<long>(block) * kBlockSize);
}

// An index file written in the older key order (or in any order) is put in
// key order: its entries are inserted again in file order, each in front of
// the first entry that sorts after it, as dbinsndx places them. So entries
// whose keys compare equal keep their order in the file, and every two
// neighbours are in order (equal keys need not form one run: "smith" equals
// both "smithaa" and "smithers", which do not equal each other).
void sortndx() {
  int i = 1;
  while (i < reccount && dbkeycmp(ndx[i - 1].key, ndx[i].key) <= 0) ++i;
  if (i >= reccount) return;
  static NdxEntry loaded[kMaxRecords];
  std::memcpy(loaded, ndx, sizeof(NdxEntry) * static_cast<size_t>(reccount));
  for (int n = 0; n < reccount; ++n) {
    int place = 0;
    while (place < n && dbkeycmp(ndx[place].key, loaded[n].key) <= 0) ++place;
    std::memmove(&ndx[place + 1], &ndx[place], sizeof(NdxEntry) * static_cast<size_t>(n - place));
    ndx[place] = loaded[n];
  }
}

// An end between writing a block and rewriting the header leaves the file
// longer than the header counts; with no index file to go by, the blocks
// tell what the database holds.
bool fileaheadofheader() {
  long size = filesize(dbfile);
  return size >= 0 && size != static_cast<long>(blockcount) * kBlockSize;
}

}  // namespace

int dbloadndx() {
  // Blocks behind the ones the header counts (an abnormal end, or an index
  // file that belongs to an older state of the data file) are known only to
  // the blocks themselves: the index is rebuilt from them, whatever index
  // file there is, so that no new record is written over one of them.
  if (fileaheadofheader()) {
    rebuildndx();
    return 0;
  }
  // A database without records has no index file.
  if (reccount < 1) return 0;
  char name[kFileNameMax];
  dbownfile(name, ".x");
  int fd = fileopen(name, kOpenRead | kOpenNoFollow);
  if (fd < 0) {
    rebuildndx();
    return 0;
  }
  int want = reccount * static_cast<int>(sizeof(NdxEntry));
  int got = fileread(fd, ndx, want);
  fileclose(fd);
  if (got != want) return -1;
  // An entry that names the header, a block beyond the file or a block
  // already named can only come from a damaged file.
  bool seen[kMaxBlocks + 1] = {};
  for (int i = 0; i < reccount; ++i) {
    int b = ndx[i].blocknumber();
    if (b < 1 || b >= blockcount || seen[b]) return -1;
    seen[b] = true;
  }
  sortndx();
  return 0;
}

// The index goes to a scratch file first and is renamed over the index
// file once it is whole and on disk, so that a crash or a full disk while
// it is written never leaves a short index file, which the next opening
// would refuse as corrupt. Without an index file the next opening rebuilds.
int dbflushndx() {
  if (reccount == 0) return 0;
  char name[kFileNameMax];
  char scratch[kFileNameMax];
  dbownfile(name, ".x");
  dbownfile(scratch, ".x$");
  int fd = fileopen(scratch, kOpenCreate | kOpenNoFollow);
  if (fd < 0) return kErrCreate;
  int want = reccount * static_cast<int>(sizeof(NdxEntry));
  if (filewrite(fd, ndx, want) != want || filesync(fd) != 0) {
    fileclose(fd);
    fileremove(scratch);
    dbfatal("dbflushndx", -1);
  }
  fileclose(fd);
  if (filerename(scratch, name) != 0) {
    fileremove(scratch);
    return kErrCreate;
  }
  syncfolder();
  return 0;
}

void dbreadblocks() { rebuildndx(); }

void dbreindex() {
  uint8_t blocktag[kMaxBlocks] = {};
  for (int p = 1; p <= reccount; ++p) {
    int b = ndx[p - 1].blocknumber();
    if (b < kMaxBlocks) blocktag[b] = tags[p];
  }
  std::memset(tags, 0, sizeof tags);
  rebuildndx();
  for (int p = 1; p <= reccount; ++p) tags[p] = blocktag[ndx[p - 1].blocknumber()];
  tagcount = counttags();
}

const char* ndxcheck() {
  if (reccount < 0 || reccount > kMaxRecords) return "record count out of range";
  bool seen[kMaxBlocks + 1] = {};
  for (int i = 0; i < reccount; ++i) {
    int b = ndx[i].blocknumber();
    if (b < 1 || b >= blockcount) return "block number out of range";
    if (seen[b]) return "block number named twice";
    seen[b] = true;
    if (i > 0 && dbkeycmp(ndx[i - 1].key, ndx[i].key) > 0) return "entries out of key order";
  }
  return nullptr;
}

}  // namespace kimo
