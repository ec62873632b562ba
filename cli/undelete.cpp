// kimo undelete: records marked deleted brought back in their own blocks,
// as the browser's deleted-records view brings them back.
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/records.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/restore.h"
#include "db/undo.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openchanging(call)) return kExitFailure;
  std::string datafile = shownfile(call, ".db");
  int status = 0;
  // Without --match or --key every deleted record comes back.
  Selection selection = Selection::everyrecord();
  // chosenrecords refuses a call that names no selection, so it is asked only when an option was
  // given. A lone --field goes there too, and gets its usage error.
  if ((call.has("match") || call.has("key") || call.has("field")) &&
      !chosenrecords(call, selection, &status)) {
    dbclose(IndexFailure::refused);
    return status;
  }
  // The blocks are gathered before the first restore, so the loop that restores them works from a
  // fixed list.
  std::vector<int> chosen;
  for (int block : dbdeletedblocks())
    if (selectsblock(selection, db.imagebytes() + static_cast<size_t>(block) * kBlockSize))
      chosen.push_back(block);
  if (chosen.empty()) {
    complain(datafile, "no deleted record matches: nothing restored");
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  DbMark mark = dbmark();
  std::vector<int> restored;
  // Captures by reference, so it takes back whatever restored holds when it runs: first the
  // deleted marks, then the index and counts as marked.
  auto undo = [&] {
    restatus(restored, kDeletedMark);
    dbrollback(mark);
    dbclose(IndexFailure::refused);
  };
  // Refers to locals of this function, so it has to be cleared before each return that follows.
  batchundo = undo;
  std::vector<std::string> refused;
  for (int block : chosen) {
    std::string key = shownkey(db.imagebytes() + static_cast<size_t>(block) * kBlockSize);
    Refusal why;
    if (dbrestore(block, &why) < 0) {
      refused.push_back("\"" + key + "\": " + why.text);
      // At the limit the remaining blocks are not tried; any other refusal concerns its own
      // record, and the next one is tried.
      if (why.code == static_cast<int>(RestoreRefusal::limit)) break;
      continue;
    }
    restored.push_back(block);
  }
  if (!restored.empty() && !makedurable(call)) {
    // Cleared before undo is called by hand, so that the same changes are not taken back twice.
    batchundo = nullptr;
    undo();
    return kExitFailure;
  }
  batchundo = nullptr;
  complain(datafile, counted(static_cast<int>(restored.size()), "record", "records") + " restored");
  for (const std::string& line : refused) complain(datafile, line);
  closechanged(call);
  if (restored.empty()) return kExitFailure;
  // Three restored and one refused gives kExitPartial; none restored has already returned
  // kExitFailure.
  return refused.empty() ? 0 : kExitPartial;
}

}  // namespace

extern const Command undeletecommand = {
    .name = "undelete",
    .operands = {},
    .options = {kMatchOption, kKeyOption, kFieldOption},
    .summary = "records marked deleted brought back (those that --match or --key take, or all)",
    .run = run,
};

}  // namespace kimo
