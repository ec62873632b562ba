// Packing the data file, and putting a finished copy file in its place.
#include "maint/pack.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db/dbfile.h"
#include "db/records.h"
#include "maint/dbmenu.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr const char* kRoutine = "packdb";
// Fatal codes of the pack.
constexpr int kReadFailed = 1;      // the data file cannot be read whole
constexpr int kSalvageFailed = 2;   // the salvage file cannot be written or synced
constexpr int kCopyFailed = 3;      // the copy file cannot be written or synced
constexpr int kIndexLeft = 4;       // the old index file cannot be removed
constexpr int kRenameFailed = 5;    // the copy cannot take the data file's name
constexpr int kReopenFailed = 6;    // the packed database does not open

constexpr const char* const kExplanation[] = {
    "When the database is packed, all records which",
    "where previously deleted will irreversibly get",
    "lost. The space allocated by deleted records",
    "will be released thereby.",
    "",
    "Packing large databases may take some time,",
    "since all records will have to be re-indexed.",
};
constexpr const char* kPackingLine = "P a c k i n g . . .";
constexpr const char* kProgressLine = "Packing: ___ / ___";
constexpr int kProgressRead = 9;     // the "___" places within the line
constexpr int kProgressTotal = 15;
constexpr int kPackingRow = 4;

bool confirmpack() {
  msgbox(-1, bylayout(2, 5), Lines(kExplanation), msgframeattr, msgtextattr);
  return choose(-1, bylayout(10, 15), 1, "Really pack the database now?", "Pack", "Cancel") == 1;
}

void drawpackscreen() {
  progressframe();
  moveto(bylayout(22, 30), kPackingRow);
  putstr(kPackingLine);
}

struct PackCounts {
  int read;   // blocks read, the header included
  int kept;   // blocks copied, the header included
};

void writeblocks(int handle, const char* blocks, int count, int code) {
  int bytes = count * kBlockSize;
  if (filewrite(handle, blocks, bytes) != bytes) dbfatal(kRoutine, code);
}

// Brings a finished file to the disk and closes it; a failing sync ends the
// program with dbfatal(routine, code).
void closesynced(int handle, const char* routine, int code) {
  if (filesync(handle) != 0) dbfatal(routine, code);
  fileclose(handle);
}

// Reads the data file once, whole, and copies its live blocks to the copy
// file and every other block (deleted, or with a status byte that is
// neither, which no view shows) to the salvage file, so that nothing is
// lost. The header block always stays. The kept blocks move together in
// dbimage, which then holds the copy, and go to the copy file in one
// write; the copy's header gets the block count of the copy, so that the
// copy is a whole data file before it takes the data file's name.
PackCounts copyblocks(int copy, int salvage, const PackHooks& hooks) {
  if (hooks.start) hooks.start(db.reccount);
  int whole = readwholefile(kRoutine, kReadFailed);
  // It becomes the copy; the data file stays as it is until the rename.
  char* image = dbborrowimage();
  PackCounts c{0, 0};
  // The blocks that go to the salvage file, gathered for one write (taken
  // out before a kept block is moved over them).
  std::vector<char> salvaged;
  for (; c.read < whole; ++c.read) {
    if (hooks.block) hooks.block(c.read);
    char* block = image + static_cast<size_t>(c.read) * kBlockSize;
    if (c.read > 0 && block[kStatusOffset] != kLiveMark) {
      salvaged.insert(salvaged.end(), block, block + kBlockSize);
      continue;
    }
    if (c.kept != c.read)
      std::memmove(image + static_cast<size_t>(c.kept) * kBlockSize, block, kBlockSize);
    ++c.kept;
  }
  if (!salvaged.empty())
    writeblocks(salvage, salvaged.data(), static_cast<int>(salvaged.size() / kBlockSize), kSalvageFailed);
  if (hooks.block) hooks.block(c.read);
  char* header = image;
  for (int i = 2, v = c.kept; i >= 0; --i, v /= 10)
    header[kHdrBlockCount + i] = static_cast<char>('0' + v % 10);
  writeblocks(copy, image, c.kept, kCopyFailed);
  return c;
}

// The index of the open database names blocks of the old data file, and
// an index file left from before would pair the packed file with the old
// block numbers: it must be gone before the rename.
void removeoldindex() {
  char name[kFileNameMax];
  dbownfile(name, ".x");
  if (fileremove(name) == 0)
    syncfolder();
  else if (fileexists(name))
    dbfatal(kRoutine, kIndexLeft);
}

void showresult(int salvaged) {
  char line[40];
  scopy(line, numstr(salvaged, 3, '_'));
  sappend(line, " records salvaged");
  msgbox(-1, bylayout(11, 14), {line}, msgframeattr, msgtextattr);
  setattr(listattr);
  moveto(bylayout(22, 30), kPackingRow);
  putblanks(20);
  showhint(hintrow(), "Press [ENTER] to return to the browser");
  getkey();
}

}  // namespace

int readwholefile(const char* routine, int code) {
  dbflushhdr();
  int tail = 0;
  int whole = dbreadfile(&tail, routine, code);
  if (tail != 0) dbfatal(routine, code);
  return whole;
}

bool createcopyfile(CopyFile& copy) {
  char data[kFileNameMax];
  dbownfile(data, ".db");
  // A data file that is a symbolic link (to a synced folder, say) keeps
  // being one: the copy is made beside the file it leads to and renamed
  // over that file.
  // A link of another user's is not followed (the opening refuses it; one
  // planted since is refused here).
  if (!filelinksafe(data)) return false;
  char resolved[PATH_MAX];
  if (fileislink(data) && ::realpath(data, resolved)) {
    std::snprintf(copy.target, sizeof copy.target, "%s", resolved);
  } else {
    std::snprintf(copy.target, sizeof copy.target, "%s", data);
  }
  std::snprintf(copy.name, sizeof copy.name, "%s$", copy.target);
  // Made for its owner alone, then given what the data file has: its
  // permission bits and, where the process may, its owner and group, never
  // more open than the data file (filetakeattributes).
  copy.handle = fileopen(copy.name, kOpenFresh | kOpenPrivate);
  if (copy.handle < 0) return false;
  // Nobody else has the new file open yet; its lock is taken before it can
  // have the data file's name, so the database is never unlocked.
  if (filelock(copy.handle) != 0) {
    dropcopyfile(copy);
    return false;
  }
  dbworkfile(copy.name);
  FileStatus like = filestatus(db.dbfile);
  if (like.kind == FileKind::regular) filetakeattributes(copy.handle, like, 0777);
  return true;
}

void dropcopyfile(CopyFile& copy) {
  fileclose(copy.handle);
  copy.handle = -1;
  fileremove(copy.name);
  dbworkdone(copy.name);
}

void synccopyfile(const CopyFile& copy, const char* routine, int code) {
  if (filesync(copy.handle) != 0) dbfatal(routine, code);
}

void installcopyfile(CopyFile& copy, const char* routine, int code) {
  if (filerename(copy.name, copy.target) != 0) dbfatal(routine, code);
  dbworkdone(copy.name);
  syncfolder(folderof(copy.target).c_str());
  // Only now the old data file is given up, and with it its lock.
  dbswapfile(copy.handle);
  copy.handle = -1;
}

void packdb() {
  if (readonlyrefused()) return;
  if (!expertmode && !confirmpack()) return;
  drawpackscreen();
  TextOrigin at{};
  PackResult r = packflow({.start =
                               [&](int records) {
                                 at = msgbox(-1, bylayout(6, 9), {kProgressLine}, msgframeattr,
                                             msgtextattr);
                                 putcounter(at.x + kProgressTotal, at.y, records);
                               },
                           .block = [&](int read) { putcounter(at.x + kProgressRead, at.y, read); }});
  if (r.refusal) {
    errorbox(r.refusal.text.c_str());
    return;
  }
  showresult(r.salvaged);
}

PackResult packflow(const PackHooks& hooks) {
  PackResult result;
  CopyFile copy;
  if (!createcopyfile(copy)) {
    result.refusal = Refusal(static_cast<int>(PackRefusal::copyfile), "Cannot create copy file");
    return result;
  }
  // Never more open than the data file whose deleted records it holds.
  int salvage = dbsidefile(kSalvageFile);
  if (salvage < 0) {
    dropcopyfile(copy);
    result.refusal = Refusal(static_cast<int>(PackRefusal::salvagefile), "Cannot create _DELETED database");
    return result;
  }
  dbworkfile(kSalvageFile);
  PackCounts c = copyblocks(copy.handle, salvage, hooks);
  // Both files reach the disk before the old data file is given up: after
  // the rename the deleted records live in the salvage file only.
  synccopyfile(copy, kRoutine, kCopyFailed);
  closesynced(salvage, kRoutine, kSalvageFailed);
  if (c.read == c.kept) fileremove(kSalvageFile);
  removeoldindex();
  installcopyfile(copy, kRoutine, kRenameFailed);
  dbworkdone(kSalvageFile);
  // The packed file's index comes from its blocks, in dbimage since the copy.
  if (dbopencopy(db.dbtitle, c.kept) < 0) dbfatal(kRoutine, kReopenFailed);
  dbflushhdr();
  result.salvaged = c.read - c.kept;
  return result;
}

}  // namespace kimo
