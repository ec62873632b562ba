// kimo export: the records in key order as CSV, after a line of the field
// names as other programs expect it (--no-header leaves it out, for the
// headerless form that another Kimo's full-screen merge takes).
#include "cli/batch.h"
#include "db/dbfile.h"
#include "maint/exchange.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openreading(call)) return kExitFailure;
  Value output = outputof(call);
  BatchOutput out;
  if (!out.open(output.value, output.shown)) return kExitFailure;
  ExportResult r = exportflow(matched(call), Order{}, !call.has("no-header"),
                              [&](std::string_view bytes) { return out.write(bytes); });
  // A line that did not go out has been named by the output.
  if (r.refusal || !out.commit()) return kExitFailure;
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
                kMatchOption, kOutputOption},
    .summary = "the records in key order as CSV",
    .run = run,
};

}  // namespace kimo
