// kimo repair: a data file whose header counts are wrong or whose last
// block is torn mended, its index rebuilt, the original kept.
#include <string>

#include "cli/batch.h"
#include "db/repair.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  RepairResult r = dbrepair(call.title.c_str());
  std::string datafile = shownfile(call, ".db");
  if (r.refusal) {
    complain(datafile, r.refusal.text);
    return kExitFailure;
  }
  std::string lines;
  for (const RepairChange& change : r.changes)
    lines += (change.index ? shownfile(call, ".x") : datafile) + ": " + change.text + "\n";
  BatchOutput out;
  if (!out.open("-", "-") || !out.write(lines) || !out.commit()) return kExitFailure;
  return 0;
}

}  // namespace

extern const Command repaircommand = {
    .name = "repair",
    .operands = {},
    .options = {},
    .summary = "wrong header counts and a torn last block mended, the index rebuilt",
    .run = run,
};

}  // namespace kimo
