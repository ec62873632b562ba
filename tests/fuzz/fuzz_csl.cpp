// A CSL file of any bytes, imported as a new database through the opening
// dialogue and merged into an existing one by the reading loop alone:
// whatever is stored is whole records in whole blocks, and the database
// still opens with every record it held.
#include <cstring>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "fuzz/fuzzsupport.h"
#include "maint/csl.h"
#include "terminal/keys.h"
#include "terminal/osfiles.h"
#include "ui/form.h"

using namespace kimo;

namespace {

// Makes an empty database of three fields called t.
void createdatabase() {
  char names[kBlockSize + 1] = {};
  emptyrecord(names, 0);
  std::memcpy(names, "Name\nPhone\nCity\n", 16);
  fuzzing::check(dbcreate("t", names, 3) == 0, "creating the database");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Import: file name, title, then the totals box.
  fuzzing::run(
      [] {
        if (importcsl() && dbopen(db.dbtitle) >= 0) {
          fuzzing::checkopendatabase(true);
          dbclose();
        }
      },
      {{"in.csl", input}}, {'i', 'n', '.', 'c', 's', 'l', kEnter, 'n', 'e', 'w', kEnter, kEnter});
  // Merge into a database of three fields: the reading loop alone, with no
  // screen.
  fuzzing::run(
      [] {
        createdatabase();
        fuzzing::check(dbopen("t") >= 0, "opening the new database");
        int csl = fileopen("in.csl", kOpenRead);
        fuzzing::check(csl >= 0, "opening the CSL file");
        CslEncoding encoding;
        fuzzing::check(cslencoding(csl, &encoding), "reading the CSL file through");
        CslTotals run = cslread(csl, false, encoding);
        fileclose(csl);
        fuzzing::check(run.merged == db.reccount, "every record merged is there");
        fuzzing::check(run.merged + run.skipped + run.discarded == run.lines || run.stopped,
                       "every line is counted once");
        fuzzing::check(static_cast<bool>(run.stopped) == (run.notread > 0),
                       "the lines not read are counted after a stop, and only then");
        fuzzing::check(encoding == CslEncoding::utf8 || run.changed == 0,
                       "code page 437 bytes are stored as they are");
        // Each line discarded is named, and besides them only records
        // stored with a value cut or changed.
        int cut = 0, changed = 0, lastline = 0;
        bool inorder = true;
        for (const CslNamedLine& line : run.named) {
          inorder = inorder && line.line > lastline;
          lastline = line.line;
          for (const CslValueNote& note : line.notes) {
            cut += note.cut();
            changed += note.changed;
          }
        }
        fuzzing::check(run.namedcount >= run.discarded && run.namedcount <= run.discarded + run.merged,
                       "every discarded line is named, and besides them only stored ones");
        fuzzing::check(inorder, "the named lines stand in file order, each once");
        fuzzing::check(run.namedcount > kCslNamedMax || (cut == run.cut && changed == run.changed),
                       "the named values account for every value cut and character changed");
        fuzzing::checkopendatabase(true);
        int stored = db.reccount;
        dbclose();
        fuzzing::check(dbopen("t") >= 0, "reopening after the merge");
        fuzzing::check(db.reccount == stored, "every merged record is there after reopening");
        dbclose();
      },
      {{"in.csl", input}}, {kEnter});
  return 0;
}
