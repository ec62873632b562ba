// kimo pack: the deleted records packed out of the data file, as the
// database menu packs them: they go to _DELETED, the rest to a copy that
// takes the data file's place.
#include <string>

#include "cli/batch.h"
#include "cli/records.h"
#include "db/dbfile.h"
#include "maint/pack.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openchanging(call)) return kExitFailure;
  std::string datafile = shownfile(call, ".db");
  PackResult r = packflow();
  if (r.refusal) {
    complain(datafile, r.refusal.text);
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  complain(datafile, counted(r.salvaged, "record", "records") + " salvaged" +
                         (r.salvaged > 0 ? std::string(" in ") + kSalvageFile : std::string()));
  closechanged(call);
  return 0;
}

}  // namespace

extern const Command packcommand = {
    .name = "pack",
    .operands = {},
    .options = {},
    .summary = "the deleted records packed out of the data file, into _DELETED",
    .run = run,
};

}  // namespace kimo
