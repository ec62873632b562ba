// The data file: header, open and close, raw blocks, the fatal error screen.
#include "db/dbfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/undo.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"
#include "terminal/programexit.h"
#include "terminal/screen.h"

namespace kimo {

void (*fatalhandler)(const char* routine, int code) = nullptr;

namespace {

// A run of additions (dbbeginrun to dbendrun: a merge, an import) gathers
// the blocks it appends in engine.pending and writes them together, in one
// write, and the header's counts once after them: before anything else
// reads or writes the data file, and at the latest when the run ends. An
// end in between loses only blocks that no key read has reported stored,
// and a file that holds the blocks but not yet their counts is rebuilt from
// its blocks at the next opening.
void flushpending() {
  if (dbstate.engine.pendingcount == 0) return;
  int bytes = dbstate.engine.pendingcount * kBlockSize;
  int first = dbstate.engine.pendingfirst;
  dbstate.engine.pendingcount = 0;
  const char* from = dbstate.engine.pendinginimage ? imagedata() + static_cast<size_t>(first) * kBlockSize
                                                   : dbstate.engine.pending.data();
  int n = filewriteat(dbstate.dbfile, from, bytes, static_cast<long>(first) * kBlockSize);
  dbstate.engine.dirty = true;
  if (n != bytes) dbfatal("dbwriteraw", first + (n > 0 ? n / kBlockSize : 0));
}
// dbflushhdr writes only the counts, skips the sync when the disk holds
// them already (engine.diskheader: block 0 as it stands on disk, known
// since dbopen or the last read or write of it through this unit), and
// leaves the block in recordbuffer as a rewrite of the whole block would.
constexpr int kCountsBytes = 8;

// Another program that has the data file open may rename a copy over it
// (a pack, a structure change) between our open and our lock; the lock is
// then on a file that no longer has the name, and the open is tried again.
constexpr int kLockAttempts = 8;

void noteheader(const char* block) {
  std::memcpy(dbstate.engine.diskheader, block, kBlockSize);
  dbstate.engine.diskheaderknown = true;
}

void putdigits(char* at, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool isdigits(const char* at, int width) {
  for (int i = 0; i < width; ++i)
    if (at[i] < '0' || at[i] > '9') return false;
  return true;
}

// The header block holds 16 bytes of counts and line ends, the title line
// and the names; the names may take the rest but for its last byte.
constexpr int kHeaderFixed = kHdrTitle + 1 + 1;

// Length of the LF-ended name starting at offset o of buffer.
int namelength(const char* buffer, int o) {
  int n = 0;
  while (o + n < kStatusOffset && buffer[o + n] != '\n') ++n;
  return n;
}

// The count names of buffer must fit the header block beside a title of
// titlelength characters. When they do not, every name is cut to the one
// greatest length that makes them fit, so the header always opens again and
// no field is lost.
void fitnames(char* buffer, int count, int titlelength) {
  int room = kBlockSize - kHeaderFixed - titlelength;
  int lengths[kMaxFields];
  int total = 0;
  int longest = 0;
  for (int k = 0, o = 0; k < count; ++k) {
    lengths[k] = namelength(buffer, o);
    o += lengths[k] + 1;
    total += lengths[k] + 1;
    longest = std::max(longest, lengths[k]);
  }
  if (total <= room) return;
  int cap = longest;
  auto fitted = [&](int c) {
    int sum = 0;
    for (int k = 0; k < count; ++k) sum += std::min(lengths[k], c) + 1;
    return sum;
  };
  while (cap > 1 && fitted(cap) > room) --cap;
  int in = 0;
  int out = 0;
  for (int k = 0; k < count; ++k) {
    int keep = std::min(lengths[k], cap);
    std::memmove(buffer + out, buffer + in, static_cast<size_t>(keep));
    out += keep;
    buffer[out++] = '\n';
    in += lengths[k] + 1;
  }
  std::memset(buffer + out, kFiller, static_cast<size_t>(kStatusOffset + 1 - out));
  buffer[kBlockSize - 1] = '\n';
}

int failopen(int code) {
  fileclose(dbstate.dbfile);
  dbstate.dbfile = -1;
  dbstate.engine.diskheaderknown = false;
  return code;
}

long slashes(std::string_view text) { return std::count(text.begin(), text.end(), '/'); }

// The name of at most kTitleMax characters of the title and ext, with the
// title in the host's encoding, or as its stored bytes when stored is set
// or the host form cannot serve.
void formname(char (&out)[kFileNameMax], const char* title, const char* ext, bool stored) {
  int n = 0;
  while (n < kTitleMax && title[n]) ++n;
  std::string_view part(title, static_cast<size_t>(n));
  std::string host;
  if (!stored) host = tohost(part);
  size_t extlength = std::min(std::strlen(ext), static_cast<size_t>(kFileExtMax));
  bool usable = !stored && host.size() + extlength < sizeof out &&
                host.find('\0') == std::string::npos && slashes(host) == slashes(part);
  std::string_view name = usable ? std::string_view(host) : part;
  std::memcpy(out, name.data(), name.size());
  std::memcpy(out + name.size(), ext, extlength);
  out[name.size() + extlength] = 0;
}

// The stored bytes name the file when the two forms differ and only the
// stored one exists.
bool storedform(const char* title, const char* ext) {
  char host[kFileNameMax];
  char stored[kFileNameMax];
  formname(host, title, ext, false);
  formname(stored, title, ext, true);
  return std::strcmp(host, stored) != 0 && fileexists(stored) && !fileexists(host);
}

}  // namespace

const char* openmessage(int code) {
  switch (code) {
    case kErrOpen: return "Could not open file";
    case kErrMagic: return "Magic match failed";
    case kErrHeader: return "Invalid database header";
    case kErrIndex: return "Corrupt index";
    case kErrCreate: return "File creation failed";
    case kErrInUse: return kInUse;
    default: return "Unknown error";
  }
}

Refusal openrefusal(int code) { return Refusal(code, openmessage(code)); }

std::string dbquoted(const char* at, int width) {
  std::string out = "'";
  for (int i = 0; i < width; ++i) {
    auto c = static_cast<unsigned char>(at[i]);
    if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "'";
}

int dbdigits(const char* at, int width) {
  int value = 0;
  for (int i = 0; i < width; ++i) value = value * 10 + (static_cast<uint8_t>(at[i]) - '0');
  return value;
}

void dbnotice(const std::string& text) { dbstate.opennotices.push_back(text); }

void dbworkfile(const char* name) {
  for (auto& w : dbstate.engine.workfiles) {
    if (w[0] == 0) {
      std::snprintf(w, sizeof w, "%s", name);
      return;
    }
  }
}

void dbworkdone(const char* name) {
  for (auto& w : dbstate.engine.workfiles)
    if (std::strcmp(w, name) == 0) w[0] = 0;
}

bool titleinfolder(const char* title) {
  for (int i = 0; i < kTitleMax && title[i]; ++i)
    if (title[i] == '/') return false;
  return true;
}

void dbfilename(char (&out)[kFileNameMax], const char* title, const char* ext) {
  formname(out, title, ext, storedform(title, ext));
}

void dbownfile(char (&out)[kFileNameMax], const char* ext) {
  formname(out, dbstate.dbtitle, ext, dbstate.engine.storednames);
}

int dbinitfile(int handle) {
  dbstate.reccount = 0;
  dbstate.blockcount = 1;
  dbvouchempty();
  char head[kHdrTitle + 1];
  std::memcpy(head, kMagic, 5);
  head[5] = '\n';
  putdigits(head + kHdrFieldCount, dbstate.fieldcount, 2);
  std::memcpy(head + kHdrRecordCount, "000001\n", 7);
  int written = filewrite(handle, head, kHdrTitle);
  // The header holds at most kTitleMax characters of the title, so that the
  // title line and sixteen names always fit the block.
  int len = 0;
  while (len < kTitleMax && dbstate.dbtitle[len]) ++len;
  char titleline[kTitleMax + 1];
  std::memcpy(titleline, dbstate.dbtitle, static_cast<size_t>(len));
  titleline[len] = '\n';
  written += filewrite(handle, titleline, len + 1);
  int rest = 1008 - len;
  recordbuffer[rest - 1] = '\n';
  written += filewrite(handle, recordbuffer, rest);
  if (written != kBlockSize) dbfatal("dbinitfile", -1);
  dbstate.engine.dirty = true;
  // The new data file's name must be as durable as the records that go
  // into it; opening syncs the folder only when it removes an index file.
  // A name in a scratch folder goes before the command ends: the folder it
  // is renamed into is synced then.
  if (!dbstate.engine.scratchnames) syncfolder();
  return 0;
}

void dbbuildinscratch(bool on) { dbstate.engine.scratchnames = on; }

namespace {

void keeptitle(const char* title) {
  if (title != dbstate.dbtitle) {
    std::strncpy(dbstate.dbtitle, title, sizeof dbstate.dbtitle - 1);
    dbstate.dbtitle[sizeof dbstate.dbtitle - 1] = 0;
  }
}

// Opens the data file for changes and takes its lock: the handle, kErrInUse
// when another program holds the lock, or kErrOpen when the file cannot be
// opened for reading and writing.
//
// The lock is the kernel's (flock), on the open of the data file: it holds
// while that open lasts and goes with the process, however that ends, so a
// killed program leaves none. A pack or a structure change puts a new file
// in the data file's place by renaming a copy over it; the program doing it
// locks the copy before the rename and holds the old file's lock until
// after it, and keeps working through the copy's open. Every locker checks,
// once it holds a lock, that its open is still the file the name leads to:
// one that locked the old file in between (the lock released when the
// packer gave it up) finds another file at the name and tries again, and
// then finds the new file locked.
int openlocked(const char* name) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    int fd = fileopen(name, kOpenUpdate | kOpenRegular | kOpenNoAtime);
    if (fd < 0) return kErrOpen;
    if (filelock(fd) != 0) {
      fileclose(fd);
      return kErrInUse;
    }
    if (filesame(fd, name)) return fd;
    fileclose(fd);
  }
  return kErrInUse;
}

}  // namespace

int dbcreate(const char* title, const char* names, int count) {
  if (!titleinfolder(title)) return kErrCreate;
  // An old data file of the stored bytes that the user chose to replace is
  // the one emptied, as the new-name dialog checked it; and it is emptied
  // only when no other program has it open (its lock is taken first).
  char name[kFileNameMax];
  dbfilename(name, title, ".db");
  if (!filelinksafe(name)) return kErrCreate;
  int handle;
  if (fileexists(name)) {
    handle = openlocked(name);
    if (handle == kErrInUse) return kErrInUse;
    if (handle < 0) return kErrCreate;
    if (filetruncate(handle, 0) != 0) {
      fileclose(handle);
      return kErrCreate;
    }
  } else {
    handle = fileopen(name, kOpenCreate);
    if (handle < 0) return kErrCreate;
  }
  // A header that cannot be written leaves no file behind.
  dbworkfile(name);
  keeptitle(title);
  if (names != recordbuffer) std::memcpy(recordbuffer, names, kBlockSize);
  dbstate.fieldcount = count;
  int length = 0;
  while (length < kTitleMax && title[length]) ++length;
  fitnames(recordbuffer, count, length);
  dbinitfile(handle);
  dbworkdone(name);
  fileclose(handle);
  return 0;
}

namespace {

// Says why an opening was refused, for the command line: code.
int refusedbecause(int code, std::string why) {
  dbstate.openproblem = std::move(why);
  return code;
}

// The title line and the field names of dbheader become strings in place:
// 0, or kErrHeader when the title line has no end or the names are fewer
// than fieldcount.
int splitheader() {
  int end = kHdrTitle;
  while (end < kBlockSize && dbstate.dbheader[end] != '\n' && dbstate.dbheader[end] != 0) ++end;
  if (end >= kBlockSize || dbstate.dbheader[end] == 0)
    return refusedbecause(kErrHeader, "the title line has no end");
  dbstate.dbheader[end] = 0;
  int names = splitfields(dbstate.dbheader, end + 1);
  if (names < dbstate.fieldcount)
    return refusedbecause(kErrHeader, "the header names " + std::to_string(names) +
                                          " fields, fewer than its field count " +
                                          std::to_string(dbstate.fieldcount));
  return 0;
}

struct CountField {
  const char* what;
  int offset;
  int width;
};
constexpr CountField kCountFields[] = {
    {"field count", kHdrFieldCount, 2},
    {"record count", kHdrRecordCount, 3},
    {"block count", kHdrBlockCount, 3},
};

// Reads and checks the header block of the data file open as dbfile:
// dbheader, the counts, headertitle and fieldnames. 0, or the open error
// (the file is then still open), with openproblem saying what is wrong.
int readheader() {
  std::memset(dbstate.dbheader, 0, sizeof dbstate.dbheader);
  int n = filereadat(dbstate.dbfile, dbstate.dbheader, kBlockSize, 0);
  if (n < 0)
    return refusedbecause(kErrHeader, "the header block cannot be read: " + filereason(filecause()));
  if (n != kBlockSize)
    return refusedbecause(kErrHeader, "the file holds " + std::to_string(n) + " bytes, fewer than the " +
                                          std::to_string(kBlockSize) + " of a header block");
  noteheader(dbstate.dbheader);
  if (std::memcmp(dbstate.dbheader, kMagic, 5) != 0)
    return refusedbecause(kErrMagic, "the file begins with " + dbquoted(dbstate.dbheader, 5) + ", not " +
                                         dbquoted(kMagic, 5));
  for (const CountField& f : kCountFields)
    if (!isdigits(dbstate.dbheader + f.offset, f.width))
      return refusedbecause(kErrHeader, std::string("the ") + f.what + " " +
                                            dbquoted(dbstate.dbheader + f.offset, f.width) +
                                            " is not a number");
  dbstate.fieldcount = dbdigits(dbstate.dbheader + kHdrFieldCount, 2);
  dbstate.reccount = dbdigits(dbstate.dbheader + kHdrRecordCount, 3);
  dbstate.blockcount = dbdigits(dbstate.dbheader + kHdrBlockCount, 3);
  if (dbstate.dbheader[14] != '\n')
    return refusedbecause(kErrHeader, "the counts are not followed by a line feed");
  auto range = [](const CountField& f, const std::string& rule) {
    return refusedbecause(kErrHeader, std::string("the ") + f.what + " " +
                                          dbquoted(dbstate.dbheader + f.offset, f.width) + " " + rule);
  };
  if (dbstate.fieldcount < 1 || dbstate.fieldcount > kMaxFields)
    return range(kCountFields[0], "is not from 1 to " + std::to_string(kMaxFields));
  if (dbstate.reccount > kMaxRecords)
    return range(kCountFields[1], "is more than " + std::to_string(kMaxRecords));
  if (dbstate.blockcount < 1 || dbstate.blockcount > kMaxBlocks)
    return range(kCountFields[2], "is not from 1 to " + std::to_string(kMaxBlocks));
  return splitheader();
}

}  // namespace

namespace {

// dbopenreading's work on the data file of that name (blocks false: the
// header's alone).
int openreading(const char* name, bool blocks = true) {
  dbstate.dbreading = true;
  dbstate.dbpartialblock = -1;
  dbstate.dbfile = fileopen(name, kOpenRead | kOpenRegular | kOpenNoAtime);
  if (dbstate.dbfile < 0) {
    dbstate.dbfile = -1;
    dbstate.dbreading = false;
    return kErrOpen;
  }
  if (int code = readheader(); code < 0) {
    dbstate.dbreading = false;
    return failopen(code);
  }
  long held = filesize(dbstate.dbfile) / kBlockSize;
  if (held > kMaxBlocks) dbnotice(beyondlimit(held));
  settags(0);
  if (blocks)
    dbreadblocks();
  else
    dbstate.reccount = 0;
  return dbstate.dbfile;
}

// The rest of an opening for changes, on the locked data file in dbfile.
int openlockedfile() {
  if (int code = readheader(); code < 0) return failopen(code);
  // A header that claims more blocks than the file holds (the header block
  // reached the disk, an appended block did not) is taken at the file's
  // word: every index entry must name a block that can be read, and a new
  // block goes right behind the last one. A rebuild counts the blocks anyway.
  long size = filesize(dbstate.dbfile);
  if (size >= 0 && size / kBlockSize < dbstate.blockcount) dbstate.blockcount = static_cast<int>(size / kBlockSize);
  settags(0);
  if (dbloadndx() < 0) return failopen(kErrIndex);
  // The missing index file is what makes the next opening after an abnormal
  // end rebuild the index. It is moved to the scratch name that closing
  // makes fresh anyway (a rename costs a fraction of a removal, which frees
  // the file's blocks); one that cannot be moved is removed, and one that
  // can be neither keeps the database from opening. The change need not
  // reach the disk at once (no folder sync): an index file that comes back
  // after a power cut is taken only when it still matches the blocks
  // exactly, and then it is this file's index.
  char xname[kFileNameMax];
  char scratch[kFileNameMax];
  dbownfile(xname, ".x");
  dbownfile(scratch, ".x$");
  if (filerename(xname, scratch) != 0 && fileexists(xname) && fileremove(xname) != 0 &&
      fileexists(xname))
    return failopen(kErrOpen);
  return dbstate.dbfile;
}

void beginopen(const char* title) {
  dbstate.imageblocks = -1;
  dbstate.keptslot.clear();
  dbstate.keptblocks = -1;
  dbchanged();
  keeptitle(title);
  dbstate.dbreading = false;
  dbstate.opennotices.clear();
  dbstate.openproblem.clear();
  dbstate.engine.storednames = storedform(dbstate.dbtitle, ".db");
}

}  // namespace

void dbnamefiles(const char* title) { beginopen(title); }

int dbopenlocked(const char* name) { return openlocked(name); }

int dbopenon(int handle) {
  dbstate.dbfile = handle;
  return openlockedfile();
}

int dbopen(const char* title) {
  beginopen(title);
  dbstate.vieworder = {};
  char name[kFileNameMax];
  dbownfile(name, ".db");
  if (!filelinksafe(name)) return refusedbecause(kErrOpen, kForeignLink);
  // In a folder that cannot be written the index and working files cannot
  // be kept: the database is only looked at, as a data file that cannot be
  // written is.
  int fd = folderwritable() ? openlocked(name) : kErrOpen;
  if (fd == kErrInUse) return kErrInUse;
  // Blocks past the limit would be cut by the first rebuild, pack or
  // structure change: such a file is only looked at.
  if (fd >= 0 && filesize(fd) / kBlockSize > kMaxBlocks) {
    fileclose(fd);
    fd = kErrOpen;
  }
  if (fd < 0) {
    int code = openreading(name);
    if (code >= 0) dbnotice(kReadOnly);
    return code;
  }
  dbstate.dbfile = fd;
  return openlockedfile();
}

void dbswapfile(int handle) {
  fileclose(dbstate.dbfile);
  dbstate.dbfile = handle;
}

void dbtakestructure(int count, int blocks, int field) {
  // The view's order stays with its field: moved along by a field inserted
  // in front of it, gone (key order) with its removal.
  Order& order = dbstate.vieworder;
  if (order.field >= 0 && count > dbstate.fieldcount && order.field >= field) ++order.field;
  if (order.field >= 0 && count < dbstate.fieldcount) {
    if (order.field == field)
      order = {};
    else if (order.field > field)
      --order.field;
  }
  std::memcpy(dbstate.dbheader, imagedata(), kBlockSize);
  dbstate.dbheader[kBlockSize] = 0;
  dbstate.fieldcount = count;
  splitheader();
  dbreindex(blocks);
  dbflushhdr();
}

void dbrenameheader(const char* block) {
  dbwriteraw(0, block);
  std::memcpy(dbstate.dbheader, block, kBlockSize);
  dbstate.dbheader[kBlockSize] = 0;
  splitheader();
}

char* dbborrowimage() {
  // Pages left mapped by an opening for changes go before a reader's
  // bytes are read into the image.
  if (dbstate.dbreading) imagerelease();
  dbstate.imageblocks = -1;
  return imagedata();
}

void dbtakeimage(int blocks) {
  dbstate.imageblocks = blocks;
  if (blocks > 0) noteheader(imagedata());
}

int dbopencopy(const char* title, int blocks) {
  beginopen(title);
  dbtakeimage(blocks);
  if (int code = readheader(); code < 0) return failopen(code);
  settags(0);
  dbindeximage(blocks);
  return dbstate.dbfile;
}

int dbopenreading(const char* title) {
  beginopen(title);
  dbstate.vieworder = {};
  char name[kFileNameMax];
  dbownfile(name, ".db");
  if (!filelinksafe(name)) return refusedbecause(kErrOpen, kForeignLink);
  return openreading(name);
}

int dbopenkept(const char* title, const std::function<bool(const char* block)>& keep) {
  beginopen(title);
  dbstate.vieworder = {};
  char name[kFileNameMax];
  dbownfile(name, ".db");
  if (!filelinksafe(name)) return refusedbecause(kErrOpen, kForeignLink);
  int handle = openreading(name, false);
  if (handle < 0) return handle;
  dbreadkept(keep);
  return handle;
}

int dbopenheader(const char* title) {
  beginopen(title);
  dbstate.vieworder = {};
  char name[kFileNameMax];
  dbownfile(name, ".db");
  if (!filelinksafe(name)) return refusedbecause(kErrOpen, kForeignLink);
  return openreading(name, false);
}

int dbclose(IndexFailure failure) {
  imagerelease();
  dbstate.imageblocks = -1;
  dbstate.keptslot.clear();
  dbstate.keptblocks = -1;
  dbstate.vieworder = {};
  dbchanged();
  if (dbstate.dbreading) {
    fileclose(dbstate.dbfile);
    dbstate.dbfile = -1;
    dbstate.dbreading = false;
    dbstate.engine.diskheaderknown = false;
    return 0;
  }
  dbflushhdr();
  dbsync();
  // The index goes into place while the data file's lock is held: written
  // after it, it could land after the index of another program that opened
  // and changed the database in between, and pair its blocks with an older
  // state.
  int result = dbflushndx(failure);
  fileclose(dbstate.dbfile);
  dbstate.dbfile = -1;
  dbstate.engine.diskheaderknown = false;
  return result;
}

namespace {

// Only the eight count bytes are written, in place: the rest of the block
// is on disk already. A failure is a failure to write block 0. Counts that
// the disk holds already are written all the same but need no sync.
void writecounts() {
  flushpending();
  if (!dbstate.engine.diskheaderknown) {
    char block[kBlockSize];
    dbreadraw(0, block, 1);
  }
  char counts[kCountsBytes];
  putdigits(counts, dbstate.fieldcount, 2);
  putdigits(counts + 2, dbstate.reccount, 3);
  putdigits(counts + 5, dbstate.blockcount, 3);
  if (std::memcmp(counts, dbstate.engine.diskheader + kHdrFieldCount, kCountsBytes) != 0) dbstate.engine.dirty = true;
  int n = filewriteat(dbstate.dbfile, counts, kCountsBytes, kHdrFieldCount);
  if (n != kCountsBytes) dbfatal("dbwriteraw", 0);
  std::memcpy(dbstate.engine.diskheader + kHdrFieldCount, counts, kCountsBytes);
  if (dbstate.imageblocks > 0) std::memcpy(imagedata() + kHdrFieldCount, counts, kCountsBytes);
}

}  // namespace

void dbflushhdr() {
  writecounts();
  std::memcpy(recordbuffer, dbstate.engine.diskheader, kBlockSize);
}

void dbbeginrun() { dbstate.engine.inrun = true; }

void dbendrun() {
  if (!dbstate.engine.inrun) return;
  dbstate.engine.inrun = false;
  writecounts();   // recordbuffer is left as it is
}

bool dbinrun() { return dbstate.engine.inrun; }

// Keeps dbimage true to the data file when a block is written.
void imagewrite(int block, const char* buffer) {
  if (dbstate.imageblocks < 0) return;
  if (block > dbstate.imageblocks || block >= kMaxBlocks) {
    dbstate.imageblocks = -1;
    return;
  }
  std::memcpy(imagedata() + static_cast<size_t>(block) * kBlockSize, buffer, kBlockSize);
  if (block == dbstate.imageblocks) ++dbstate.imageblocks;
}

int dbappendraw(unsigned block, const char* buffer) {
  if (!dbstate.engine.inrun) return dbwriteraw(block, buffer);
  if (dbstate.dbreading) dbfatal("dbwriteraw", static_cast<int>(block), {EBADF, FileOp::write});
  imagewrite(static_cast<int>(block), buffer);
  dbchanged();
  // The image holds the block when it holds the file up to and with it.
  bool inimage = static_cast<int>(block) < dbstate.imageblocks;
  if (dbstate.engine.pendingcount > 0 && (static_cast<int>(block) != dbstate.engine.pendingfirst + dbstate.engine.pendingcount ||
                           dbstate.engine.pendingcount == kMaxBlocks || inimage != dbstate.engine.pendinginimage))
    flushpending();
  if (dbstate.engine.pendingcount == 0) {
    dbstate.engine.pendingfirst = static_cast<int>(block);
    dbstate.engine.pendinginimage = inimage;
  }
  if (inimage) {
    ++dbstate.engine.pendingcount;
    return 0;
  }
  // Room for the most a run can gather, taken from the system at once but
  // filled (and so faulted in) only as far as the run's blocks go.
  std::vector<char>& pending = dbstate.engine.pending;
  if (pending.capacity() == 0) pending.reserve(static_cast<size_t>(kMaxBlocks) * kBlockSize);
  size_t at = static_cast<size_t>(dbstate.engine.pendingcount) * kBlockSize;
  if (pending.size() < at + kBlockSize) pending.resize(at + kBlockSize);
  std::memcpy(pending.data() + at, buffer, kBlockSize);
  ++dbstate.engine.pendingcount;
  return 0;
}

long dbblockreads = 0;

int dbreadraw(unsigned block, char* buffer, int strict) {
  ++dbblockreads;
  flushpending();
  uint16_t b = static_cast<uint16_t>(block);
  // A block the whole-file image holds, as the file holds it, is taken
  // from there: the browser's table and the record editor read no file.
  if (b < dbstate.imageblocks) {
    std::memcpy(buffer, imagedata() + static_cast<size_t>(b) * kBlockSize, kBlockSize);
    return 0;
  }
  long position = static_cast<long>(b) * kBlockSize;
  int n = filereadat(dbstate.dbfile, buffer, kBlockSize, position);
  if (n == kBlockSize) {
    if (b == 0) noteheader(buffer);
    return 0;
  }
  if (!strict && n <= 0) return -1;
  dbfatal("dbreadraw", b);
}

int dbwriteraw(unsigned block, const char* buffer) {
  uint16_t b = static_cast<uint16_t>(block);
  // Nothing is written to a database opened for reading.
  if (dbstate.dbreading) dbfatal("dbwriteraw", b, {EBADF, FileOp::write});
  flushpending();
  // A block written back as it stood (a record left unchanged in the form)
  // changes no order. Asked before the write: a page of the image that
  // maps the file shows what the write puts there at once.
  bool same = b < dbstate.imageblocks &&
              std::memcmp(imagedata() + static_cast<size_t>(b) * kBlockSize, buffer, kBlockSize) == 0;
  long position = static_cast<long>(b) * kBlockSize;
  int n = filewriteat(dbstate.dbfile, buffer, kBlockSize, position);
  dbstate.engine.dirty = true;
  if (n != kBlockSize) dbfatal("dbwriteraw", b);
  if (b == 0) noteheader(buffer);
  imagewrite(b, buffer);
  if (!same) dbchanged();
  return 0;
}

namespace {

bool mapreads = false;

}  // namespace

void dbmapreads(bool on) { mapreads = on; }

bool dbmappingreads() { return mapreads; }

int dbreadfile(int* tail, const char* routine, int code, long size) {
  // The whole file in one read (continued only when it gives less).
  constexpr long kMost = static_cast<long>(kMaxBlocks) * kBlockSize + kBlockSize - 1;
  flushpending();
  if (size == kSizeUnasked) size = filesize(dbstate.dbfile);
  long want = size < 0 ? kMost : std::min(size, kMost);
  long have = 0;
  // For a command that opens the database once and ends (dbmapreads), a
  // data file locked for changes is read by mapping its pages into the
  // image (Database::imagemapped): fresh pages are most of what reading
  // into new memory costs, and they are never used again. One opened for
  // reading, which a writer may change or cut meanwhile, is copied; so is
  // every file of the full-screen program, whose image pages serve all its
  // openings.
  imagerelease();
  while (have < want) {
    int n;
    if (have == 0 && size >= 0 && !dbstate.dbreading && mapreads && imagedata() && dbstate.image.get_deleter().pages) {
      bool mapped = false;
      n = filereadinto(dbstate.dbfile, imagedata(), static_cast<int>(want), &mapped);
      if (mapped) dbstate.imagemapped = n;
    } else {
      n = filereadat(dbstate.dbfile, imagedata() + have, static_cast<int>(want - have), have);
    }
    if (n <= 0) {
      // A file whose size is not known ends where the reads end; one whose
      // size is known must give every byte of it.
      if (size < 0 && n == 0) break;
      dbfatal(routine, code >= 0 ? code : static_cast<int>(have / kBlockSize));
    }
    have += n;
  }
  long whole = std::min(have / kBlockSize, static_cast<long>(kMaxBlocks));
  *tail = static_cast<int>(have - whole * kBlockSize);
  // Bytes behind the 513th block of a longer file are no torn block: the
  // file goes on (and keeps what it holds there).
  if (size > have) *tail = 0;
  if (whole > 0) noteheader(imagedata());
  dbstate.imageblocks = static_cast<int>(whole);
  return static_cast<int>(whole);
}

int dbreadpieces(int* tail, const std::function<void(int block, const char* bytes)>& each) {
  constexpr long kMost = static_cast<long>(kMaxBlocks) * kBlockSize + kBlockSize - 1;
  flushpending();
  long size = filesize(dbstate.dbfile);
  long want = size < 0 ? kMost : std::min(size, kMost);
  std::vector<char> piece(static_cast<size_t>(std::min(want, kPieceBytes)));
  long have = 0;
  long held = 0;   // bytes at the piece's start not handed on yet, less than a block
  int block = 0;
  while (have < want) {
    long room = std::min(static_cast<long>(piece.size()) - held, want - have);
    int n = filereadat(dbstate.dbfile, piece.data() + held, static_cast<int>(room), have);
    if (n <= 0) {
      if (size < 0 && n == 0) break;
      dbfatal("dbreadraw", static_cast<int>(have / kBlockSize));
    }
    have += n;
    held += n;
    long whole = held / kBlockSize * kBlockSize;
    for (long at = 0; at < whole; at += kBlockSize) {
      if (block == 0) noteheader(piece.data() + at);
      each(block++, piece.data() + at);
    }
    std::memmove(piece.data(), piece.data() + whole, static_cast<size_t>(held - whole));
    held -= whole;
  }
  // As dbreadfile: bytes behind the last block of a longer file are no
  // torn block.
  *tail = size > have ? 0 : static_cast<int>(held);
  return block;
}

void dbsync() { dbdurable(); }

bool dbdurable() {
  if (dbstate.dbfile < 0) return true;
  dbendrun();
  if (!dbstate.engine.dirty) return true;
  dbstate.engine.dirty = false;
  if (filesync(dbstate.dbfile) == 0) return true;
  dbstate.engine.cause = filecause();
  return false;
}

void dbfatal(const char* routine, int code, FileCause cause) {
  // A failure while the guard's rollback runs ends only the rollback: the
  // handler shows the first failure.
  if (dbstate.engine.rollingback) throw ProgramExit{1};
  dbstate.engine.cause = cause;
  keyreadhook = nullptr;   // nothing more is written or synced
  dbstate.engine.inrun = false;
  dbstate.engine.pendingcount = 0;   // what no key read has reported stored is given up
  for (auto& w : dbstate.engine.workfiles) {
    if (w[0] == 0) continue;
    fileremove(w);
    w[0] = 0;
  }
  if (dbstate.engine.guarded && dbstate.dbfile >= 0 && !dbstate.dbreading) {
    DbMark mark = std::move(dbstate.engine.guard);
    dbunguard();
    dbstate.engine.rollingback = true;
    try {
      dbrollback(mark);
    } catch (const ProgramExit&) {
    }
    dbstate.engine.rollingback = false;
  }
  if (fatalhandler) fatalhandler(routine, code);
  std::fprintf(stderr, "kimo: %s(%d): %s\n", routine, code, dbreason().c_str());
  throw ProgramExit{1};
}

std::string dbreason() { return filereason(dbstate.engine.cause); }

std::string beyondlimit(long blocks) {
  return "The data file holds " + std::to_string(blocks) + " blocks; blocks past " +
         std::to_string(kMaxBlocks) + " are not shown";
}

int dbsidefile(const char* name, int mode) {
  int fd = fileopen(name, mode | kOpenPrivate);
  if (fd < 0) return -1;
  FileStatus data = filestatus(dbstate.dbfile);
  if (data.kind == FileKind::regular) filetakeattributes(fd, data, 0666);
  return fd;
}

}  // namespace kimo
