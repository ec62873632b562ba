// kimo info: what the database menu's information tells, as "name: value"
// lines: the title, the fields, the records, the deleted ones not yet
// packed, the blocks and the data file's size.
#include <string>

#include "cli/batch.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/records.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

int run(const Invocation& call) {
  startbatch(call);
  if (!openreading(call)) return kExitFailure;
  int blocks = dbreadrecords();
  int deleted = 0;
  for (int b = 1; b < blocks; ++b)
    if (db.imagebytes()[static_cast<size_t>(b) * kBlockSize + kStatusOffset] == kDeletedMark) ++deleted;
  long size = filesize(db.dbfile);
  std::string lines = "title: " + tohost(db.headertitle()) + "\n" +
                      "fields: " + std::to_string(db.fieldcount) + "\n" +
                      "records: " + std::to_string(db.reccount) + "\n" +
                      "deleted: " + std::to_string(deleted) + "\n" +
                      "blocks: " + std::to_string(db.blockcount) + "\n" +
                      "file size: " + std::to_string(size) + "\n";
  BatchOutput out;
  bool written = out.open("-", "-") && out.write(lines) && out.commit();
  dbclose();
  return written ? 0 : kExitFailure;
}

}  // namespace

extern const Command infocommand = {
    .name = "info",
    .operands = {},
    .options = {},
    .summary = "the database's counts: fields, records, deleted records, blocks, file size",
    .run = run,
};

}  // namespace kimo
