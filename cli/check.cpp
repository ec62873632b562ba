// kimo check: the data file and the index file checked, problems listed.
#include <string>
#include <vector>

#include "cli/batch.h"
#include "db/dbcheck.h"
#include "db/dbfile.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

// Whether another program holds the database's lock (has it open for
// changes): the kernel's lock on the data file, tried and given back at once.
bool lockedelsewhere() {
  if (filelock(db.dbfile) != 0) return true;
  fileunlock(db.dbfile);
  return false;
}

int run(const Invocation& call) {
  startbatch(call);
  if (!openreading(call)) return kExitFailure;
  bool inuse = lockedelsewhere();
  std::vector<DbProblem> problems = dbcheck(!inuse);
  std::string datafile = shownfile(call, ".db");
  std::string indexfile = shownfile(call, ".x");
  std::string lines;
  for (const DbProblem& p : problems)
    lines += (p.index ? indexfile + ": entry " : datafile + ": block ") + std::to_string(p.number) +
             ": " + p.text + "\n";
  BatchOutput out;
  if (!out.open("-", "-") || !out.write(lines) || !out.commit()) return kExitFailure;
  if (inuse)
    complain(indexfile, "not checked: the database is in use by another program, which writes "
                        "its index file when it closes it");
  dbclose();
  return problems.empty() ? 0 : kExitFailure;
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
