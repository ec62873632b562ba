// kimo import: a new database from a CSV file with a header line, built in
// a scratch folder and put in place only when it is whole.
#include <cerrno>
#include <cstring>
#include <string>

#include "cli/batch.h"
#include "cli/csvtotals.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/undo.h"
#include "maint/exchange.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

// The records added since the mark reach the disk; false (and said so, and
// taken back) when the data file cannot be synced.
bool durable(const Invocation& call, const DbMark& mark) {
  dbflushhdr();
  errno = 0;
  if (filesync(db.dbfile) == 0) return true;
  complain(shownfile(call, ".db"), errno ? std::strerror(errno) : "cannot be synced");
  dbrollback(mark);
  return false;
}

int run(const Invocation& call) {
  startbatch(call);
  const Value& file = call.operands[0];
  std::string datafile = shownfile(call, ".db");
  char name[kFileNameMax];
  char xname[kFileNameMax];
  dbfilename(name, call.title.c_str(), ".db");
  dbfilename(xname, call.title.c_str(), ".x");
  bool there = fileexists(name);
  if (there && !call.has("replace")) {
    complain(datafile, "a database of that title exists (--replace replaces it)");
    return kExitFailure;
  }
  // The old database stays locked while the new one is built, so that no
  // other program opens it for changes that the new one would lose.
  FileHandle old(there ? fileopen(name, kOpenRead) : -1);
  if (there && !old.valid()) {
    complain(datafile, openmessage(kErrOpen));
    return kExitFailure;
  }
  // A lock taken on a file that was renamed away meanwhile (a pack puts
  // its copy in place) is no lock on the database.
  if (there && (filelock(old.get()) != 0 || !filesame(old.get(), name))) {
    complain(datafile, kInUse);
    return kExitFailure;
  }
  InputFormat format;
  int status = 0;
  if (!inputformat(call, file, &format, &status)) return status;
  BatchInput csv(file.value, shownname(file));
  if (csv.handle() < 0) return kExitFailure;
  ScratchFolder scratch;
  if (!scratch.enter()) return kExitFailure;
  batchundo = [] { resetdatabase(); };
  ImportResult r = importinput(csv.handle(), format, call);
  for (const std::string& notice : db.opennotices) complain(datafile, notice);
  if (r.refusal) {
    complain(r.fields > 0 ? datafile : shownname(file), r.refusal.text);
    return kExitFailure;
  }
  // Said among the notices: the database cannot be written.
  if (db.dbreading) {
    resetdatabase();
    return kExitFailure;
  }
  DbMark empty = dbmark();
  if (strictrefuses(call, file, r.totals)) {
    resetdatabase();
    return kExitFailure;
  }
  saytotals(call, file, r.totals);
  // A database cut short by the record limits is not the file's: the old
  // one (if any) stays.
  if (r.totals.stopped || !durable(call, empty)) {
    resetdatabase();
    return kExitFailure;
  }
  char built[kFileNameMax];
  char builtx[kFileNameMax];
  dbownfile(built, ".db");
  dbownfile(builtx, ".x");
  if (dbclose() < 0) {
    complain(shownfile(call, ".x"), openmessage(kErrCreate));
    return kExitFailure;
  }
  batchundo = nullptr;
  scratch.leave();
  // The old index goes first: each step leaves a data file with its own
  // index or with none, which the next opening rebuilds.
  fileremove(xname);
  errno = 0;
  if (filerename(scratch.inside(built).c_str(), name) != 0) {
    complain(datafile, errno ? std::strerror(errno) : "cannot be put in place");
    return kExitFailure;
  }
  if (fileexists(scratch.inside(builtx).c_str())) filerename(scratch.inside(builtx).c_str(), xname);
  syncfolder();
  return runstatus(r.totals);
}

}  // namespace

extern const Command importcommand = {
    .name = "import",
    .operands = {{"FILE", ValueKind::file}},
    .options = {{"replace", 0, ValueKind::none, nullptr, "replace a database of that title"},
                kCharsetOption, kStrictOption, kInputFormatOption},
    .summary = "a new database from a CSV file with a header line (or TSV, JSON, vCard)",
    .run = run,
};

}  // namespace kimo
