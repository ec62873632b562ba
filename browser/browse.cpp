// The browser command loop, its two main menus and its key help.
#include "browser/browse.h"

#include <iterator>

#include "browser/cellcursor.h"
#include "browser/deleted.h"
#include "browser/editing.h"
#include "browser/select.h"
#include "browser/status.h"
#include "browser/table.h"
#include "browser/view.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/vieworder.h"
#include "maint/dbmenu.h"
#include "report/reportmenu.h"
#include "terminal/keys.h"
#include "terminal/screen.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

bool closerequest = false;
ShellScreens shellscreens;

void resetbrowse() { closerequest = false; }

namespace {

void shellscreen(void (*screen)()) {
  if (screen) screen();
}

// Redraw requests of the loop, strongest first.
constexpr int kLayoutCompute = 2;   // layout (the settings may have changed), then as kLayoutKeep
constexpr int kLayoutKeep = 1;      // the columns again, and the current record kept on screen
constexpr int kListFull = 2;        // headings, status line and list
constexpr int kListRows = 1;        // status line and list
constexpr int kNone = 0;

// current and top are rows of the view's order (db/vieworder.h); the
// commands below the browser take and give index positions.
struct BrowseState {
  int current = 1;
  int top = 1;
  int layoutrequest = kLayoutCompute;
  int listrequest = kNone;
  TableLayout layout{};
  Finding finding;
  CellCursor cell;
};

bool limited() { return db.savedcount != 0; }

// ---- the main menus -------------------------------------------------------

constexpr Key kLicenseKey = 255;

const char* const kMainLabels[] = {
    "Insert records    [INS]", "Delete records    [DEL]", "Selections ...      [S]",
    "Report writer ...   [R]", "Database ...        [D]", "Options ...         [O]",
    "Help                [?]", "License                ", "Close database      [C]",
};
const Key kMainKeys[] = {kIns, kDel, 's', 'r', 'd', 'o', '?', kLicenseKey, 'c'};
const char* const kMainHints[] = {
    "Add new records to the database",
    "Remove current record or tagged records",
    "Tag or untag records",
    "Write records to a file or print records",
    "Maintenance: edit structure, pack, export, merge",
    "Customize options",
    "Get further help",
    "Display the conditions of use",
    "Return to the opening menu",
};
enum MainEntry { kMainInsert, kMainDelete, kMainSelect, kMainReport, kMainDatabase, kMainOptions,
                 kMainHelp, kMainLicense, kMainClose };

// The last entry is there only while the database holds deleted records.
const char* const kEmptyLabels[] = {
    "Insert records    [INS]", "Options ...         [O]", "License                ",
    "Close database      [C]", "Deleted records ... [D]",
};
const Key kEmptyKeys[] = {kIns, 'o', kLicenseKey, 'c', 'd'};
const char* const kEmptyHints[] = {
    "Add new records to the database",
    "Customize options",
    "Display the conditions of use",
    "Return to the opening menu",
    "Show the deleted records and restore them",
};
enum EmptyEntry { kEmptyInsert, kEmptyOptions, kEmptyLicense, kEmptyClose, kEmptyDeleted };

// ---- the key help ---------------------------------------------------------

const char* const kHelpLines[] = {
    "Browser keys -- ~[^X]~ denotes ~[control]~ + ~[X]",
    " ",
    "~[^N][^P]~   next/prev. record  (or ~[Up]~/~[Down]~)",
    "~[^F][^B]~   next/prev. page    (or ~[PgUp]~/~[PgDn]~)",
    "~[^A][^E]~   first/last record  (or ~[Home]~/~[End]~)",
    "~[ENTER]~    edit current record",
    "~[SPACE]~    tag/untag current record",
    "~[INS][DEL]~ insert new records / delete records",
    "~[S][/]~     select records / quick locate",
    "~[L]~        toggle limited view",
    "~[O]~        open options menu",
    "~[ESC]~      open main menu (in menus also ~[:]~)",
};

// ---- the keys -------------------------------------------------------------

void movedown(BrowseState& s) {
  if (s.current >= db.reccount) return;
  ++s.current;
  if (s.current - s.top >= s.layout.listrows) {
    ++s.top;
    s.listrequest = kListRows;
  }
}

void moveup(BrowseState& s) {
  if (s.current <= 1) return;
  --s.current;
  if (s.current < s.top) {
    --s.top;
    s.listrequest = kListRows;
  }
}

// The top record that shows the last record on the last list row.
int lastpagetop(const BrowseState& s) {
  int top = db.reccount - s.layout.listrows + 1;
  return top < 1 ? 1 : top;
}

void pagedown(BrowseState& s) {
  s.top += s.layout.listrows - 1;
  s.current = s.top;
  if (s.top >= db.reccount) {
    s.top = lastpagetop(s);
    s.current = db.reccount;
  }
  s.listrequest = kListRows;
}

void pageup(BrowseState& s) {
  s.top -= s.layout.listrows - 1;
  if (s.top < 1) s.top = 1;
  s.current = s.top;
  s.listrequest = kListRows;
}

void lastrecord(BrowseState& s) {
  s.top = lastpagetop(s);
  s.current = db.reccount;
  s.listrequest = kListRows;
}

void firstrecord(BrowseState& s) {
  s.top = s.current = 1;
  s.listrequest = kListRows;
}

// Space: invert the current record's tag, then step down as Down does.
void tagcurrent(BrowseState& s) {
  if (limited()) return;
  int position = viewposition(s.current);
  settag(position, !istagged(position));
  showcurrentrow(s.layout, s.current, s.top, rowattr(istagged(position)));
  int before = s.listrequest;
  movedown(s);
  if (s.listrequest == before) showstatus(s.current, true);
}

void editcurrent(BrowseState& s) {
  setattr(screenattr);
  clearscreen();
  // A database that cannot be written is only looked at, as in the limited view.
  s.current = viewrow(editrecords(viewposition(s.current), limited() || db.dbreading ? -1 : 0));
  s.layoutrequest = kLayoutKeep;
}

// Both draw over the list, the refusal's box as well.
void insertcommand(BrowseState& s) {
  s.layoutrequest = kLayoutKeep;
  if (readonlyrefused()) return;
  suspendview();
  s.current = viewrow(insertrecords(viewposition(s.current)));
}

void deletecommand(BrowseState& s) {
  s.layoutrequest = kLayoutKeep;
  if (readonlyrefused()) return;
  unlimitview();
  deleterecords(viewposition(s.current));
}

void selectcommand(BrowseState& s) {
  unlimitview();
  selectrecords(false, false);
  s.listrequest = kListFull;
}

// Acts on one key; true when the browser is to return.
bool runkey(BrowseState& s, Key key) {
  switch (key) {
    case kDown: case kCtrlN: movedown(s); break;
    case kUp: case kCtrlP: moveup(s); break;
    case kPgDn: case kCtrlF: pagedown(s); break;
    case kPgUp: case kCtrlB: pageup(s); break;
    case kEnd: case kCtrlE: lastrecord(s); break;
    case kHome: case kCtrlA: firstrecord(s); break;
    case ' ': tagcurrent(s); break;
    case kEnter: case kRight: editcurrent(s); break;
    case kIns: insertcommand(s); break;
    case kDel: case kDelChar: deletecommand(s); break;
    case 's': case 'S': selectcommand(s); break;
    case 'o': case 'O':
      shellscreen(shellscreens.options);
      s.layoutrequest = kLayoutCompute;
      break;
    case '/':
      s.current = viewrow(quicklocate(viewposition(s.current)));
      s.layoutrequest = kLayoutKeep;
      break;
    case 'l': case 'L':
      s.current = viewrow(togglelimited());
      s.layoutrequest = kLayoutKeep;
      break;
    case 'v': case 'V':
      viewmenu(s.current, s.finding);
      s.layoutrequest = kLayoutKeep;
      break;
    case 'f': case 'F': case 'n': case 'N':
      findrecord(s.current, s.finding, key == 'n' || key == 'N');
      s.layoutrequest = kLayoutKeep;
      break;
    case 'q': case 'Q':
      closerequest = true;
      return true;
    case '?': case kF1:
      browsehelp();
      s.listrequest = kListFull;
      break;
    case kEsc: case ':': case kLeft:
      suspendview();
      s.current = viewrow(mainmenu(viewposition(s.current)));
      if (closerequest) return true;
      s.layoutrequest = kLayoutCompute;
      break;
    default:
      break;
  }
  return false;
}

// The row under the bar drawn again before the key is carried out: marked
// when a menu or the delete question is about to act on it alone.
void releasebar(const BrowseState& s, Key key) {
  bool actson = key == kEsc || key == ':' || key == kDel || key == kDelChar;
  uint8_t attr =
      (db.tagcount == 0 && actson) ? currentmarkattr : rowattr(db.tags[viewposition(s.current)] != 0);
  showcurrentrow(s.layout, s.current, s.top, attr);
}

// The find's hint on the hint row, the cursor back behind the bar.
void showfindhint(const BrowseState& s) {
  int x = screen.x, y = screen.y;
  showhint(hintrow(), s.finding.hint);
  moveto(x, y);
}

// The columns follow the records after every command that may have changed
// them; a window of another size is drawn anew from a cleared screen.
void redraw(BrowseState& s) {
  if (s.layout.cols != 0 && !layoutfits(s.layout)) {
    setattr(screenattr);
    clearscreen();
    s.layoutrequest = kLayoutCompute;
  }
  if (s.layoutrequest != kNone) {
    s.layout = tablelayout();
    keeponscreen(s.layout, s.current, s.top);
    s.listrequest = kListFull;
    s.layoutrequest = kNone;
  }
  if (s.listrequest == kNone) return;
  if (s.listrequest == kListFull) showheading(s.layout.left);
  showstatus(s.current, true);
  showlist(s.layout, s.top);
  s.listrequest = kNone;
}

}  // namespace

int mainmenu(int current) {
  int choice = menu(-1, -1, 0, kMainLabels, kMainKeys, kMainHints, listattr);
  switch (choice) {
    case kMainInsert:
      if (!readonlyrefused()) current = insertrecords(current);
      break;
    case kMainDelete:
      if (!readonlyrefused()) deleterecords(current);
      break;
    case kMainSelect: current = selectmenu(current); break;
    case kMainReport: reportmenu(); break;
    case kMainDatabase: dbmenu(); break;
    case kMainOptions: shellscreen(shellscreens.options); break;
    case kMainHelp: browsehelp(); break;
    case kMainLicense: shellscreen(shellscreens.license); break;
    case kMainClose: closerequest = true; break;
    default: break;
  }
  return current;
}

int emptymenu(int current) {
  // A database without live records but with deleted ones offers them.
  bool deleted = hasdeletedrecords();
  size_t entries = std::size(kEmptyLabels) - (deleted ? 0 : 1);
  int choice = menu(-1, -1, 0, Lines(kEmptyLabels, entries), kEmptyKeys, Lines(kEmptyHints, entries),
                    listattr);
  switch (choice) {
    case kEmptyInsert:
      if (!readonlyrefused()) current = insertrecords(current);
      break;
    case kEmptyOptions: shellscreen(shellscreens.options); break;
    case kEmptyLicense: shellscreen(shellscreens.license); break;
    case kEmptyDeleted:
      if (int position = deletedrecords(); position > 0) current = position;
      break;
    default:   // "Close database", or the menu given up
      closerequest = true;
      break;
  }
  return current;
}

void browsehelp() {
  helpbox(-1, bylayout(1, -1), kHelpLines);
  showhint(hintrow(), "Press [ESC] to return to the browser");
  getkey();
  zoomclear();
}

int browse() {
  BrowseState s;
  closerequest = false;
  for (;;) {
    if (!resumeview()) errorbox(kEmptyView);
    redraw(s);
    if (db.reccount == 0) {
      s.current = viewrow(emptymenu(s.current));
      if (closerequest) break;
      s.layoutrequest = kLayoutCompute;
      continue;
    }
    showcurrent(s.layout, s.current, s.top);
    showcellcursor(s.cell, s.layout, kFirstListRow + s.current - s.top,
                   db.tags[viewposition(s.current)] != 0);
    if (s.finding.hint) showfindhint(s);
    Key key = getkeyorresize();
    if (s.finding.hint) {
      // The hint covered the status line until this key.
      s.finding.hint = nullptr;
      showstatus(s.current, true);
    }
    if (key == kResize || cellcursorkey(s.cell, key, s.current)) continue;
    releasebar(s, key);
    if (runkey(s, key)) break;
  }
  // The caller closes the database next, and the header and the index file
  // must be written from the full view; a request to come back to the
  // limited view ends with the browser.
  endview();
  return 0;
}

}  // namespace kimo
