// kimo add: one record added from FIELD=VALUE operands.
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/csvtotals.h"
#include "cli/records.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/update.h"

namespace kimo {

namespace {

// Builds one record from the operands and adds it so that it is either stored durably or taken
// back; with --from the work goes to mergefile instead. The text is checked for a key and for its
// length before recordblock puts it into recordbuffer, from which dbaddrec stores it. Each exit
// after a successful opening closes the database.
int run(const Invocation& call) {
  // The records of a file go in as a merge puts them.
  if (call.has("from")) {
    if (!call.operands.empty())
      return usageerror(call.command->name, "FIELD=VALUE and --from exclude each other");
    return mergefile(call, call.option("from"));
  }
  startbatch(call);
  if (!openchanging(call)) return kExitFailure;
  std::string datafile = shownfile(call, ".db");
  std::vector<Assignment> list;
  int status = 0;
  if (!assignments(call, 0, list, &status)) {
    dbclose(IndexFailure::refused);
    return status;
  }
  char block[kBlockSize + 1] = {};
  emptyrecord(block, db.fieldcount);
  std::string text = withassigned(block, list);
  if (text[0] == '\n') {
    dbclose(IndexFailure::refused);
    return usageerror(call.command->name, std::string("the key field ") + db.fieldnames[0] +
                                              " wants a value (" + db.fieldnames[0] + "=...)");
  }
  if (static_cast<int>(text.size()) > kRecordTextMax) {
    complain(datafile, "the record would hold " + std::to_string(text.size()) + " bytes, " +
                           std::to_string(kRecordTextMax) + " fit: nothing added");
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  recordblock(text, recordbuffer);
  DbMark mark = dbmark();
  auto undo = [&mark] {
    dbrollback(mark);
    dbclose(IndexFailure::refused);
  };
  // The lambda refers to mark in this frame. batchfatal runs it before throwing, while the frame
  // still exists; each return below clears batchundo first.
  batchundo = undo;
  Refusal why;
  if (dbaddrec(0, &why) < 1) {
    batchundo = nullptr;
    complain(datafile, why.text);
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  if (!makedurable(call)) {
    // Cleared before undo runs, so that a fatal error during the rollback does not make batchfatal
    // start it again.
    batchundo = nullptr;
    undo();
    return kExitFailure;
  }
  // From here on the record stays, even if reporting or closing fails.
  batchundo = nullptr;
  complain(datafile, "1 record added");
  saychanges(list);
  // An index that cannot be written is only reported; the exit status remains 0.
  closechanged(call);
  return 0;
}

}  // namespace

extern const Command addcommand = {
    .name = "add",
    .operands = {{"FIELD=VALUE", ValueKind::word, true}},
    .options = {{"from", 0, ValueKind::file, "FILE",
                 "the records of FILE (CSV, TSV, JSON, JSON Lines, vCard), as merge adds them"},
                kInputFormatOption, kCharsetOption, kStrictOption},
    .summary = "one record added (the fields named, the others empty), or the records of a file",
    .run = run,
};

}  // namespace kimo
