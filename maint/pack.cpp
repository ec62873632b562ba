// Packing the data file, and putting a finished copy file in its place.
#include "maint/pack.h"

#include <cstring>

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

void copyname(char (&out)[kFileNameMax]) { dbownfile(out, kCopyExt); }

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

void writeblock(int handle, const char* block, int code) {
  if (filewrite(handle, block, kBlockSize) != kBlockSize) dbfatal(kRoutine, code);
}

// Copies the live blocks to the copy file and the deleted ones to the
// salvage file. The header block always stays. The copy's header gets the
// block count of the copy, so that the copy is a whole data file before it
// takes the data file's name.
PackCounts copyblocks(int copy, int salvage) {
  dbflushhdr();
  if (fileseek(dbfile, 0) < 0) dbfatal(kRoutine, kReadFailed);
  TextOrigin at = msgbox(-1, bylayout(6, 9), {kProgressLine}, msgframeattr, msgtextattr);
  putcounter(at.x + kProgressTotal, at.y, reccount);
  char header[kBlockSize] = {};
  PackCounts c{0, 0};
  for (;;) {
    putcounter(at.x + kProgressRead, at.y, c.read);
    int n = fileread(dbfile, recordbuffer, kBlockSize);
    if (n == 0) break;
    if (n != kBlockSize) dbfatal(kRoutine, kReadFailed);
    if (c.read == 0) std::memcpy(header, recordbuffer, kBlockSize);
    if (c.read > 0 && recordbuffer[kStatusOffset] == kDeletedMark) {
      writeblock(salvage, recordbuffer, kSalvageFailed);
    } else {
      writeblock(copy, recordbuffer, kCopyFailed);
      ++c.kept;
    }
    ++c.read;
  }
  char counted[3];
  for (int i = 2, v = c.kept; i >= 0; --i, v /= 10) counted[i] = static_cast<char>('0' + v % 10);
  if (std::memcmp(header + kHdrBlockCount, counted, 3) != 0) {
    std::memcpy(header + kHdrBlockCount, counted, 3);
    if (fileseek(copy, 0) < 0) dbfatal(kRoutine, kCopyFailed);
    writeblock(copy, header, kCopyFailed);
  }
  return c;
}

// The index of the open database names blocks of the old data file, so the
// data file is closed without writing an index file (the header counts were
// rewritten before the copy), and the packed file is indexed anew when it
// is opened. An index file left from before would pair the packed file with
// the old block numbers: it must be gone before the rename.
void closeoldfile() {
  fileclose(dbfile);
  dbfile = -1;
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

int createcopyfile() {
  char name[kFileNameMax];
  copyname(name);
  return fileopen(name, kOpenCreate | kOpenNoFollow);
}

void removecopyfile() {
  char name[kFileNameMax];
  copyname(name);
  fileremove(name);
}

void closesynced(int handle, const char* routine, int code) {
  if (filesync(handle) != 0) dbfatal(routine, code);
  fileclose(handle);
}

void renamecopyfile(const char* routine, int code) {
  char from[kFileNameMax];
  char to[kFileNameMax];
  copyname(from);
  dbownfile(to, ".db");
  if (filerename(from, to) != 0) dbfatal(routine, code);
  syncfolder();
}

void packdb() {
  if (!expertmode && !confirmpack()) return;
  drawpackscreen();
  int copy = createcopyfile();
  if (copy < 0) {
    errorbox("Cannot create copy file");
    return;
  }
  int salvage = fileopen(kSalvageFile, kOpenCreate | kOpenNoFollow);
  if (salvage < 0) {
    fileclose(copy);
    removecopyfile();
    errorbox("Cannot create _DELETED database");
    return;
  }
  PackCounts c = copyblocks(copy, salvage);
  // Both files reach the disk before the old data file is given up: after
  // the rename the deleted records live in the salvage file only.
  closesynced(copy, kRoutine, kCopyFailed);
  closesynced(salvage, kRoutine, kSalvageFailed);
  if (c.read == c.kept) fileremove(kSalvageFile);
  closeoldfile();
  renamecopyfile(kRoutine, kRenameFailed);
  if (dbopen(dbtitle) < 0) dbfatal(kRoutine, kReopenFailed);
  blockcount = c.kept;
  dbflushhdr();
  showresult(c.read - c.kept);
}

}  // namespace kimo
