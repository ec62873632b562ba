// CSL import, merge and export.
#include "maint/csl.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <iterator>
#include <string>

#include "db/dbfile.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/undo.h"
#include "maint/cslfile.h"
#include "maint/exchange.h"
#include "maint/dbmenu.h"
#include "maint/namedlines.h"
#include "terminal/osfiles.h"
#include "terminal/outputfile.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

// Characters of a typed CSL file name that are used.
constexpr int kCslNameMax = kTitleMax;

// Progress and totals boxes: their top line, and the offsets of the "___"
// places within their lines.
constexpr int kBoxTop = 5;
constexpr const char* const kMergingLine[] = {"Merging: ___"};
constexpr int kMergingCount = 9;
constexpr const char* const kTotalsLines[] = {
    "___ records merged",
    "___ records skipped",
    "___ records discarded",
};
// Under the totals when there is something to tell.
constexpr const char* kChangedLine = "___ characters changed";
constexpr const char* kCutLine[] = {"___ value cut", "___ values cut"};
constexpr const char* kNotReadLine = "___ lines not read";
// The three places of a counter hold no more.
constexpr int kCounterMax = 999;
constexpr const char* const kExportingLine[] = {"Exporting: ___ of ___"};
constexpr int kExportedCount = 11;
constexpr int kExportTotal = 18;

constexpr const char* const kMergeExplanation[] = {
    "This option will import the content of a",
    "CSL (Comma Separated List) file and copy",
    "its records into the currently opened",
    "database.",
    "When a record with the same key as a CSL",
    "record already exists in the database, that",
    "record will not be merged in.",
};

constexpr const char* const kHeaderExplanation[] = {
    "Including a header record holding the",
    "field names of the current database will",
    "be necessary when reporting data to a",
    "database program other than Kimo.",
    "When exchanging data with a computer which",
    "is also running Kimo, choose 'skip'.",
};

void putboxcounter(int x, int y, int number) {
  setattr(msgtextattr);
  putcounter(x, y, std::min(number, kCounterMax));
}

// The file named by the first line of the prompt's answer in recordbuffer,
// cut to kCslNameMax characters (dbfilename, no extension). False when the
// user gave up.
bool askcslname(const char* label, const char* hint, char (&name)[kFileNameMax]) {
  name[0] = 0;
  if (!prompt(label, hint, recordbuffer, nullptr)) return false;
  char typed[kCslNameMax + 1];
  if (getfield(recordbuffer, 0, kCslNameMax, typed) == 0) return false;
  dbfilename(name, typed, "");
  return true;
}

// The progress screen of a reading run; where its counter's line starts.
TextOrigin progressbox() {
  progressframe();
  return msgbox(-1, kBoxTop, kMergingLine, msgframeattr, msgtextattr);
}

// The progress screen of a reading run and its counter, for a flow.
struct ReadingScreen {
  TextOrigin at{};
  FlowHooks hooks() {
    return {.start = [this] { at = progressbox(); },
            .line = [this](int line) { putboxcounter(at.x + kMergingCount, at.y, line); }};
  }
};

// The totals box of a run; waits for a key and gives it.
Key totalsbox(const CslTotals& run) {
  const char* lines[std::size(kTotalsLines) + 3];
  int counts[std::size(lines)] = {run.merged, run.skipped, run.discarded};
  int n = 0;
  for (const char* line : kTotalsLines) lines[n++] = line;
  auto below = [&](const char* line, int count) {
    if (count == 0) return;
    lines[n] = line;
    counts[n++] = count;
  };
  below(kChangedLine, run.changed);
  below(kCutLine[run.cut == 1 ? 0 : 1], run.cut);
  below(kNotReadLine, run.notread);
  // Centred as the three totals alone centre it, so that their column
  // stays where it is when a longer line stands below them.
  int x = boxleft(slength(kTotalsLines[2]));
  TextOrigin at =
      msgbox(x, kBoxTop, Lines(lines, static_cast<size_t>(n)), msgframeattr, msgtextattr);
  for (int i = 0; i < n; ++i) putboxcounter(at.x, at.y + i, counts[i]);
  showhint(hintrow(), "Merging done - press [ENTER]");
  return getkey();
}

// The totals of a reading run, after the record limits' message if they
// stopped it; L shows the lines it did not store as they stood.
void showtotals(const CslTotals& run) {
  if (run.stopped) errorbox(run.stopped.text.c_str());
  Key key = totalsbox(run);
  if ((key == 'l' || key == 'L') && run.namedcount > 0) namedlinesbox(run);
}

}  // namespace

int importcsl() {
  char name[kFileNameMax];
  if (!askcslname("Import", "Enter name of CSL file to import", name)) return 0;
  FileHandle csl(fileopen(name, kOpenRead | kOpenRegular));
  if (!csl.valid()) {
    openerror(kErrOpen);
    return 0;
  }
  char title[257];
  if (!askfilename("Title", "Enter a title for the new database",
                   "A database with the given name already exists", ".db", title))
    return 0;
  ReadingScreen screen;
  ImportResult r = importflow(csl.get(), title, screen.hooks());
  if (r.refusal) {
    if (r.refusal.code == static_cast<int>(FlowRefusal::unreadable))
      openerror(kErrOpen);
    else if (r.fields == 0)
      errorbox(r.refusal.text.c_str());
    else if (!r.created)
      // A title that names another folder would give a database that the
      // opening menu, which keeps to the current folder, cannot open; one
      // that another program has open is not emptied.
      openerror(r.refusal.code == kErrInUse ? kErrInUse : kErrOpen);
    else
      openerror(r.refusal.code);
    return 0;
  }
  showtotals(r.totals);
  dbclose();
  return 1;
}

void mergecsl() {
  if (readonlyrefused()) return;
  if (!expertmode) {
    msgbox(-1, bylayout(2, 6), kMergeExplanation, msgframeattr, msgtextattr);
    if (choose(-1, bylayout(10, 14), 0, "Merge databases?", "Merge", "Cancel") != 1)
      return;
  }
  char name[kFileNameMax];
  if (!askcslname("Merge", "Enter name of CSL file to merge", name)) return;
  int csl = fileopen(name, kOpenRead | kOpenRegular);
  if (csl < 0) {
    openerror(csl);
    return;
  }
  readcsl(csl, 0);
  fileclose(csl);
}

int readcsl(int file, int skipfirst) {
  ReadingScreen screen;
  // A write error or a full disk on the way ends on the fatal screen with
  // the database as it was before the merge: cut back, its header
  // rewritten, before the screen shows.
  dbguard(dbmark());
  MergeResult r = mergeflow(file, skipfirst != 0, screen.hooks());
  dbunguard();
  if (r.refusal) {
    openerror(kErrOpen);
    return -1;
  }
  showtotals(r.totals);
  return 0;
}

void mergetotals(int merged, int skipped, int discarded, int changed, int notread) {
  CslTotals run;
  run.merged = merged;
  run.skipped = skipped;
  run.discarded = discarded;
  run.changed = changed;
  run.notread = notread;
  totalsbox(run);
}

void exportcsl() {
  int total = counttags();
  if (total == 0) {
    errorbox("No records have been tagged for export");
    return;
  }
  char answer[257];
  if (!askfilename("File", "Enter the name of the export file",
                   "A file with the given name already exists", "", answer))
    return;
  // The same name that askfilename tested for an existing file. A file of
  // that name is replaced only by a whole export: a write error keeps it.
  char name[kFileNameMax];
  dbfilename(name, answer, "");
  OutputFile out;
  if (!out.open(name)) {
    errorbox("File creation failed");
    return;
  }
  if (writecslheader(out) < 0) return;
  progressframe();
  TextOrigin at = msgbox(-1, kBoxTop, kExportingLine, msgframeattr, msgtextattr);
  putboxcounter(at.x + kExportTotal, at.y, total);
  // The tagged records in the view's order.
  ExportResult r = exportflow(
      Selection::taggedrecords(), db.vieworder, false,
      [&](std::string_view bytes) { return out.write(bytes.data(), static_cast<int>(bytes.size())); },
      [&](int done) { putboxcounter(at.x + kExportedCount, at.y, done); });
  // A file system may report a full disk only at the sync or the close.
  if (r.refusal || !out.commit()) errorbox("File write error");
}

int writecslheader(OutputFile& out) {
  if (!expertmode)
    msgbox(-1, bylayout(2, 6), kHeaderExplanation, msgframeattr, msgtextattr);
  int top = bylayout(10, expertmode ? 7 : 13);
  // "Skip" stands highlighted at first; Esc exports without a header.
  if (choose(-1, top, 1, "Include header with field names?", "Include", "Skip") != 1) return 0;
  std::string line = cslheaderline();
  if (!out.write(line.data(), static_cast<int>(line.size())) || !out.flush()) {
    out.abandon();
    errorbox("Error writing header");
    return -1;
  }
  return 0;
}

}  // namespace kimo
