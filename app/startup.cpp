// The main sequence, shutdown and the reset of all program-wide state.
#include "app/startup.h"

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "terminal/screen.h"
#include "ui/lineedit.h"
#include "ui/text.h"

namespace kimo {

void resetstartupstate() {
  resetdbfile();
  resetrecords();
  resetkeyindex();
  resettags();
  resettext();
  resetyank();
}

void shutdown() {
  setattr(0x07);
  clearscreen();
  setcursor();
  termfinish();
  throw ProgramExit{0};
}

int runprogram() {
  try {
    loadsettings();
    terminit();
    applysettings();
    shutdown();
  } catch (const ProgramExit& e) {
    termfinish();
    return e.status;
  }
}

}  // namespace kimo
