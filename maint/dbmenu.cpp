// The database menu and the information box.
#include "maint/dbmenu.h"

#include <iterator>

#include "db/dbfile.h"
#include "maint/csl.h"
#include "maint/pack.h"
#include "maint/structure.h"
#include "terminal/screen.h"
#include "ui/menu.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

// Runs one of five database commands picked from a menu, using parallel arrays in which a single
// index selects the label, the hint and the handler. dbinfo is one of those handlers: it formats
// the counts of the open database into local buffers, shows them in a box and waits for a key.
bool expertmode = false;

namespace {

// The menu, one entry per command in this order.
constexpr const char* const kLabels[] = {
    "Pack database      [P]",
    "Edit structure     [E]",
    "Merge databases    [M]",
    "Export records     [X]",
    "Information        [I]",
};
// A new command's key goes at the command's own position, ahead of the closing 0; the size checks
// below do not cover this array.
constexpr Key kHotkeys[] = {'p', 'e', 'm', 'x', 'i', 0};
constexpr const char* const kHints[] = {
    "Condense the database by removing unused records",
    "Add or remove database fields",
    "Import a CSL-format database and merge records",
    "Write selected records to a CSL-format file",
    "Display some (internal) information about the database",
};
void (*const kCommands[])() = {
    packdb,
    editstructure,
    mergecsl,
    exportcsl,
    dbinfo,
};
static_assert(std::size(kLabels) == std::size(kHints));
static_assert(std::size(kLabels) == std::size(kCommands));

// A line of the information box with its "___" place replaced by the number.
void counterline(char* out, const char* line, int number) {
  // The line must hold an underscore, because nothing else stops this search.
  int at = 0;
  while (line[at] != '_') ++at;
  for (int i = 0; i < at; ++i) out[i] = line[i];
  out[at] = 0;
  sappend(out, numstr(number, 3, '_'));
  // Skips exactly three underscores: in "File descriptor = ___" at is 18, so the rest starts at 21
  // and is empty.
  sappend(out, line + at + 3);
}

}  // namespace

void dbmenu() {
  int choice = menu(-1, -1, 0, Lines(kLabels), kHotkeys, Lines(kHints), listattr);
  if (choice < 0) return;
  kCommands[choice]();
}

void dbinfo() {
  // The longest template has 21 characters; an 11-character int in place of its underscores makes
  // 29 and the terminator.
  char fields[40], records[40], blocks[40], handle[40];
  counterline(fields, "___  Fields (columns)", db.fieldcount);
  counterline(records, "___  Records (rows)", db.reccount);
  counterline(blocks, "___  Disk blocks", db.blockcount);
  counterline(handle, "File descriptor = ___", db.dbfile);
  msgbox(-1, -1, {fields, records, blocks, "", handle}, msgframeattr, msgtextattr);
  showhint(hintrow(), "Press [ENTER]");
  getkey();
}

}  // namespace kimo
