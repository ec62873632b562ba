// kimo merge: the records of a CSV file added to a database; a merge that
// fails on a write or a full disk changes nothing.
#include <cerrno>
#include <cstring>

#include "cli/batch.h"
#include "cli/csvtotals.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/undo.h"
#include "maint/exchange.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

int run(const Invocation& call) { return mergefile(call, call.operands[0]); }

}  // namespace

int mergefile(const Invocation& call, const Value& file) {
  startbatch(call);
  InputFormat format;
  int status = 0;
  if (!inputformat(call, file, &format, &status)) return status;
  BatchInput csv(file.value, shownname(file));
  if (csv.handle() < 0) return kExitFailure;
  if (!openchanging(call)) return kExitFailure;
  DbMark mark = dbmark();
  // After a write error or a full disk the data file is cut back to the
  // mark and the database closed as it was.
  batchundo = [&mark] {
    dbrollback(mark);
    dbclose();
  };
  CslOptions options = csloptions(call);
  options.findheader = true;
  MergeResult r = mergeinput(csv.handle(), format, options);
  if (r.refusal) {
    batchundo = nullptr;
    complain(shownname(file), tohost(r.refusal.text));
    dbclose();
    return kExitFailure;
  }
  if (strictrefuses(call, file, r.totals)) {
    batchundo = nullptr;
    dbrollback(mark);
    dbclose();
    return kExitFailure;
  }
  saytotals(call, file, r.totals);
  // The records reach the disk; should the sync fail they are taken back.
  dbflushhdr();
  errno = 0;
  if (filesync(db.dbfile) != 0) {
    complain(shownfile(call, ".db"), errno ? std::strerror(errno) : "cannot be synced");
    dbrollback(mark);
    dbclose();
    return kExitFailure;
  }
  // The records are on disk: an index file that cannot be written now is
  // rebuilt by the next opening.
  batchundo = nullptr;
  if (dbclose() < 0) complain(shownfile(call, ".x"), "cannot be written: the next opening rebuilds it");
  return r.totals.stopped ? kExitFailure : runstatus(r.totals);
}

extern const Command mergecommand = {
    .name = "merge",
    .operands = {{"FILE", ValueKind::file}},
    .options = {{"skip-header", 0, ValueKind::none, nullptr, "pass over the first line of FILE"},
                kCharsetOption, kStrictOption, kInputFormatOption},
    .summary = "the records of a CSV (TSV, JSON, vCard) file added to TITLE",
    .run = run,
};

}  // namespace kimo
