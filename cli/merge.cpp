// kimo merge: the records of a CSV file added to a database; a merge that
// fails on a write, a sync or a full disk changes nothing; one that the
// record limits stop keeps what it added and ends with kExitPartial.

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
  // mark (the engine does it before the fatal handler runs) and the
  // database closed as it was.
  dbguard(mark);
  batchundo = [] { dbclose(IndexFailure::refused); };
  CslOptions options = csloptions(call);
  options.findheader = true;
  MergeResult r = mergeinput(csv.handle(), format, options);
  if (r.refusal) {
    dbunguard();
    batchundo = nullptr;
    complain(shownname(file), tohost(r.refusal.text));
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  if (strictrefuses(call, file, r.totals)) {
    dbunguard();
    batchundo = nullptr;
    dbrollback(mark);
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  // The records reach the disk with their counts; should the sync fail
  // they are taken back (a failure of that ends as the fatal handler says).
  if (!dbdurable()) {
    dbunguard();
    complain(shownfile(call, ".db"), "cannot be synced: " + dbreason() + "; nothing merged");
    dbrollback(mark);
    batchundo = nullptr;
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  dbunguard();
  batchundo = nullptr;
  // Said once the records are durable. An index file that cannot be written
  // now changes nothing of that: the next opening rebuilds it.
  saytotals(call, file, r.totals);
  closechanged(call);
  // Stopped by the record limits: what it added stays, the lines after are
  // left out; so are discarded lines and cut values.
  return r.totals.stopped ? kExitPartial : runstatus(r.totals);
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
