// Mending a data file's header counts and torn tail.
#include "db/repair.h"

#include <cstring>

#include "db/database.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

// Values start at 1 because a Refusal with code 0 reads as nothing refused.
enum class RepairRefusal { cannotopen = 1, unreadable, oversized, kept, failed };

struct Refused {
  RepairRefusal code;
  std::string text;
};

// The header's field names, as a repair reads them: the lines after the
// title line, the last of which (up to the line feed at byte 1023) is the
// filler. Their number, or 0 when they cannot be read.
int countnames(const char* header, int namesat) {
  // The block must end in a line feed, so the loop below always meets a closing line once it
  // starts inside the block.
  if (header[kBlockSize - 1] != '\n') return 0;
  int names = 0;
  int start = namesat;
  for (int i = namesat; i < kBlockSize; ++i) {
    if (header[i] == 0) return 0;
    if (header[i] != '\n') continue;
    // The last line feed closes the filler, which is checked but not counted: two names, then
    // filler up to the end, give 2. An empty filler passes too, while any other byte in it makes
    // the whole list unreadable.
    if (i == kBlockSize - 1) {
      for (int f = start; f < i; ++f)
        if (header[f] != kFiller) return 0;
      return names;
    }
    ++names;
    start = i + 1;
  }
  // Reached only when the title line itself ends at the block's last byte and leaves no room for
  // names.
  return 0;
}

// Fills from the right and pads with zeros, so 7 at width 3 gives "007". Digits beyond the width
// are dropped, so callers must pass a value that fits.
std::string digits(int value, int width) {
  std::string s(static_cast<size_t>(width), '0');
  for (int i = width - 1; i >= 0; --i, value /= 10) s[static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
  return s;
}

// Writes bytes to a file made exclusively (never over anything), synced.
bool keepwhole(const char* name, const char* bytes, long count) {
  int fd = dbsidefile(name, kOpenExclusive);
  if (fd < 0) return false;
  bool kept = filewrite(fd, bytes, static_cast<int>(count)) == count && filesync(fd) == 0;
  // The cause is taken before the close and the removal below, either of which may overwrite
  // errno; it is put back so that the caller's filereason names the failed write or sync.
  FileCause cause = filecause();
  if (fileclose(fd) != 0) kept = false;
  if (!kept) {
    // A partial copy must not stay behind: the next repair would find the name and refuse.
    fileremove(name);
    errno = cause.error;
  }
  return kept;
}

}  // namespace

// Reads the whole file into memory, works out the counts there, sets the copies aside, and only
// then writes to the data file. The index is rebuilt last by an ordinary open and close on the
// same handle.
RepairResult dbrepair(const char* title) {
  RepairResult result;
  // Every refusal leaves through here, so the handle is closed and no half-built list of changes
  // is returned.
  auto refuse = [&](RepairRefusal code, const std::string& text) {
    result.refusal = Refusal(static_cast<int>(code), text);
    result.changes.clear();
    if (dbstate.dbfile >= 0) fileclose(dbstate.dbfile);
    dbstate.dbfile = -1;
    return result;
  };
  if (!titleinfolder(title)) return refuse(RepairRefusal::cannotopen, openmessage(kErrOpen));
  // Must come before the dbownfile calls, which are given only an ending and no title.
  dbnamefiles(title);
  char name[kFileNameMax], orig[kFileNameMax], torn[kFileNameMax];
  dbownfile(name, ".db");
  dbownfile(orig, ".db-orig");
  dbownfile(torn, ".db-torn");
  if (!filelinksafe(name)) return refuse(RepairRefusal::cannotopen, std::string(openmessage(kErrOpen)) + ": " + kForeignLink);
  if (!fileexists(name)) return refuse(RepairRefusal::cannotopen, openmessage(kErrOpen));
  if (fileexists(orig))
    return refuse(RepairRefusal::kept, std::string(orig) + " exists already: the original of an earlier repair "
                                                           "(move it away first)");
  int fd = folderwritable() ? dbopenlocked(name) : kErrOpen;
  if (fd == kErrInUse) return refuse(RepairRefusal::cannotopen, kInUse);
  if (fd < 0) return refuse(RepairRefusal::cannotopen, kReadOnly);
  // From here on refuse finds the handle in dbstate and closes it.
  dbstate.dbfile = fd;

  long size = filesize(fd);
  long blocks = size / kBlockSize;
  // Checked before the read, so this limit also bounds the buffer and the int casts of the size.
  if (blocks > kMaxBlocks)
    return refuse(RepairRefusal::oversized, "the data file holds " + std::to_string(blocks) + " blocks, more than " +
                                                std::to_string(kMaxBlocks) + ": a repair cuts none of them");
  std::vector<char> bytes(static_cast<size_t>(size > 0 ? size : 0));
  if (size < 0 || filereadat(fd, bytes.data(), static_cast<int>(size), 0) != size)
    return refuse(RepairRefusal::failed, "cannot be read: " + filereason(filecause()));
  if (size < kBlockSize)
    return refuse(RepairRefusal::unreadable, "the header block is not whole (" + std::to_string(size) +
                                                 " of " + std::to_string(kBlockSize) + " bytes)");
  const char* header = bytes.data();
  if (std::memcmp(header, kMagic, 5) != 0)
    return refuse(RepairRefusal::unreadable,
                  std::string(openmessage(kErrMagic)) + ": the file begins with " + dbquoted(header, 5));
  int titleend = kHdrTitle;
  while (titleend < kBlockSize && header[titleend] != '\n' && header[titleend] != 0) ++titleend;
  if (titleend >= kBlockSize || header[titleend] == 0)
    return refuse(RepairRefusal::unreadable, "the title line cannot be read");
  int fields = countnames(header, titleend + 1);
  if (fields < 1 || fields > kMaxFields)
    return refuse(RepairRefusal::unreadable, "the field names cannot be read");

  // The counts the blocks give, and the line feed behind them.
  int whole = static_cast<int>(blocks);
  // With blocks of 1024 bytes, a file of 5300 bytes has 5 whole blocks and a tail of 180 bytes.
  long tail = size - static_cast<long>(whole) * kBlockSize;
  int live = 0;
  // Starts at 1 because block 0 is the header. Blocks with any other status still count as whole
  // blocks, but not as records.
  for (int b = 1; b < whole; ++b)
    if (header[static_cast<size_t>(b) * kBlockSize + kStatusOffset] == kLiveMark) ++live;
  struct Count {
    const char* what;
    int offset, width, value;
    const char* from;
  };
  const Count counts[] = {
      {"field count", kHdrFieldCount, 2, fields, "the field names"},
      {"record count", kHdrRecordCount, 3, live, "the live blocks"},
      {"block count", kHdrBlockCount, 3, whole, "the whole blocks"},
  };
  // A copy of the nine bytes from the field count on: 2 + 3 + 3 digits and the line feed. Counts
  // that are already right keep their bytes.
  std::string mended(header + kHdrFieldCount, 9);
  std::vector<RepairChange> changes;
  for (const Count& c : counts) {
    std::string want = digits(c.value, c.width);
    if (std::memcmp(header + c.offset, want.data(), static_cast<size_t>(c.width)) == 0) continue;
    // Offsets are from the start of the file, so the copy's own start is subtracted. The text has
    // the same width, which keeps the copy at nine bytes.
    mended.replace(static_cast<size_t>(c.offset - kHdrFieldCount), static_cast<size_t>(c.width), want);
    changes.push_back({false, std::string("header: the ") + c.what + " " + dbquoted(header + c.offset, c.width) +
                                  " is now '" + want + "', from " + c.from});
  }
  if (header[14] != '\n') {
    mended[8] = '\n';
    changes.push_back({false, "header: the line feed after the counts put back"});
  }
  // Asked before the original is copied, so that this refusal leaves no new file behind.
  if (tail > 0 && fileexists(torn))
    return refuse(RepairRefusal::kept, std::string(torn) + " exists already: the torn bytes of an earlier "
                                                           "opening (move it away first)");

  bool datachanged = !changes.empty() || tail > 0;
  if (datachanged) {
    // The original goes aside whole and synced before anything changes.
    if (!keepwhole(orig, bytes.data(), size))
      return refuse(RepairRefusal::failed, std::string(orig) + " cannot be written: " + filereason(filecause()));
    // The folder is synced as well, so that the new name, not just its bytes, is on disk before
    // the data file is touched.
    if (syncfolder() != 0) {
      // Taken before the removal, which may replace the cause.
      std::string why = filereason(filecause());
      fileremove(orig);
      return refuse(RepairRefusal::failed, std::string(orig) + " cannot be written: " + why);
    }
    if (tail > 0) {
      if (!keepwhole(torn, bytes.data() + static_cast<size_t>(whole) * kBlockSize, tail) || syncfolder() != 0)
        return refuse(RepairRefusal::failed, std::string(torn) + " cannot be written: " + filereason(filecause()) +
                                                 " (the original is kept in " + orig + ")");
      changes.push_back({false, "a torn last block of " + std::to_string(tail) + " bytes moved to " + torn});
    }
    // Each step runs only if the one before it succeeded: counts first, then the cut, then the
    // sync. The tail is already in its own file by then.
    bool written = filewriteat(fd, mended.data(), static_cast<int>(mended.size()), kHdrFieldCount) ==
                       static_cast<int>(mended.size()) &&
                   (tail == 0 || filetruncate(fd, static_cast<long>(whole) * kBlockSize) == 0) && filesync(fd) == 0;
    if (!written)
      return refuse(RepairRefusal::failed, "cannot be mended: " + filereason(filecause()) +
                                               " (the original is kept in " + orig + ")");
    changes.push_back({false, std::string("the original kept in ") + orig});
  }
  // The index from the blocks, under the lock still held: the old index
  // file goes, the opening rebuilds, the close writes the new one.
  char xname[kFileNameMax];
  dbownfile(xname, ".x");
  // A missing index file is no failure; only one that is still there stops the repair.
  if (fileremove(xname) != 0 && fileexists(xname))
    return refuse(RepairRefusal::failed, std::string(xname) + " cannot be removed: " + filereason(filecause()));
  if (dbopenon(fd) < 0) return refuse(RepairRefusal::failed, openmessage(kErrHeader) + std::string(": ") + db.openproblem);
  // Read while the database is open, for the message after the close.
  int records = dbstate.reccount;
  // The data file is already mended here, so an index that cannot be written is reported as a
  // change and not as a refusal.
  if (dbclose(IndexFailure::refused) < 0)
    changes.push_back({true, "cannot be written (" + dbreason() + "): the next opening rebuilds it"});
  else if (records > 0)
    changes.push_back({true, "rebuilt from the blocks (" + std::to_string(records) + " records)"});
  // Tests datachanged because the list may already hold an index entry; the line goes in front to
  // keep the data file's news first.
  if (!datachanged) changes.insert(changes.begin(), {false, "nothing to mend"});
  result.changes = std::move(changes);
  return result;
}

}  // namespace kimo
