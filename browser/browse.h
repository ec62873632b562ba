// The browser command loop: owns the screen while a database is open. The
// opening menu calls browse once per opened database and closes the
// database when it returns. The loop reads one key, carries out one command
// and redraws what the command may have disturbed (browser/table.h).
//
// Owns the close request, set by "Close database" in the main menu, by the
// key q and by giving up the menu of an empty database; browse clears it
// when it starts.
// Leaves the limited view (db/tags.h) before every command that changes
// records or tags or leaves the browser, and asks for it back through
// viewsuspended where the command allows.
#pragma once

namespace kimo {

extern bool closerequest;

// The shell's screens that the browser's menus and keys lead to: the
// options menu and the licence. app/ installs them before it opens a
// database; an entry or key whose screen is not installed does nothing.
struct ShellScreens {
  void (*options)() = nullptr;
  void (*license)() = nullptr;
};
extern ShellScreens shellscreens;

// Runs until the close request is set; result 0. The full view is in effect
// when it returns.
int browse();

// Show their menu, carry out the chosen entry and return the current
// record, changed when the entry moved it. The menu of an empty database
// that holds deleted records has the entry "Deleted records ..." last,
// which shows them to be restored (browser/deleted.h).
int mainmenu(int current);
int emptymenu(int current);

// The key help; waits for a key.
void browsehelp();

void resetbrowse();

}  // namespace kimo
