// The batch commands' common ground, and the reading commands query,
// report and check. (export, import and merge: app/batchcsv.cpp.)
#include "app/batch.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "app/batchfiles.h"
#include "app/startup.h"
#include "db/dbcheck.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/match.h"
#include "db/records.h"
#include "report/template.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"
#include "terminal/programexit.h"
#include "ui/dialog.h"

namespace kimo {

std::function<void()> batchundo;

namespace {

const BatchRequest* running = nullptr;

// A fatal I/O error in a batch command: said, undone, and the end. A second
// one while undoing ends the command at once.
[[noreturn]] void batchfatal(const char* routine, int code) {
  static bool undoing = false;
  if (undoing) throw ProgramExit{1};
  std::string where = running ? shownfile(*running, ".db") : std::string("kimo");
  complain(where, std::string(routine) + "(" + std::to_string(code) + ")");
  if (batchundo) {
    undoing = true;
    auto undo = std::move(batchundo);
    batchundo = nullptr;
    try {
      undo();
    } catch (const ProgramExit&) {
    }
    undoing = false;
  }
  throw ProgramExit{1};
}

// The fields of the record in recordbuffer (split in place).
struct Fields {
  char* values[kMaxFields];
  Fields() {
    static char none[1] = "";
    for (char*& v : values) v = none;
    splitrecord(values, recordbuffer);
  }
  std::string_view operator[](int f) const { return values[f]; }
};

// A value for a line of tab-separated fields: its tabs as blanks.
std::string tabfree(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\t') c = ' ';
  return out;
}

// The records that hold the text, each a line of its fields.
int plainquery(const BatchRequest& request, BatchOutput& out) {
  int found = 0;
  bool written = eachrecord(request, [&](int) {
    ++found;
    Fields fields;
    std::string line;
    for (int f = 0; f < db.fieldcount; ++f) {
      if (f > 0) line += '\t';
      line += tabfree(fields[f]);
    }
    return out.write(tohost(line) + "\n");
  });
  if (!written || !out.commit()) return 1;
  return found > 0 ? 0 : 1;
}

// A mail client's address query: a line for the client to show, then
// "address<TAB>name<TAB>other" for every match that has an address.
int muttquery(const BatchRequest& request, BatchOutput& out) {
  int address = fieldnamed("mail");
  std::string lines;
  int found = 0;
  if (address >= 0)
    eachrecord(request, [&](int) {
      Fields fields;
      if (fields[address].empty()) return true;
      std::string_view other;
      for (int f = 1; f < db.fieldcount && other.empty(); ++f)
        if (f != address) other = fields[f];
      lines += tabfree(fields[address]) + '\t' + tabfree(fields[0]) + '\t' + tabfree(other) + '\n';
      ++found;
      return true;
    });
  std::string first = found == 0   ? std::string("Kimo: no matches")
                      : found == 1 ? std::string("Kimo: 1 match")
                                   : "Kimo: " + std::to_string(found) + " matches";
  if (!out.write(first + "\n" + tohost(lines)) || !out.commit()) return 1;
  return found > 0 ? 0 : 1;
}

// Whether another program holds the database's lock (has it open for
// changes): the kernel's lock on the data file, tried and given back at once.
bool lockedelsewhere() {
  if (filelock(db.dbfile) != 0) return true;
  fileunlock(db.dbfile);
  return false;
}

}  // namespace

void startbatch(const BatchRequest& request) {
  resetstartupstate();
  running = &request;
  batchundo = nullptr;
  fatalhandler = batchfatal;
}

std::string shownfile(const BatchRequest& request, const char* ext) {
  char name[kFileNameMax];
  dbfilename(name, request.title.c_str(), ext);
  return request.where + name;
}

namespace {

// The opening's result, and what it found to tell, said; false when it failed.
bool opened(const BatchRequest& request, int code) {
  std::string datafile = shownfile(request, ".db");
  for (int i = 0; i < static_cast<int>(db.opennotices.size()); ++i) complain(datafile, db.opennotices[i]);
  if (code >= 0) return true;
  complain(datafile, openmessage(code));
  return false;
}

}  // namespace

bool openreading(const BatchRequest& request) {
  return opened(request, dbopenreading(request.title.c_str()));
}

bool openchanging(const BatchRequest& request) {
  if (!opened(request, dbopen(request.title.c_str()))) return false;
  if (!db.dbreading) return true;
  // Said among the notices: the database cannot be written.
  dbclose();
  return false;
}

bool eachrecord(const BatchRequest& request, const std::function<bool(int position)>& fn) {
  std::string text = request.text;
  lowerkey(text.data());
  int length = static_cast<int>(text.size());
  int blocks = dbreadrecords();
  static char lowered[kBlockSize + 1];
  for (int p = 1; p <= db.reccount; ++p) {
    dbimagerec(p, recordbuffer, blocks);
    if (length > 0) {
      std::memcpy(lowered, recordbuffer, kBlockSize);
      lowerrecord(lowered);
      if (!recordholds(lowered, text.data(), length)) continue;
    }
    if (!fn(p)) return false;
  }
  return true;
}

int batchquery(const BatchRequest& request) {
  startbatch(request);
  if (!openreading(request)) return 1;
  BatchOutput out;
  if (!out.open("-", "-")) return 1;
  int status = request.mutt ? muttquery(request, out) : plainquery(request, out);
  dbclose();
  return status;
}

int batchreport(const BatchRequest& request) {
  startbatch(request);
  BatchInput input(request.file, request.fileshown);
  if (input.handle() < 0) return 1;
  static char text[kBlockSize + 1];
  if (readtemplate(input.handle(), text) < 0) {
    complain(request.fileshown, "cannot be read");
    return 1;
  }
  templatetext(text);
  if (!openreading(request)) return 1;
  BatchOutput out;
  if (!out.open(request.output, request.outputshown)) return 1;
  bool written = eachrecord(request, [&](int p) {
    RenderError error = RenderError::none;
    int length = renderrecord(text, &error);
    if (error != RenderError::none) {
      complain(request.fileshown, rendermessage(error));
      return false;
    }
    // The report writer stops at a record that renders to nothing.
    if (length == 0) {
      complain(request.fileshown, "record " + std::to_string(p) + " renders to nothing: the report stops there");
      return false;
    }
    return out.write(tohost(std::string_view(renderbuffer, static_cast<size_t>(length))));
  });
  if (!written || !out.commit()) return 1;
  dbclose();
  return 0;
}

int batchcheck(const BatchRequest& request) {
  startbatch(request);
  if (!openreading(request)) return 1;
  bool inuse = lockedelsewhere();
  std::vector<DbProblem> problems = dbcheck(!inuse);
  std::string datafile = shownfile(request, ".db");
  std::string indexfile = shownfile(request, ".x");
  std::string lines;
  for (const DbProblem& p : problems)
    lines += (p.index ? indexfile + ": entry " : datafile + ": block ") + std::to_string(p.number) +
             ": " + p.text + "\n";
  BatchOutput out;
  if (!out.open("-", "-") || !out.write(lines) || !out.commit()) return 1;
  if (inuse)
    complain(indexfile, "not checked: the database is in use by another program, which writes "
                        "its index file when it closes it");
  dbclose();
  return problems.empty() ? 0 : 1;
}

}  // namespace kimo
