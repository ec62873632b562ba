// The one open database and the reset of the engine.
#include "db/database.h"

#include <cstdlib>
#include <cstring>
#include <new>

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
  if (!dbstate.image) {
    dbstate.image.reset(static_cast<char*>(std::calloc(static_cast<size_t>(kImageBytes), 1)));
    if (!dbstate.image) throw std::bad_alloc();
  }
  return dbstate.image.get();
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
