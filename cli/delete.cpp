// kimo delete: the records a selection takes marked deleted, as the
// browser's Del marks them: their blocks stay until a pack, and undelete
// brings them back.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/records.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/update.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openchanging(call)) return kExitFailure;
  std::string datafile = shownfile(call, ".db");
  int status = 0;
  Selection selection;
  if (!chosenrecords(call, selection, &status)) {
    dbclose(IndexFailure::refused);
    return status;
  }
  std::vector<int> positions;
  forrecords(selection, Order{}, [&](int p, const char* block) {
    positions.push_back(p);
    if (call.has("dry-run")) std::printf("%s\n", shownkey(block).c_str());
    return true;
  });
  int n = static_cast<int>(positions.size());
  if (n == 0) {
    complain(datafile, "no record matches: nothing deleted");
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  if (call.has("dry-run")) {
    complain(datafile, counted(n, "record", "records") + " would be deleted (nothing deleted)");
    dbclose(IndexFailure::refused);
    return 0;
  }
  // Should a write fail, the blocks are put back live and the counts as
  // they were.
  DbMark mark = dbmark();
  std::vector<int> marked;
  auto undo = [&] {
    restatus(marked, kLiveMark);
    dbrollback(mark);
    dbclose(IndexFailure::refused);
  };
  batchundo = undo;
  // From the highest position down: a deletion shifts only the records
  // behind it.
  for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
    marked.push_back(dbblockof(*it));
    dbdelrec(*it, 1);
  }
  if (!makedurable(call)) {
    batchundo = nullptr;
    undo();
    return kExitFailure;
  }
  batchundo = nullptr;
  complain(datafile, counted(n, "record", "records") + " deleted");
  closechanged(call);
  return 0;
}

}  // namespace

extern const Command deletecommand = {
    .name = "delete",
    .operands = {},
    .options = {kMatchOption, kKeyOption, kAllOption, kFieldOption, kDryRunOption},
    .summary = "the records that --match, --key or --all take marked deleted (undelete brings them back)",
    .run = run,
};

}  // namespace kimo
