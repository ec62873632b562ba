// The key index: order, search, load, rebuild and flush.
#include "db/keyindex.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "db/dbstate_private.h"
#include "db/records.h"
#include "db/tags.h"
#include "terminal/osfiles.h"

namespace kimo {

int lowerkey(char* s) {
  int n = 0;
  for (; s[n]; ++n)
    if (s[n] >= 'A' && s[n] <= 'Z') s[n] = static_cast<char>(s[n] - 'A' + 'a');
  return n;
}

ReindexProgress reindexprogress;

namespace {

uint64_t foldeight(uint64_t x);
uint64_t eight(const char* at);

}  // namespace

// Eight bytes at a time: bytes 0..23 in three words, 21..28 in a fourth
// (bytes 21..23 folded twice, to the same).
void dbmakekey(char* key, const char* text) {
  static_assert(kKeyLength == 29);
  uint64_t words[4] = {foldeight(eight(text)), foldeight(eight(text + 8)), foldeight(eight(text + 16)),
                       foldeight(eight(text + 21))};
  std::memcpy(key, words, 24);
  std::memcpy(key + 21, &words[3], 8);
}

namespace {

// Eight bytes with A to Z turned into a to z, all at once: a byte gets the
// 0x20 bit when it lies in 0x41..0x5A (bytes from 0x80 up are left alone).
uint64_t foldeight(uint64_t x) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  uint64_t heptets = x & ~kHigh;
  uint64_t abovez = heptets + 0x2525252525252525ULL;   // bit 7 where the byte > 'Z'
  uint64_t froma = heptets + 0x3F3F3F3F3F3F3F3FULL;    // bit 7 where the byte >= 'A'
  uint64_t upper = froma & ~abovez & ~x & kHigh;
  return x | (upper >> 2);
}

uint64_t eight(const char* at) {
  uint64_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace

bool dbiskeyof(const char* key, const char* text) {
  // Bytes 0..23 in three steps, 21..28 in a fourth (the overlap compares
  // bytes 21..23 twice).
  return foldeight(eight(text)) == eight(key) && foldeight(eight(text + 8)) == eight(key + 8) &&
         foldeight(eight(text + 16)) == eight(key + 16) &&
         foldeight(eight(text + 21)) == eight(key + 21);
}

namespace {

// Offset of the n-th line feed within the key, or kKeyLength: eight bytes
// at a time, each word's line feeds as the top bits of its bytes.
int lfoffset(const char* key, int n) {
  if (n < 1) return kKeyLength;
  constexpr uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  for (int at = 0; at < kKeyLength; at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key + at, static_cast<size_t>(std::min(8, kKeyLength - at)));
    // Bytes past the key are zero: no line feed.
    uint64_t y = word ^ kFeeds;
    uint64_t feeds = ~(((y & kLow7) + kLow7) | y | kLow7);
    if (at + 8 > kKeyLength) feeds &= (1ULL << (8 * (kKeyLength - at))) - 1;
    while (feeds) {
      int bit = std::countr_zero(feeds);
      if (--n == 0) return at + bit / 8;
      feeds &= feeds - 1;
    }
  }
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
  const int wanted = dbstate.fieldcount;   // once: the byte reads below may alias it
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

namespace {

// The number of line feeds among a key's kKeyLength bytes, eight at a time:
// a byte of x ^ LFs is zero where x holds a line feed, and bit 7 of
// ~((y & 7F..) + 7F.. | y | 7F..) is set exactly where a byte of y is zero.
int keylinefeeds(const char* key) {
  static_assert(kKeyLength == 29);
  constexpr uint64_t kFeeds = 0x0A0A0A0A0A0A0A0AULL;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  auto feeds = [](uint64_t x) {
    uint64_t y = x ^ kFeeds;
    return ~(((y & kLow7) + kLow7) | y | kLow7);
  };
  // Bytes 21..23 of the last word were counted with the third. Each word
  // gives 0 or 1 per byte once shifted down; the four sums (at most 4 a
  // byte) are added up by the multiplication into the top byte.
  uint64_t ones = (feeds(eight(key)) >> 7) + (feeds(eight(key + 8)) >> 7) + (feeds(eight(key + 16)) >> 7) +
                  ((feeds(eight(key + 21)) & ~0xFFFFFFULL) >> 7);
  return static_cast<int>((ones * 0x0101010101010101ULL) >> 56);
}

// A key that holds the line feed ending its last field: dbkeycmp ends
// equal there, so it equals every key that begins with its bytes up to
// that line feed, and these need not equal each other (no plain order).
bool shortkey(const char* key) { return keylinefeeds(key) >= dbstate.fieldcount; }

bool noshortkeys() {
  for (int i = 0; i < dbstate.reccount; ++i)
    if (shortkey(dbstate.ndx[i].key)) return false;
  return true;
}

// Whether the engine vouches for the plain order of the entries (see
// Database::Engine::ordered): then dbkeycmp is the plain order of the bytes
// (it ends equal early only at a short key) and the entries stand in it,
// so that whether an entry sorts after a key, or its first k bytes before
// the key's, is false up to a point and true from there on.
bool inplainorder() {
  return dbstate.engine.ordered && dbstate.engine.orderedfields == dbstate.fieldcount;
}

void vouch(bool ordered) {
  dbstate.engine.ordered = ordered;
  dbstate.engine.orderedfields = dbstate.fieldcount;
}

// The first n bytes of a against those of b in the plain order of bytes
// (unsigned, a line feed before every other byte): negative, 0, positive.
// Eight bytes at a time up to the first that differs (the lowest set bit
// of the difference is in it: the bytes are loaded least significant first).
int plaincmp(const char* first, const char* second, int n) {
  const auto* a = reinterpret_cast<const uint8_t*>(first);
  const auto* b = reinterpret_cast<const uint8_t*>(second);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t d = eight(first + i) ^ eight(second + i);
    if (d != 0) {
      i += std::countr_zero(d) / 8;
      n = i + 1;
      break;
    }
  }
  for (; i < n; ++i) {
    if (a[i] == b[i]) continue;
    if (a[i] == '\n') return -1;
    if (b[i] == '\n') return 1;
    return static_cast<int>(a[i]) - static_cast<int>(b[i]);
  }
  return 0;
}

}  // namespace

void dbvouchempty() { vouch(true); }

void dbvouchloaded() { vouch(noshortkeys()); }

void dbforgetorder() { dbstate.engine.ordered = false; }

// A new entry goes in front of the first entry that sorts after it (so
// behind every entry equal to it). In the plain order that is found by
// halving; otherwise by the scan from the first entry.
int dbinsndx(const char* text, int block, int entries) {
  char key[kKeyLength];
  dbmakekey(key, text);
  int used = entries - 1;
  if (used == 0) vouch(true);
  int place = 0;
  if (inplainorder()) {
    int end = used;
    while (place < end) {
      int mid = place + (end - place) / 2;
      if (dbkeycmp(dbstate.ndx[mid].key, key) <= 0)
        place = mid + 1;
      else
        end = mid;
    }
  } else {
    while (place < used && dbkeycmp(dbstate.ndx[place].key, key) <= 0) ++place;
  }
  if (shortkey(key)) dbstate.engine.ordered = false;
  std::memmove(&dbstate.ndx[place + 1], &dbstate.ndx[place], sizeof(NdxEntry) * static_cast<size_t>(used - place));
  std::memmove(&dbstate.tags[place + 2], &dbstate.tags[place + 1], static_cast<size_t>(used - place));
  std::memcpy(dbstate.ndx[place].key, key, kKeyLength);
  dbstate.ndx[place].zero = 0;
  dbstate.ndx[place].setblock(block);
  dbstate.tags[place + 1] = 0;
  dbchanged();
  return place;
}

// The first eight bytes of the compared length are tested at once, which
// settles all but the matching entries; the rest of the length after that.
int dbfindkey(const char* text, KeyMatch mode) {
  char key[kKeyLength];
  dbmakekey(key, text);
  int k = lfoffset(key, mode == KeyMatch::keyfield ? 1 : dbstate.fieldcount);
  constexpr int kHead = 8;
  int head = k < kHead ? k : kHead;
  unsigned char maskbytes[kHead] = {};
  std::memset(maskbytes, 0xFF, static_cast<size_t>(head));
  uint64_t mask, want;
  std::memcpy(&mask, maskbytes, kHead);
  std::memcpy(&want, key, kHead);
  // In the plain order the entries that begin with the key's k bytes stand
  // together: the first of them is the first entry whose k bytes do not
  // sort before the key's.
  if (inplainorder()) {
    int first = 0, end = dbstate.reccount;
    while (first < end) {
      int mid = first + (end - first) / 2;
      if (plaincmp(dbstate.ndx[mid].key, key, k) < 0)
        first = mid + 1;
      else
        end = mid;
    }
    bool found = first < dbstate.reccount && std::memcmp(dbstate.ndx[first].key, key, static_cast<size_t>(k)) == 0;
    return found ? first : -1;
  }
  for (int i = 0; i < dbstate.reccount; ++i) {
    uint64_t have;
    std::memcpy(&have, dbstate.ndx[i].key, kHead);
    if (((have ^ want) & mask) != 0) continue;
    if (k <= kHead ||
        std::memcmp(dbstate.ndx[i].key + kHead, key + kHead, static_cast<size_t>(k - kHead)) == 0)
      return i;
  }
  return -1;
}

namespace {

// Whether a live block's key was put in the entries, and puts it in: the
// next entry of those collected in block order (at most kMaxRecords).
bool collectentry(int* found, int block, const char* text, bool* anyshort) {
  if (*found == kMaxRecords) return false;
  NdxEntry& e = dbstate.ndx[*found];
  dbmakekey(e.key, text);
  e.zero = 0;
  e.setblock(block);
  *anyshort = *anyshort || shortkey(e.key);
  ++*found;
  return true;
}

// The entries collected in block order put in the order that inserting
// their keys one by one gives (dbinsndx: each behind every entry equal to
// it). With no short key among them that is their stable sort in the plain
// order, done once; otherwise they are inserted so.
void orderentries(int found, bool anyshort) {
  if (!anyshort) {
    // With no short key dbkeycmp is the plain order.
    std::stable_sort(dbstate.ndx, dbstate.ndx + found,
                     [](const NdxEntry& a, const NdxEntry& b) { return plaincmp(a.key, b.key, kKeyLength) < 0; });
    std::memset(&dbstate.tags[1], 0, static_cast<size_t>(found));
    if (found > 0) dbchanged();
    vouch(true);
  } else {
    static NdxEntry collected[kMaxRecords];
    std::memcpy(collected, dbstate.ndx, sizeof(NdxEntry) * static_cast<size_t>(found));
    for (int n = 0; n < found; ++n) dbinsndx(collected[n].key, collected[n].blocknumber(), n + 1);
  }
}

}  // namespace

// The live blocks are trusted over the header: reccount becomes their
// number, so no entry can be left pointing at the header block.
void dbindeximage(int whole) {
  if (reindexprogress.start) reindexprogress.start(dbstate.reccount);
  std::memset(dbstate.ndx, 0, sizeof(NdxEntry) * static_cast<size_t>(dbstate.reccount));
  int found = 0;
  bool anyshort = false;
  for (int block = 0; block < whole; ++block) {
    if (reindexprogress.block) reindexprogress.block(block);
    const char* text = imagedata() + static_cast<size_t>(block) * kBlockSize;
    if (block == 0 || text[kStatusOffset] != kLiveMark) continue;
    collectentry(&found, block, text, &anyshort);
  }
  orderentries(found, anyshort);
  dbstate.blockcount = whole;
  dbstate.reccount = found;
}

void dbreadkept(const std::function<bool(const char* block)>& keep) {
  char* image = imagedata();
  int tail = 0;
  int whole = 0;
  int found = 0;
  bool anyshort = false;
  // As a rebuild for reading: a torn last block may be a record that
  // another program is writing, so the file is read once more then.
  for (int read = 0; read < 2; ++read) {
    found = 0;
    anyshort = false;
    int kept = 0;
    dbstate.keptslot.assign(static_cast<size_t>(kMaxBlocks), -1);
    whole = dbreadpieces(&tail, [&](int block, const char* text) {
      if (block == 0 || text[kStatusOffset] != kLiveMark) return;
      if (!collectentry(&found, block, text, &anyshort) || !keep(text)) return;
      std::memcpy(image + static_cast<size_t>(kept) * kBlockSize, text, kBlockSize);
      dbstate.keptslot[static_cast<size_t>(block)] = kept++;
    });
    if (tail == 0) break;
  }
  orderentries(found, anyshort);
  int kept = 0;
  for (int i = 0; i < found; ++i)
    if (dbstate.keptslot[static_cast<size_t>(dbstate.ndx[i].blocknumber())] >= 0) dbstate.ndx[kept++] = dbstate.ndx[i];
  dbstate.reccount = kept;
  dbstate.blockcount = whole;
  dbstate.keptblocks = whole;
  dbstate.dbpartialblock = tail > 0 ? whole : -1;
}

namespace {

// The bytes of a torn last block (a block write that came up short) are no
// record, but they are the user's: they go to TITLE.db-torn before they are
// cut off, so that the file is whole blocks again (packing and structure
// editing copy whole blocks) and nothing vanishes unseen. When they cannot
// be kept aside they are not cut either: they stay behind the last block.
void keeptorn(int whole, int tail) {
  char name[kFileNameMax];
  dbownfile(name, ".db-torn");
  int fd = dbsidefile(name);
  if (fd < 0) return;
  const char* bytes = imagedata() + static_cast<size_t>(whole) * kBlockSize;
  bool kept = filewrite(fd, bytes, tail) == tail && filesync(fd) == 0;
  fileclose(fd);
  if (!kept) {
    fileremove(name);
    return;
  }
  syncfolder();
  imageown();   // no page of the image may map the bytes cut off
  filetruncate(dbstate.dbfile, static_cast<long>(whole) * kBlockSize);
  char notice[160];
  std::snprintf(notice, sizeof notice,
                "The last record was incomplete: its bytes are kept in %.30s.db-torn", dbstate.dbtitle);
  dbnotice(notice);
}

// Rebuilds the index from the live blocks of the data file, read whole.
//
// For a database opened for reading, nothing is cut: bytes behind the last
// whole block (a record being added elsewhere right now, or a torn block)
// are read once more, in case the other program has finished it, and are
// otherwise left out (dbpartialblock).
void rebuildndx() {
  int tail = 0;
  int whole = dbreadfile(&tail);
  if (dbstate.dbreading && tail > 0) whole = dbreadfile(&tail);
  dbindeximage(whole);
  if (dbstate.dbreading) {
    dbstate.dbpartialblock = tail > 0 ? whole : -1;
    return;
  }
  if (tail > 0) keeptorn(whole, tail);
}

// Whether the entries loaded from an index file name exactly the live
// blocks of the data file, each once, each with its block's key; the data
// file (of size bytes) is read whole into dbimage for it (whole blocks:
// *whole).
bool indexmatches(int* whole, long size) {
  int tail = 0;
  *whole = dbreadfile(&tail, "dbreadraw", -1, size);
  bool seen[kMaxBlocks + 1] = {};
  int live = 0;
  for (int b = 1; b < *whole; ++b)
    if (imagedata()[static_cast<size_t>(b) * kBlockSize + kStatusOffset] == kLiveMark) ++live;
  if (live != dbstate.reccount || tail != 0) return false;
  for (int i = 0; i < dbstate.reccount; ++i) {
    int b = dbstate.ndx[i].blocknumber();
    if (b < 1 || b >= *whole || seen[b]) return false;
    seen[b] = true;
    const char* text = imagedata() + static_cast<size_t>(b) * kBlockSize;
    if (text[kStatusOffset] != kLiveMark) return false;
    if (!dbiskeyof(dbstate.ndx[i].key, text) || dbstate.ndx[i].zero != 0) return false;
  }
  return true;
}

// An index file written in the older key order (or in any order) is put in
// key order: its entries are inserted again in file order by dbinsndx, each
// in front of the first entry that sorts after it (their keys are their
// blocks' keys already, and every tag is clear at opening). So entries
// whose keys compare equal keep their order in the file, and every two
// neighbours are in order (equal keys need not form one run: "smith" equals
// both "smithaa" and "smithers", which do not equal each other).
void sortndx() {
  int i = 1;
  while (i < dbstate.reccount && dbkeycmp(dbstate.ndx[i - 1].key, dbstate.ndx[i].key) <= 0) ++i;
  if (i >= dbstate.reccount) return;
  static NdxEntry loaded[kMaxRecords];
  std::memcpy(loaded, dbstate.ndx, sizeof(NdxEntry) * static_cast<size_t>(dbstate.reccount));
  for (int n = 0; n < dbstate.reccount; ++n) dbinsndx(loaded[n].key, loaded[n].blocknumber(), n + 1);
}

// An index file put aside keeps the permission bits it had, which may be
// more open than the data file's (made before the data file was closed to
// others): they are narrowed to the data file's, and where that cannot be
// done, the file goes rather than stay more open than the data it holds.
void keepnarrow(int handle, const char* name) {
  FileStatus kept = filestatus(handle);
  FileStatus data = filestatus(dbstate.dbfile);
  if (kept.kind != FileKind::regular || data.kind != FileKind::regular) return;
  unsigned mode = narrowedmode(data.mode & kept.mode & 0666, kept.owner == data.owner,
                               kept.group == data.group);
  if (mode != kept.mode && filechmod(handle, mode) != 0) fileremove(name);
}

// An end between writing a block and rewriting the header leaves the file
// longer than the header counts; with no index file to go by, the blocks
// tell what the database holds.
bool fileaheadofheader(long size) {
  return size >= 0 && size != static_cast<long>(dbstate.blockcount) * kBlockSize;
}

}  // namespace

int dbloadndx() {
  // Blocks behind the ones the header counts (an abnormal end, or an index
  // file that belongs to an older state of the data file) are known only to
  // the blocks themselves: the index is rebuilt from them, whatever index
  // file there is, so that no new record is written over one of them.
  long size = filesize(dbstate.dbfile);
  if (fileaheadofheader(size)) {
    rebuildndx();
    return 0;
  }
  // A database without records has no index file.
  if (dbstate.reccount < 1) {
    dbvouchempty();
    // A file of its header alone (a new database) is known whole already:
    // the image holds it from the header as read, so that the blocks a run
    // adds are gathered there.
    if (size == kBlockSize && dbstate.engine.diskheaderknown) {
      std::memcpy(imagedata(), dbstate.engine.diskheader, kBlockSize);
      dbstate.imageblocks = 1;
    }
    return 0;
  }
  char name[kFileNameMax];
  dbownfile(name, ".x");
  int fd = fileopen(name, kOpenRead | kOpenNoFollow | kOpenRegular | kOpenNoAtime);
  if (fd < 0) {
    rebuildndx();
    return 0;
  }
  int want = dbstate.reccount * static_cast<int>(sizeof(NdxEntry));
  int got = fileread(fd, dbstate.ndx, want);
  FileHandle index(fd);
  dbchanged();
  // The index file is taken only when it describes this data file: one of
  // garbage, a short one, one that names a block twice or one with the
  // keys of another database is put aside as TITLE.x-bad (for whoever
  // wants to look at it) and the index is built from the blocks.
  int whole = 0;
  if (got == want && indexmatches(&whole, size)) {
    sortndx();
    dbvouchloaded();
    return 0;
  }
  if (whole == 0) {
    int tail = 0;
    whole = dbreadfile(&tail);
  }
  char bad[kFileNameMax];
  dbownfile(bad, ".x-bad");
  if (filerename(name, bad) == 0) keepnarrow(index.get(), bad);
  dbindeximage(whole);
  dbnotice(kIndexMismatch);
  return 0;
}

// The index goes to a scratch file first and is renamed over the index
// file once it is whole, so that a full disk while it is written never
// leaves a short index file. It is not synced: an opening takes an index
// file only when it matches the blocks exactly and rebuilds the index
// otherwise, so an index file that a power cut leaves short or empty costs
// a rebuild, never a record. Without an index file the next opening
// rebuilds.
int dbflushndx(IndexFailure failure) {
  if (dbstate.reccount == 0) return 0;
  char name[kFileNameMax];
  char scratch[kFileNameMax];
  dbownfile(name, ".x");
  dbownfile(scratch, ".x$");
  // The old index that the opening moved to the scratch name is written
  // over where it stands when it is a file of this user's alone (its
  // blocks are taken again instead of being freed by a removal and others
  // taken for a fresh file, which costs a fraction of a millisecond on a
  // disk that is told of freed blocks), with the attributes a fresh one
  // gets; otherwise it is removed and the file made fresh.
  int want = dbstate.reccount * static_cast<int>(sizeof(NdxEntry));
  long oldsize = -1;
  int fd;
  if (fileownedalone(scratch)) {
    fd = fileopen(scratch, kOpenUpdate | kOpenNoFollow | kOpenRegular);
    if (fd >= 0 && !fileownedalone(fd)) {
      // Another file took the name meanwhile: a fresh one after all.
      fileclose(fd);
      fd = dbsidefile(scratch);
    } else if (fd >= 0) {
      FileStatus data = filestatus(dbstate.dbfile);
      if (data.kind == FileKind::regular) filetakeattributes(fd, data, 0666);
      oldsize = filestatus(fd).size;
    }
  } else {
    fd = dbsidefile(scratch);
  }
  if (fd < 0) {
    // Nor is the old index left that the opening moved to the scratch name.
    dbstate.engine.cause = filecause();
    fileremove(scratch);
    return kErrCreate;
  }
  dbworkfile(scratch);
  if (filewrite(fd, dbstate.ndx, want) != want || (oldsize > want && filetruncate(fd, want) != 0)) {
    FileCause cause = filecause();
    fileclose(fd);
    if (failure == IndexFailure::fatal) dbfatal("dbflushndx", -1, cause);
    fileremove(scratch);
    dbworkdone(scratch);
    dbstate.engine.cause = cause;
    return kErrCreate;
  }
  dbworkdone(scratch);
  bool closed = fileclose(fd) == 0;
  if (!closed || filerename(scratch, name) != 0) {
    dbstate.engine.cause = filecause();
    fileremove(scratch);
    return kErrCreate;
  }
  return 0;
}

void dbreadblocks() { rebuildndx(); }

void dbreindex(int blocks) {
  uint8_t blocktag[kMaxBlocks] = {};
  for (int p = 1; p <= dbstate.reccount; ++p) {
    int b = dbstate.ndx[p - 1].blocknumber();
    if (b < kMaxBlocks) blocktag[b] = dbstate.tags[p];
  }
  std::memset(dbstate.tags, 0, sizeof dbstate.tags);
  if (blocks < 0)
    rebuildndx();
  else
    dbindeximage(blocks);
  for (int p = 1; p <= dbstate.reccount; ++p) dbstate.tags[p] = blocktag[dbstate.ndx[p - 1].blocknumber()];
  dbstate.tagcount = counttags();
}

const char* ndxcheck() {
  if (dbstate.reccount < 0 || dbstate.reccount > kMaxRecords) return "record count out of range";
  bool seen[kMaxBlocks + 1] = {};
  for (int i = 0; i < dbstate.reccount; ++i) {
    int b = dbstate.ndx[i].blocknumber();
    if (b < 1 || b >= dbstate.blockcount) return "block number out of range";
    if (seen[b]) return "block number named twice";
    seen[b] = true;
    if (i > 0 && dbkeycmp(dbstate.ndx[i - 1].key, dbstate.ndx[i].key) > 0) return "entries out of key order";
  }
  return nullptr;
}

}  // namespace kimo
