// The totals line of a batch import or merge.
#pragma once

#include "cli/command.h"
#include "maint/cslfile.h"

namespace kimo {

// "kimo: FILE: M merged, S skipped, D discarded, C characters changed",
// and for a run the record limits stopped, the lines it left.
void saytotals(const Invocation& call, const Value& file, const CslTotals& run);

}  // namespace kimo
