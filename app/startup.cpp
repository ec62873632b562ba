// The main sequence, shutdown, the reset of all program-wide state and the
// handlers the shell installs below it.
#include "app/startup.h"

#include "app/enginescreens.h"
#include "app/opening.h"
#include "app/options.h"
#include "app/settings.h"
#include "app/title.h"
#include "browser/browse.h"
#include "db/database.h"
#include "report/hotlist.h"
#include "terminal/screen.h"
#include "ui/lineedit.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {

// Takes the full-screen program from start to exit status. runprogram calls startshell, shows a
// database or the title screen, then the menu, and ends through the ProgramExit that shutdown
// throws. Batch commands share only the reset.
void resetstartupstate() {
  resetdatabase();
  resetbrowse();
  resetpalette();
  resettext();
  resetyank();
  resethotlist();
}

void installshell() {
  installengine();
  shellscreens = {.options = optionsmenu, .license = showlicense};
}

void shutdown() {
  setattr(0x07);
  clearscreen();
  setcursor();
  termfinish();
  throw ProgramExit{0};
}

void startshell() {
  resetstartupstate();
  installshell();
  loadsettings();
  terminit();
  // Comes after loadsettings, which sets the page size copied back into the record here, and after
  // terminit, since it moves the cursor.
  applysettings();
}

int runprogram(const char* title) {
  try {
    startshell();
    if (title) {
      setattr(screenattr);
      clearscreen();
      opendb(title);
    } else {
      titlescreen();
    }
    openingmenu();
    shutdown();
  } catch (const ProgramExit& e) {
    // A second call after shutdown or fatalscreen, which both call it before they throw.
    termfinish();
    return e.status;
  }
}

}  // namespace kimo
