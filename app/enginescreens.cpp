// The fatal I/O error screen and the re-indexing box.
#include "app/enginescreens.h"

#include <cstdio>
#include <string>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "terminal/programexit.h"
#include "terminal/screen.h"
#include "ui/palette.h"
#include "ui/text.h"
#include "ui/window.h"

namespace kimo {

namespace {

// Shows the engine's two reports on the terminal. installengine stores these functions in the
// engine's handler variables for the engine to call. reindexstart has to run before reindexblock,
// because it draws the box and leaves in reindexat the place the later counter is written to.
// fatalscreen draws its box, waits for Esc and leaves by throwing ProgramExit.
constexpr const char* const kFatalLines[] = {
    "/// A fatal I/O error has occurred.  ///",
    "/// The database will shut down now. ///",
    "",
    "Please write down the below error code",
    "and then contact the maintainer of this",
    "program.",
    "",
    "DO NOT start the database program again",
    "before the reason for this failure has",
    "been clarified.",
    "",
    "ERROR CODE:",
    "",
    "       Press [ESC] to shut down",
};
// Counted from 0 in kFatalLines. A line added or dropped above "ERROR CODE:" has to change this
// too, or the code lands on another row.
constexpr int kCodeLine = 11;

constexpr const char* const kReindexLine[] = {"Re-indexing the database: ___  of ___  done"};
constexpr int kReindexBlock = 26;     // the "___" places within the line
// The first blank covers columns 26 to 28; two spaces, "of" and a space take 29 to 33.
constexpr int kReindexRecords = 34;

// Where the re-indexing box put its line, for the counters written later.
TextOrigin reindexat;

void reindexstart(int records) {
  reindexat = msgbox(-1, bylayout(6, 9), kReindexLine, msgframeattr, msgtextattr);
  putcounter(reindexat.x + kReindexRecords, reindexat.y, records);
}

void reindexblock(int number) {
  setattr(msgtextattr);
  putcounter(reindexat.x + kReindexBlock, reindexat.y, number);
}

}  // namespace

void fatalscreen(const char* routine, int code) {
  setattr(screenattr);
  clearscreen();
  TextOrigin at = msgbox(-1, -1, kFatalLines, alarmattr, alarmattr);
  // Three columns behind "ERROR CODE:".
  moveto(at.x + slength(kFatalLines[kCodeLine]) + 3, at.y + kCodeLine);
  setattr(alarmattr);
  putstr(routine);
  putch('(');
  char num[16];
  std::snprintf(num, sizeof num, "%d", code);
  putstr(num);
  putch(')');
  while (getkey() != kEsc) {
  }
  // The window's last row, where the shell goes on.
  InWindow window;
  setattr(0x07);
  moveto(0, windowrows() - 1);
  cleareol();
  termfinish();
  // Once the terminal is the user's again, the failure in words, as a batch
  // command says it, and a status that says the program did not end well.
  std::string what = std::string(routine) + "(" + num + "): " + dbreason();
  if (db.dbtitle[0]) {
    char name[kFileNameMax];
    dbownfile(name, ".db");
    std::fprintf(stderr, "kimo: %s: %s\n", name, what.c_str());
  } else {
    std::fprintf(stderr, "kimo: %s\n", what.c_str());
  }
  throw ProgramExit{1};
}

void installengine() {
  fatalhandler = fatalscreen;
  reindexprogress = {.start = reindexstart, .block = reindexblock};
}

}  // namespace kimo
