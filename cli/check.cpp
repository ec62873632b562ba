// kimo check: the data file and the index file checked, problems listed.
#include <string>
#include <vector>

#include "cli/batch.h"
#include "db/dbcheck.h"
#include "db/dbfile.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  // The check reads the blocks itself, as one snapshot with the index file.
  if (!openheader(call)) return kExitFailure;
  DbCheck checked = dbcheck();
  std::string datafile = shownfile(call, ".db");
  std::string indexfile = shownfile(call, ".x");
  std::string lines;
  for (const DbProblem& p : checked.problems)
    lines += (p.index ? indexfile + ": entry " : datafile + ": block ") + std::to_string(p.number) +
             ": " + p.text + "\n";
  BatchOutput out;
  if (!out.open("-", "-") || !out.write(lines) || !out.commit()) return kExitFailure;
  if (checked.inmotion)
    complain(datafile, "read " + std::to_string(kCheckReads) +
                           " times while another program was changing the database");
  if (!checked.indexchecked)
    complain(indexfile, "not checked: the database is in use by another program, which writes "
                        "its index file when it closes it");
  dbclose();
  return checked.problems.empty() ? 0 : kExitFailure;
}

}  // namespace

extern const Command checkcommand = {
    .name = "check",
    .operands = {},
    .options = {},
    .summary = "the data file and index checked, problems listed",
    .run = run,
};

}  // namespace kimo
