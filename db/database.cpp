// The one open database and the reset of the engine.
#include "db/database.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"

namespace kimo {

Database dbstate;
const Database& db = dbstate;

char* imagedata() {
  if (dbstate.image.empty()) dbstate.image.assign(kImageBytes, 0);
  return dbstate.image.data();
}

void resetdatabase() {
  if (dbstate.dbfile >= 0) fileclose(dbstate.dbfile);
  if (dbstate.engine.ndxcopy >= 0) fileclose(dbstate.engine.ndxcopy);
  dbstate = Database();
  std::memset(recordbuffer, 0, sizeof recordbuffer);
  std::memset(workbuffer, 0, sizeof workbuffer);
  keyreadhook = dbsync;
  fatalhandler = nullptr;
  reindexprogress = {};
}

}  // namespace kimo
