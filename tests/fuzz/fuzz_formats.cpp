// A file of any bytes read as TSV, JSON, JSON Lines or vCard (the first
// byte chooses) into a database of four fields and as a new database: the
// readers never fail but by a refusal, whatever is stored is whole records
// in whole blocks, every record found is counted once, and a refused file
// stores nothing.
#include <cstring>

#include "db/dbfile.h"
#include "db/records.h"
#include "fuzz/fuzzsupport.h"
#include "maint/recordinput.h"
#include "terminal/osfiles.h"

using namespace kimo;

namespace {

constexpr InputFormat kFormats[] = {InputFormat::tsv, InputFormat::json, InputFormat::jsonl,
                                    InputFormat::vcard};

void createdatabase() {
  char names[kBlockSize + 1] = {};
  emptyrecord(names, 0);
  std::memcpy(names, "Name\nPhone\nE-Mail\nCity\n", 23);
  fuzzing::check(dbcreate("t", names, 4) == 0, "creating the database");
}

void checkcounts(const CslTotals& run) {
  fuzzing::check(run.merged == db.reccount, "every record merged is there");
  fuzzing::check(run.merged + run.skipped + run.discarded == run.lines || run.stopped,
                 "every record is counted once");
  int unused = 0;
  for (const CslNamedLine& line : run.named) unused += static_cast<int>(line.unused.size());
  fuzzing::check(run.namedcount > static_cast<int>(run.named.size()) || unused == run.unused,
                 "every value not stored is named");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  InputFormat format = kFormats[data[0] % 4];
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  fuzzing::run(
      [format] {
        createdatabase();
        fuzzing::check(dbopen("t") >= 0, "opening the new database");
        int in = fileopen("in.txt", kOpenRead);
        fuzzing::check(in >= 0, "opening the file");
        MergeResult r = mergeformat(in, format, CslOptions{});
        fileclose(in);
        if (r.refusal) fuzzing::check(db.reccount == 0, "a refused file stores nothing");
        else checkcounts(r.totals);
        fuzzing::checkopendatabase(true);
        dbclose();
      },
      {{"in.txt", input}});
  fuzzing::run(
      [format] {
        int in = fileopen("in.txt", kOpenRead);
        fuzzing::check(in >= 0, "opening the file");
        ImportResult r = importformat(in, format, "new", CslOptions{});
        fileclose(in);
        if (!r.refusal) {
          fuzzing::check(r.fields >= 1 && r.fields <= 15, "the fields a file gives");
          checkcounts(r.totals);
          fuzzing::checkopendatabase(true);
        }
        if (db.dbfile >= 0) dbclose();
      },
      {{"in.txt", input}});
  return 0;
}
