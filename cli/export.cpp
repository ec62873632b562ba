// kimo export: the records in key order (or a field's) as CSV, after a line
// of the field names as other programs expect it (--no-header leaves it
// out, for the headerless form that another Kimo's full-screen merge
// takes), or as TSV, JSON, JSON Lines, vCard or SQL.
#include "cli/batch.h"
#include "cli/output.h"
#include "db/dbfile.h"
#include "maint/exchange.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  Selection selection = matched(call);
  if (!openreading(call, selection)) return kExitFailure;
  OutputShape shape;
  int status = 0;
  if (!outputshape(call, nullptr, !call.has("no-header"), shape, &status)) {
    dbclose();
    return status;
  }
  Value output = outputof(call);
  BatchOutput out;
  if (!out.open(output.value, output.shown)) return kExitFailure;
  int count = 0;
  // A line that did not go out has been named by the output.
  if (!writeshaped(selection, shape, out, &count) || !out.commit()) return kExitFailure;
  dbclose();
  return 0;
}

}  // namespace

extern const Command exportcommand = {
    .name = "export",
    .operands = {},
    .options = {{"no-header", 0, ValueKind::none, nullptr, "no first line with the field names"},
                // The default now; kept so that scripts written for the
                // time it was not go on working.
                {"header", 0, ValueKind::none, nullptr, "a first line with the field names (the default)"},
                kMatchOption, kOutputOption, kFormatOption, kFieldsOption, kSortOption, kReverseOption},
    .summary = "the records in key order as CSV (or another format)",
    .run = run,
};

}  // namespace kimo
