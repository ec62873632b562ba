// A data file and an index file of any bytes: opening validates the header,
// loads or rebuilds the index, and whatever opens must hold together.
#include <cstring>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "fuzz/fuzzsupport.h"

using namespace kimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string datafile = fuzzing::part(input, 0);
  std::string index = fuzzing::part(input, 1);
  bool withindex = !index.empty() || input.find("\xFF\xFE\xFD") != std::string_view::npos;
  auto body = [] {
    if (dbopen("f") < 0) return;
    fuzzing::check(db.fieldcount >= 1 && db.fieldcount <= kMaxFields, "field count");
    fuzzing::checkopendatabase(false);
    int records = db.reccount;
    dbclose();
    // Closed properly, it opens again with the same records.
    fuzzing::check(dbopen("f") >= 0, "reopening after a close");
    fuzzing::check(db.reccount == records, "the same records after reopening");
    fuzzing::checkopendatabase(false);
    dbclose();
  };
  if (withindex)
    fuzzing::run(body, {{"f.db", datafile}, {"f.x", index}});
  else
    fuzzing::run(body, {{"f.db", datafile}});
  return 0;
}
