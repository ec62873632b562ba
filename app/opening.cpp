// The opening menu loop, opening a database, and creating a new one.
#include "app/opening.h"

#include <cstring>

#include "browser/browse.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "maint/csl.h"
#include "report/hotlist.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/form.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

namespace {

// Runs the menu shown between databases and the ways from it into the browser. openingmenu loops
// until it is left; its hot list, create and import branches go on to opendb when they succeed,
// and opendb opens, browses and closes one database per call. createdb and opendb both take what
// the user types in the shared recordbuffer, so its earlier content is lost.
enum OpeningChoice { kOpen, kHotlist, kCreate, kImport, kQuit };

// Labels, keys and hints run parallel to OpeningChoice, since the menu's result is compared with
// its values: a new entry needs the same place in all four.
constexpr const char* kOpeningLabels[] = {
    "Open database        [O]",
    "Hot list             [H]",
    "Create new Database  [N]",
    "Import CSL file      [I]",
    "Quit                 [Q]",
};
constexpr Key kOpeningKeys[] = {'o', 'h', 'n', 'i', 'q'};
constexpr const char* kOpeningHints[] = {
    "Open an existing database",
    "Select a database from the directory listing",
    "Create a new database from the scratch",
    "Convert a CSL file into a Kimo database",
    "Leave Kimo",
};

constexpr const char* kNameLabels[kMaxFields] = {
    "#01", "#02", "#03", "#04", "#05", "#06", "#07", "#08",
    "#09", "#10", "#11", "#12", "#13", "#14", "#15", "#16",
};
constexpr Key kNamesExit[] = {kEsc, kKeyListEnd};
constexpr int kNamesWidth = 40;

}  // namespace

// Packs the block in place: out never passes in, so no byte is overwritten before it is read.
// Fields holding Name, nothing, Mail and then only empty ones become Name and Mail, with a count
// of 2.
int trimfields(char* buffer) {
  int out = 0;
  int count = 0;
  // Starts false, so a line feed at offset 0 is kept and counted; createdb recognises the missing
  // key field by it.
  bool afterlf = false;
  for (int in = 0; in <= kStatusOffset; ++in) {
    char c = buffer[in];
    if (c == '\n') {
      if (afterlf) continue;
      afterlf = true;
      ++count;
    } else {
      afterlf = false;
    }
    buffer[out++] = c;
  }
  std::memset(buffer + out, kFiller, static_cast<size_t>(kStatusOffset + 1 - out));
  buffer[kBlockSize - 1] = '\n';
  return count;
}

int createdb() {
  char title[kNameBufferSize];
  if (!askfilename("Title", "Enter a title for the new database",
                   "A database with the given name already exists", ".db", title))
    return 0;
  setattr(screenattr);
  clearscreen();
  showhint(hintrow(), "Enter field names, [ESC] = done");
  emptyrecord(recordbuffer, kMaxFields);
  editform({.labels = Lines(kNameLabels), .block = recordbuffer, .exitkeys = kNamesExit,
            .width = kNamesWidth});
  int count = trimfields(recordbuffer);
  if (recordbuffer[0] == '\n') return 0;
  // Negative codes pass through; any other result becomes 1, because 0 already means given up.
  int code = dbcreate(title, recordbuffer, count);
  return code < 0 ? code : 1;
}

void opendb(const char* title) {
  char typed[kTitleMax + 1];
  if (!title) {
    if (!prompt("Title", "Enter title of database to open", recordbuffer, nullptr)) return;
    if (getfield(recordbuffer, 0, kTitleMax, typed) == 0) return;
    title = typed;
  }
  // A title that titleinfolder turns down is reported as an open error, without dbopen being
  // called.
  int code = titleinfolder(title) ? dbopen(title) : kErrOpen;
  if (code < 0) {
    openerror(code);
    return;
  }
  for (const std::string& notice : db.opennotices) errorbox(notice.c_str());
  browse();
  dbclose();
}

void openingmenu() {
  for (;;) {
    setattr(screenattr);
    clearscreen();
    int choice = menu(-1, -1, 0, Lines(kOpeningLabels), kOpeningKeys, Lines(kOpeningHints),
                      screenattr);
    switch (choice) {
      case kOpen:
        opendb(nullptr);
        break;
      case kHotlist:
        scopy(namebuffer, kDatabaseHotlist);
        if (hotlist(namebuffer, screenattr)) opendb(namebuffer);
        break;
      case kCreate: {
        int result = createdb();
        if (result < 0) openerror(result);
        if (result > 0) opendb(db.dbtitle);
        break;
      }
      case kImport:
        if (importcsl()) opendb(db.dbtitle);
        break;
      default:
        return;
    }
  }
}

}  // namespace kimo
