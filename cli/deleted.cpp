// kimo deleted: the records marked deleted and not yet packed out, one a
// line (or in another format), as undelete would bring them back.
#include <string>

#include "cli/batch.h"
#include "cli/output.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "db/restore.h"
#include "db/vieworder.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openreading(call)) return kExitFailure;
  OutputShape shape;
  int status = 0;
  if (!outputshape(call, "tsv", false, shape, &status)) {
    dbclose();
    return status;
  }
  dbsetorder(shape.order);
  BatchOutput out;
  if (!out.open("-", "-")) return kExitFailure;
  int found = 0;
  bool written = writeblocks(
                     [](const std::function<bool(const char*)>& fn) {
                       for (int block : dbdeletedblocks())
                         if (!fn(db.imagebytes() + static_cast<size_t>(block) * kBlockSize)) return false;
                       return true;
                     },
                     shape, out, &found) &&
                 out.commit();
  dbclose();
  return written ? 0 : kExitFailure;
}

}  // namespace

extern const Command deletedcommand = {
    .name = "deleted",
    .operands = {},
    .options = {kFormatOption, kFieldsOption, kSortOption, kReverseOption},
    .summary = "the records marked deleted and not yet packed, one a line",
    .run = run,
};

}  // namespace kimo
