// CSL import, merge and export.
#include "maint/csl.h"

#include <algorithm>
#include <cstring>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "terminal/files.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The CSL file is read in pieces of this size into workbuffer.
constexpr int kReadPiece = 2 * kBlockSize;
// An import's file must hold at least this many bytes.
constexpr int kMinCslBytes = 4;
// Characters of a typed CSL file name that are used.
constexpr int kCslNameMax = kTitleMax;

constexpr const char* kNotCsl = "not a valid CSL file";
constexpr const char* kHeaderTooLong = "CSL header too long";
constexpr const char* kTooManyNames = "CSL file has too many fields";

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
    "be necessary when eporting data to a",
    "database program other than Kimo.",
    "When exchanging data with a computer which",
    "is also running Kimo, chose 'skip'.",
};

bool narrowscreen() { return screencols < 80; }

// The column of the text of a box that msgbox centres horizontally.
int boxtextcolumn(Lines lines) {
  int w = 0;
  for (const char* line : lines) w = std::max(w, slength(line));
  return screencols / 2 - 1 - (w + 6) / 2 + 3;
}

// The screen behind a long run: a cleared screen with a frame in listattr.
void progressscreen() {
  setattr(screenattr);
  clearscreen();
  setattr(listattr);
  drawbox(10, 2, screencols - 10, screenrows - 3);
}

void putboxcounter(int x, int y, int number) {
  setattr(msgtextattr);
  putcounter(x, y, number);
}

// The first line of the prompt's answer in recordbuffer, cut to
// kCslNameMax characters. Empty when the user gave up.
bool askcslname(const char* label, const char* hint, char* name) {
  name[0] = 0;
  if (!prompt(label, hint, recordbuffer, nullptr)) return false;
  getfield(recordbuffer, 0, kCslNameMax, name);
  return name[0] != 0;
}

// Reads the first bytes of an import's CSL file into recordbuffer and turns
// its first line into the field-name block dbinitfile expects. Returns the
// number of names, or 0 after showing why the header is refused. The title
// of the new database must be in dbtitle: the names must fit its header.
int readcslheader(int csl) {
  int n = fileread(csl, recordbuffer, kBlockSize);
  if (n < kMinCslBytes) {
    errorbox(kNotCsl);
    return 0;
  }
  // Names are copied to the front of the buffer in place: every stored byte
  // was read before, and each name gives up its two quotes for one LF.
  bool quoting = false;
  bool ended = false;
  int out = 0;
  int namesend = 0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    char c = recordbuffer[i];
    if (c == kLF) {
      ended = true;
      break;
    }
    if (!quoting) {
      if (c == kQuote) quoting = true;
    } else if (c == kQuote) {
      recordbuffer[out++] = kLF;
      namesend = out;
      ++count;
      quoting = false;
    } else if (c != kCR && c != 0) {
      // CR is ignored wherever it stands in a CSL file, and a name, like a
      // value, never holds a zero byte.
      recordbuffer[out++] = c;
    }
  }
  if (!ended) {
    // A file that ends before its first line does is no CSL file at all.
    errorbox(n < kBlockSize ? kNotCsl : kHeaderTooLong);
    return 0;
  }
  if (count > kCslMaxNames) {
    errorbox(kTooManyNames);
    return 0;
  }
  if (count == 0) {
    errorbox(kNotCsl);
    return 0;
  }
  // The header block holds 15 bytes of counts, the title line and the names,
  // and ends with its own LF at offset 1023; names that do not fit before it
  // would be cut.
  int title = 0;
  while (title < kTitleMax && dbtitle[title]) ++title;
  if (kHdrTitle + title + 1 + namesend > kBlockSize - 1) {
    errorbox(kHeaderTooLong);
    return 0;
  }
  std::memset(recordbuffer + namesend, kFiller, static_cast<size_t>(kStatusOffset + 1 - namesend));
  recordbuffer[kBlockSize - 1] = kLF;
  return count;
}

// Turns the text of recordbuffer[0..length) into a live record block.
void closerecord(int length) {
  recordbuffer[length++] = kLF;
  std::memset(recordbuffer + length, kFiller, static_cast<size_t>(kStatusOffset + 1 - length));
  recordbuffer[kBlockSize - 1] = kLF;
}

// The counts of one reading run.
struct CslRun {
  int lines = 0;
  int merged = 0;
  int skipped = 0;
  int discarded = 0;
};

// One finished line of text in recordbuffer. False when the database
// refused the record and reading must stop.
bool takeline(CslRun& run, int length, bool balanced, int values, bool header) {
  if (!balanced || values != fieldcount) {
    ++run.discarded;
    return true;
  }
  closerecord(length);
  if (header || dbfindkey(1) >= 0) {
    ++run.skipped;
    return true;
  }
  int position = dbaddrec(1);
  if (position < 0) return false;
  tags[position] = kTagged;
  ++tagcount;
  ++run.merged;
  return true;
}

// The field names of the open database as a CSL line in workbuffer.
int buildheaderline() {
  int length = 0;
  for (int f = 0; f < fieldcount; ++f) {
    workbuffer[length++] = kQuote;
    length += scopy(workbuffer + length, fieldnames[f]);
    workbuffer[length++] = kQuote;
    workbuffer[length++] = kComma;
  }
  workbuffer[length - 1] = kLF;
  return length;
}

// The record in recordbuffer as a CSL line in workbuffer: at most 1022
// bytes of text and three bytes per field, well within the buffer.
int buildrecordline() {
  static char empty[] = "";
  char* values[kMaxFields];
  for (char*& v : values) v = empty;
  splitrecord(values, recordbuffer);
  int length = 0;
  for (int f = 0; f < fieldcount; ++f) {
    workbuffer[length++] = kQuote;
    length += scopy(workbuffer + length, values[f]);
    workbuffer[length++] = kQuote;
    workbuffer[length++] = f + 1 < fieldcount ? kComma : kLF;
  }
  return length;
}

// A failed export write: the file goes, and the user is told.
void dropexport(const char* name, int handle, const char* message) {
  fileclose(handle);
  fileremove(name);
  errorbox(message);
}

}  // namespace

int importcsl() {
  char name[kCslNameMax + 1];
  if (!askcslname("Import", "Enter name of CSL file to import", name)) return 0;
  int csl = fileopen(name, kOpenRead);
  if (csl < 0) {
    openerror(csl);
    return 0;
  }
  if (!askfilename("Title", "Enter a title for the new database",
                   "A database with the given name already exists", ".db", dbtitle)) {
    fileclose(csl);
    return 0;
  }
  // The header is checked before the data file is created, so that a
  // refused file never empties an existing database of the same title.
  int names = readcslheader(csl);
  if (names == 0) {
    fileclose(csl);
    return 0;
  }
  // The reading starts again at byte 0, the header line included. A file
  // that cannot be put back there cannot be read as a whole, and nothing
  // is created for it.
  if (fileseek(csl, 0) != 0) {
    fileclose(csl);
    openerror(kErrOpen);
    return 0;
  }
  char dataname[kTitleMax + 8];
  dbfilename(dataname, dbtitle, ".db");
  // A title that names another folder would give a database that the
  // opening menu, which keeps to the current folder, cannot open.
  int data = titleinfolder(dbtitle) ? fileopen(dataname, kOpenCreate) : kErrOpen;
  if (data < 0) {
    fileclose(csl);
    openerror(data);
    return 0;
  }
  fieldcount = names;
  dbinitfile(data);
  fileclose(data);
  int opened = dbopen(dbtitle);
  if (opened < 0) {
    fileclose(csl);
    openerror(opened);
    return 0;
  }
  readcsl(csl, 1);
  dbclose();
  fileclose(csl);
  return 1;
}

void mergecsl() {
  if (!settings.expertmode) {
    msgbox(-1, narrowscreen() ? 2 : 6, kMergeExplanation, msgframeattr, msgtextattr);
    if (choose(-1, narrowscreen() ? 10 : 14, 0, "Merge databases?", "Merge", "Cancel") != 1)
      return;
  }
  char name[kCslNameMax + 1];
  if (!askcslname("Merge", "Enter name of CSL file to merge", name)) return;
  int csl = fileopen(name, kOpenRead);
  if (csl < 0) {
    openerror(csl);
    return;
  }
  readcsl(csl, 0);
  fileclose(csl);
}

int readcsl(int file, int skipfirst) {
  progressscreen();
  msgbox(-1, kBoxTop, kMergingLine, msgframeattr, msgtextattr);
  int countx = boxtextcolumn(kMergingLine) + kMergingCount;
  settags(0);
  CslRun run;
  int length = 0;
  bool quoting = false;
  int values = 1;
  bool header = skipfirst != 0;
  bool going = true;
  while (going) {
    int n = fileread(file, workbuffer, kReadPiece);
    if (n < 1) break;
    for (int i = 0; i < n && going; ++i) {
      char c = workbuffer[i];
      if (c == kQuote) {
        quoting = !quoting;
      } else if (c == kComma && !quoting) {
        // A separator past the limit is dropped with the rest of the line.
        if (length < kCslTextMax) {
          recordbuffer[length++] = kLF;
          ++values;
        }
      } else if (c == kCR || c == 0) {
        // Neither belongs to a value.
      } else if (c == kLF) {
        ++run.lines;
        putboxcounter(countx, kBoxTop + 1, run.lines);
        going = takeline(run, length, !quoting, values, header);
        length = 0;
        quoting = false;
        values = 1;
        header = false;
      } else if (length < kCslTextMax) {
        recordbuffer[length++] = c;
      }
    }
  }
  mergetotals(run.merged, run.skipped, run.discarded);
  return 0;
}

void mergetotals(int merged, int skipped, int discarded) {
  msgbox(-1, kBoxTop, kTotalsLines, msgframeattr, msgtextattr);
  int x = boxtextcolumn(kTotalsLines);
  putboxcounter(x, kBoxTop + 1, merged);
  putboxcounter(x, kBoxTop + 2, skipped);
  putboxcounter(x, kBoxTop + 3, discarded);
  showhint(hintrow(), "Merging done - press [ENTER]");
  getkey();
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
  // The same name that askfilename tested for an existing file.
  char name[kTitleMax + 1];
  dbfilename(name, answer, "");
  int out = fileopen(name, kOpenCreate);
  if (out < 0) {
    errorbox("File creation failed");
    return;
  }
  if (writecslheader(name, out) < 0) return;
  progressscreen();
  msgbox(-1, kBoxTop, kExportingLine, msgframeattr, msgtextattr);
  int x = boxtextcolumn(kExportingLine);
  putboxcounter(x + kExportTotal, kBoxTop + 1, total);
  int exported = 0;
  for (int p = 1; p <= reccount; ++p) {
    if (!tags[p]) continue;
    putboxcounter(x + kExportedCount, kBoxTop + 1, ++exported);
    dbreadrec(p, recordbuffer);
    int length = buildrecordline();
    if (filewrite(out, workbuffer, length) != length) {
      dropexport(name, out, "File write error");
      return;
    }
  }
  // A file system may report a full disk only when the file is closed.
  if (fileclose(out) != 0) {
    fileremove(name);
    errorbox("File write error");
  }
}

int writecslheader(const char* name, int handle) {
  if (!settings.expertmode)
    msgbox(-1, narrowscreen() ? 2 : 6, kHeaderExplanation, msgframeattr, msgtextattr);
  int top = narrowscreen() ? 10 : settings.expertmode ? 7 : 13;
  // "Skip" stands highlighted at first; Esc exports without a header.
  if (choose(-1, top, 1, "Include header with field names?", "Include", "Skip") != 1) return 0;
  int length = buildheaderline();
  if (filewrite(handle, workbuffer, length) != length) {
    dropexport(name, handle, "Error writing header");
    return -1;
  }
  return 0;
}

}  // namespace kimo
