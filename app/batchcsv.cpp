// The CSV commands: export (reading), import and merge (changing), through
// the CSL reader and line builders of maint/cslfile.h.
#include <cerrno>
#include <cstring>
#include <string>

#include "app/batch.h"
#include "app/batchfiles.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/undo.h"
#include "maint/cslfile.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"
#include "ui/dialog.h"

namespace kimo {

namespace {

std::string inputshown(const BatchRequest& request) {
  return request.file == "-" ? std::string("standard input") : request.fileshown;
}

// How the CSL file is to be read, settled over the whole file; false (and
// said so) when it cannot be read through.
bool encodingof(const BatchRequest& request, int csl, CslEncoding* encoding) {
  if (cslencoding(csl, encoding)) return true;
  complain(inputshown(request), "cannot be read");
  return false;
}

// "kimo: FILE: M merged, S skipped, D discarded, C characters changed",
// and for a run the record limits stopped, the lines it left.
void saytotals(const BatchRequest& request, const CslTotals& run) {
  complain(inputshown(request), std::to_string(run.merged) + " merged, " + std::to_string(run.skipped) +
                                    " skipped, " + std::to_string(run.discarded) + " discarded, " +
                                    std::to_string(run.changed) + " characters changed");
  if (run.stopped)
    complain(request.where + tohost(request.title),
             "too many records, " + std::to_string(run.notread) + " lines not read");
}

// The records added since the mark reach the disk; false (and said so, and
// taken back) when the data file cannot be synced.
bool durable(const BatchRequest& request, const DbMark& mark) {
  dbflushhdr();
  errno = 0;
  if (filesync(db.dbfile) == 0) return true;
  complain(shownfile(request, ".db"), errno ? std::strerror(errno) : "cannot be synced");
  dbrollback(mark);
  return false;
}

}  // namespace

int batchexport(const BatchRequest& request) {
  startbatch(request);
  if (!openreading(request)) return 1;
  BatchOutput out;
  if (!out.open(request.output, request.outputshown)) return 1;
  if (request.header && !out.write(cslheaderline())) return 1;
  if (!eachrecord(request, [&](int) { return out.write(cslrecordline()); })) return 1;
  if (!out.commit()) return 1;
  dbclose();
  return 0;
}

int batchimport(const BatchRequest& request) {
  startbatch(request);
  std::string datafile = shownfile(request, ".db");
  char name[kFileNameMax];
  char xname[kFileNameMax];
  dbfilename(name, request.title.c_str(), ".db");
  dbfilename(xname, request.title.c_str(), ".x");
  bool there = fileexists(name);
  if (there && !request.replace) {
    complain(datafile, "a database of that title exists (--replace replaces it)");
    return 1;
  }
  // The old database stays locked while the new one is built, so that no
  // other program opens it for changes that the new one would lose.
  FileHandle old(there ? fileopen(name, kOpenRead) : -1);
  if (there && !old.valid()) {
    complain(datafile, openmessage(kErrOpen));
    return 1;
  }
  // A lock taken on a file that was renamed away meanwhile (a pack puts
  // its copy in place) is no lock on the database.
  if (there && (filelock(old.get()) != 0 || !filesame(old.get(), name))) {
    complain(datafile, kInUse);
    return 1;
  }
  BatchInput csv(request.file, inputshown(request));
  if (csv.handle() < 0) return 1;
  ScratchFolder scratch;
  if (!scratch.enter()) return 1;
  batchundo = [] { resetdatabase(); };
  CslEncoding encoding;
  if (!encodingof(request, csv.handle(), &encoding)) return 1;
  Refusal refusal;
  int names = readcslheader(csv.handle(), encoding, request.title.c_str(), &refusal);
  if (names == 0) {
    complain(inputshown(request), refusal.text);
    return 1;
  }
  if (fileseek(csv.handle(), 0) != 0) {
    complain(inputshown(request), "cannot be read again from its start");
    return 1;
  }
  if (int made = dbcreate(request.title.c_str(), recordbuffer, names); made < 0) {
    complain(datafile, openmessage(made));
    return 1;
  }
  if (!openchanging(request)) return 1;
  DbMark empty = dbmark();
  CslTotals run = cslread(csv.handle(), true, encoding);
  saytotals(request, run);
  // A database cut short by the record limits is not the file's: the old
  // one (if any) stays.
  if (run.stopped || !durable(request, empty)) {
    resetdatabase();
    return 1;
  }
  char built[kFileNameMax];
  char builtx[kFileNameMax];
  dbownfile(built, ".db");
  dbownfile(builtx, ".x");
  if (dbclose() < 0) {
    complain(shownfile(request, ".x"), openmessage(kErrCreate));
    return 1;
  }
  batchundo = nullptr;
  scratch.leave();
  // The old index goes first: each step leaves a data file with its own
  // index or with none, which the next opening rebuilds.
  fileremove(xname);
  errno = 0;
  if (filerename(scratch.inside(built).c_str(), name) != 0) {
    complain(datafile, errno ? std::strerror(errno) : "cannot be put in place");
    return 1;
  }
  if (fileexists(scratch.inside(builtx).c_str())) filerename(scratch.inside(builtx).c_str(), xname);
  syncfolder();
  return 0;
}

int batchmerge(const BatchRequest& request) {
  startbatch(request);
  BatchInput csv(request.file, inputshown(request));
  if (csv.handle() < 0) return 1;
  CslEncoding encoding;
  if (!encodingof(request, csv.handle(), &encoding)) return 1;
  if (!openchanging(request)) return 1;
  DbMark mark = dbmark();
  // After a write error or a full disk the data file is cut back to the
  // mark and the database closed as it was.
  batchundo = [&mark] {
    dbrollback(mark);
    dbclose();
  };
  CslTotals run = cslread(csv.handle(), request.skipheader, encoding);
  saytotals(request, run);
  if (!durable(request, mark)) {
    dbclose();
    return 1;
  }
  // The records are on disk: an index file that cannot be written now is
  // rebuilt by the next opening.
  batchundo = nullptr;
  if (dbclose() < 0) complain(shownfile(request, ".x"), "cannot be written: the next opening rebuilds it");
  return run.stopped ? 1 : 0;
}

}  // namespace kimo
