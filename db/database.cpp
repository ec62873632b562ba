// The one open database and the reset of the engine.
#include "db/database.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "terminal/osfiles.h"
#include "terminal/screen.h"

namespace kimo {

Database dbstate;
const Database& db = dbstate;

void Database::FreeBytes::operator()(char* p) const {
  if (pages)
    pagesfree(p, static_cast<size_t>(kImageBytes));
  else
    std::free(p);
}

char* imagedata() {
  if (!dbstate.image) {
    bool pages = dbmappingreads();
    char* bytes = pages ? pagesmake(static_cast<size_t>(kImageBytes))
                        : static_cast<char*>(std::calloc(static_cast<size_t>(kImageBytes), 1));
    if (!bytes) throw std::bad_alloc();
    dbstate.image = std::unique_ptr<char, Database::FreeBytes>(bytes, Database::FreeBytes{pages});
    dbstate.imagemapped = 0;
  }
  return dbstate.image.get();
}

void imageown() {
  if (dbstate.imagemapped == 0) return;
  // The whole image anew, all its bytes put back (blocks appended behind
  // the mapped ones too): fresh pages of its own.
  std::vector<char> kept(dbstate.image.get(), dbstate.image.get() + kImageBytes);
  dbstate.image.reset();
  std::memcpy(imagedata(), kept.data(), kept.size());
}

void imagerelease() {
  if (dbstate.imagemapped == 0) return;
  dbstate.image.reset();
  dbstate.imagemapped = 0;
  dbstate.imageblocks = -1;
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
