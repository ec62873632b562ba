// The totals line of a batch import or merge.
#include "cli/csvtotals.h"

#include <string>

#include "cli/batch.h"
#include "terminal/charset.h"

namespace kimo {

void saytotals(const Invocation& call, const Value& file, const CslTotals& run) {
  complain(shownname(file), std::to_string(run.merged) + " merged, " + std::to_string(run.skipped) +
                                " skipped, " + std::to_string(run.discarded) + " discarded, " +
                                std::to_string(run.changed) + " characters changed");
  if (run.stopped)
    complain(call.where + tohost(call.title),
             "too many records, " + std::to_string(run.notread) + " lines not read");
}

}  // namespace kimo
