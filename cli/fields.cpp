// kimo fields: the field names of a database, one a line, the key field's
// first.
#include <string>

#include "cli/batch.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openreading(call)) return kExitFailure;
  std::string lines;
  for (int f = 0; f < db.fieldcount && db.fieldnames[f]; ++f) lines += tohost(db.fieldnames[f]) + "\n";
  BatchOutput out;
  bool written = out.open("-", "-") && out.write(lines) && out.commit();
  dbclose();
  return written ? 0 : kExitFailure;
}

}  // namespace

extern const Command fieldscommand = {
    .name = "fields",
    .operands = {},
    .options = {},
    .summary = "the field names, one a line, the key field's first",
    .run = run,
};

}  // namespace kimo
