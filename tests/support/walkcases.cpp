// The table of commands for the fault, crash and full-disk tests, and the
// judgement of their runs.
#include "support/walkcases.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "app/settings.h"
#include "db/dbfile.h"
#include "support/driver.h"
#include "ui/palette.h"

namespace kimo::testing {

namespace {

// Holds the commands as data and judges what a disturbed run of one leaves behind. A case's setup
// fills the current folder, baseline() runs its script undisturbed and keeps the files, the
// screens and the reopened records, and the judge functions compare another run with that.
// judgescreens() looks at what was shown, judgedatabase() at files and records, judgesilence() at
// runs that reported no failure. Each returns its complaints as text, empty when there are none.
// The folder is shared state, so the order of setup, run and snapshots matters.
const Fields kNames = {"Name", "Phone"};
// In key order: Adams (block 2), Baker (block 1), Clark (block 3). The
// browser starts on Adams.
const std::vector<Fields> kRecords = {{"Baker", "1"}, {"Adams", "2"}, {"Clark", "3"}};

// Scripts have three parts: the keys that lead up to the command, the command, and the keys that
// end the program. This first part opens T; where the opening is itself under test, the table uses
// a bare Enter here and moves the rest into the second part.
constexpr const char* kPrelude = "Enter o \"T\" Enter";
constexpr const char* kFinish = "Esc c q";

// The database closed properly: its index file is there.
void closeddatabase(const std::vector<Fields>& records, const std::vector<int>& deleted = {}) {
  writedatabase("T", kNames, records, deleted);
  // The command part is empty: opening and closing T is enough to have the program itself write
  // the index.
  walk({kPrelude, "", kFinish}, {}, "T");
}

void standard() { closeddatabase(kRecords); }

void withoutindex() {
  standard();
  std::remove("T.x");
}

void withdeleted() {
  // Old sits at position 1, counting from zero, and is the deleted one, which leaves the same
  // three live records as kRecords. Packing has something to salvage and restoring something to
  // bring back.
  closeddatabase({{"Baker", "1"}, {"Old", "9"}, {"Adams", "2"}, {"Clark", "3"}}, {1});
}

void withcsl() {
  standard();
  writefile("in.csl", "\"Dunn\",\"4\"\n\"Eve\",\"5\"\n");
}

// UTF-8 with a byte order mark: an accent that code page 437 has, a value
// over two lines, a doubled quote.
void withutf8csl() {
  standard();
  // A hex escape takes in all hex digits that follow it. Here a backslash follows each one and
  // ends it; text beginning with a digit or a to f would need the literal split in two.
  writefile("in.csl",
            "\xEF\xBB\xBF\"Dunn\",\"4 caf\xC3\xA9\"\n\"Eve\",\"5\n6\"\n\"Fox \"\"F\"\"\",\"7\"\n");
}

void withcslheader() {
  standard();
  writefile("in.csl", "\"Name\",\"Phone\"\n\"Dunn\",\"4\"\n\"Eve\",\"5\"\n");
}

void emptydatabase() { writedatabase("T", kNames, {}); }

// Does nothing, but has to exist: baseline() calls setup unconditionally, and calling an empty
// std::function throws.
void nodatabase() {}

void withtemplate() {
  standard();
  Fields lines(16);
  // The doubled backslash puts a backslash and an n into the template, not a line break. The other
  // lines stay empty.
  lines[0] = "%1 %2\\n";
  writefile("r.tp", recordblock(lines));
}

std::string file(const FileSet& files, const std::string& name) {
  // A missing file reads as empty here, so the two compare equal; where the difference matters,
  // has() is asked as well.
  auto it = files.find(name);
  return it == files.end() ? std::string() : it->second;
}

bool has(const FileSet& files, const std::string& name) { return files.count(name) != 0; }

// An output file of a command: when there, it holds what the clean run
// wrote or the beginning of it (the program ended on the fatal screen in
// the middle); after the command said its write failed, it is gone.
std::string outputfile(const std::string& name, const FileSet& end, const FileSet& clean,
                       const WalkRun* run, const std::vector<std::string>& gonewith) {
  if (!has(end, name)) return {};
  const std::string& now = file(end, name);
  // compare() takes at most now.size() bytes of the clean file. With abcdef as the clean file, abc
  // passes and so does an empty file, while abx differs and abcdefg fails because the clean file
  // is shorter.
  if (file(clean, name).compare(0, now.size(), now) != 0)
    return name + " holds other bytes than the command writes; ";
  // After a crash run is null: there is no message to go by, and a partial file is accepted.
  if (run)
    for (const std::string& m : gonewith)
      if (run->shown(m)) return name + " is left behind after \"" + m + "\"; ";
  return {};
}

std::string exportfile(const FileSet& end, const FileSet& clean, const WalkRun* run) {
  return outputfile("out.csl", end, clean, run, {"File write error", "Error writing header"});
}

std::string reportfile(const FileSet& end, const FileSet& clean, const WalkRun* run) {
  return outputfile("rep.txt", end, clean, run, {});
}

// After a pack the deleted records live in the salvage file only: when the
// packed data file has taken the old one's place, the salvage file is whole.
std::string salvage(const FileSet& end, const FileSet& clean, const WalkRun*) {
  // A data file equal to the clean result means the replacement has happened. Before that, a
  // missing or partial salvage file is accepted, as the old data file still holds the deleted
  // record; afterwards a missing one reads as empty and fails.
  if (file(end, "T.db") == file(clean, "T.db") && file(end, "_DELETED") != file(clean, "_DELETED"))
    return "the data file is packed but the salvage file does not hold the deleted record; ";
  return {};
}

std::string settingsfile(const FileSet& end, const FileSet&, const WalkRun*) {
  if (file(end, "KIMO-OPTS").size() > 5) return "KIMO-OPTS longer than the settings; ";
  return {};
}

const std::vector<std::string> kBlockRoutines = {"dbreadraw", "dbwriteraw"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<WalkCase> buildcases() {
  const std::vector<std::string> blocks = kBlockRoutines;
  // For commands that themselves close, create, pack or import a database, where the index may be
  // flushed while the command runs.
  const std::vector<std::string> closing = plus(blocks, {"dbflushndx"});
  // A data file that cannot be opened for changes opens read-only; an
  // index file that cannot be read whole does not match.
  const std::vector<std::string> openmessages = {
      "Could not open file", "Invalid database header", "Corrupt index",
      "The database is read-only", "Index file did not match - database re-indexed"};
  // Fields left out keep the defaults of WalkCase, such as the title T, and those given have to
  // follow its order of declaration. The expected change counts live records from the start of the
  // second part: closing the database adds Dunn in the first part, so the close itself is
  // Change::same, and packing is too, since a deleted record was not live before. Names in fatals
  // also need a branch in validcode(), and messages need the exact text from failuremessages().
  std::vector<WalkCase> cases = {
      {.name = "adding a record", .setup = standard,
       .script = {kPrelude, "Ins \"Dunn\" Down \"4\" Esc", kFinish},
       .change = Change::grow, .fatals = blocks},
      {.name = "adding the first record", .setup = emptydatabase,
       .script = {kPrelude, "Ins \"Dunn\" Down \"4\" Esc", kFinish},
       .change = Change::grow, .fatals = blocks},
      {.name = "creating a database", .setup = nodatabase,
       .script = {"Enter", "n \"New\" Enter \"Name\" Down \"Phone\" Esc Ins \"Dunn\" Down \"4\" Esc",
                  kFinish},
       .change = Change::grow, .fatals = plus(closing, {"dbinitfile"}),
       .messages = plus(openmessages, {"File creation failed"}), .title = "New",
       .newdatabase = true},
      {.name = "adding two records", .setup = standard,
       .script = {kPrelude, "Ins \"Dunn\" Down \"4\" PgDn \"Eve\" Down \"5\" Esc", kFinish},
       .change = Change::grow, .fatals = blocks},
      {.name = "editing a record", .setup = standard,
       .script = {kPrelude, "Enter Down End \"9\" Esc", kFinish},
       .change = Change::either, .fatals = blocks},
      {.name = "editing the key of a record", .setup = standard,
       .script = {kPrelude, "Enter ^U \"Zed\" Esc", kFinish},
       .change = Change::either, .fatals = blocks},
      {.name = "deleting the current record", .setup = standard,
       .script = {kPrelude, "Del Enter", kFinish},
       .change = Change::shrink, .fatals = blocks},
      {.name = "deleting tagged records", .setup = standard,
       .script = {kPrelude, "Space Space Del Enter", kFinish},
       .change = Change::shrink, .fatals = blocks},
      {.name = "the limited view on and off", .setup = standard,
       .script = {kPrelude, "Space l l", kFinish},
       .change = Change::same, .fatals = plus(blocks, {"limitview", "unlimitview"})},
      {.name = "adding from the limited view", .setup = standard,
       .script = {std::string(kPrelude) + " Space l", "Ins \"Dunn\" Down \"4\" Esc", kFinish},
       .change = Change::grow, .fatals = plus(blocks, {"limitview", "unlimitview"})},
      {.name = "deleting from the limited view", .setup = standard,
       .script = {std::string(kPrelude) + " Space l", "Del Enter", kFinish},
       .change = Change::shrink, .fatals = plus(blocks, {"unlimitview"})},
      {.name = "closing the database", .setup = standard,
       .script = {std::string(kPrelude) + " Ins \"Dunn\" Down \"4\" Esc", "Esc c", "q"},
       .change = Change::same, .fatals = closing},
      {.name = "closing from the limited view", .setup = standard,
       .script = {std::string(kPrelude) + " Space l", "Esc c", "q"},
       .change = Change::same, .fatals = plus(closing, {"unlimitview"})},
      {.name = "opening with the index", .setup = standard,
       .script = {"Enter", "o \"T\" Enter", kFinish},
       .change = Change::same, .fatals = blocks, .messages = openmessages},
      {.name = "opening without the index", .setup = withoutindex,
       .script = {"Enter", "o \"T\" Enter", kFinish},
       .change = Change::same, .fatals = blocks, .messages = openmessages},
      {.name = "merging", .setup = withcsl,
       .script = {kPrelude, "Esc d m m \"in.csl\" Enter Enter", kFinish},
       .change = Change::grow, .fatals = blocks, .messages = {"Could not open file"},
       .readendsearly = true},
      {.name = "merging a UTF-8 file", .setup = withutf8csl,
       .script = {kPrelude, "Esc d m m \"in.csl\" Enter Enter", kFinish},
       .change = Change::grow, .fatals = blocks, .messages = {"Could not open file"},
       .readendsearly = true},
      {.name = "exporting", .setup = standard,
       .script = {std::string(kPrelude) + " Space Space", "Esc d x \"out.csl\" Enter i", kFinish},
       .change = Change::same, .fatals = blocks,
       .messages = {"File creation failed", "File write error", "Error writing header"},
       .artifacts = {"out.csl"}, .extra = exportfile},
      {.name = "packing", .setup = withdeleted,
       .script = {kPrelude, "Esc d p p Enter", kFinish},
       .change = Change::same, .fatals = plus(closing, {"packdb"}),
       .messages = {"Cannot create copy file", "Cannot create _DELETED database"},
       .wholefile = true, .extra = salvage},
      {.name = "restoring a deleted record", .setup = withdeleted,
       .script = {kPrelude, "v d Enter", kFinish},
       .change = Change::grow, .fatals = blocks},
      {.name = "exporting in the order of a field", .setup = standard,
       .script = {std::string(kPrelude) + " Space Space Space v s Down Enter v r",
                  "Esc d x \"out.csl\" Enter i", kFinish},
       .change = Change::same, .fatals = blocks,
       .messages = {"File creation failed", "File write error", "Error writing header"},
       .artifacts = {"out.csl"}, .extra = exportfile},
      {.name = "inserting a field", .setup = standard,
       .script = {kPrelude, "Esc d e i Down Down Enter \"City\" Enter Esc", kFinish},
       .change = Change::either, .fatals = plus(blocks, {"copyback"}),
       .messages = {"Cannot create copy file"}, .wholefile = true},
      {.name = "removing a field", .setup = standard,
       .script = {kPrelude, "Esc d e r Down Enter r Esc", kFinish},
       .change = Change::either, .fatals = plus(blocks, {"copyback"}),
       .messages = {"Cannot create copy file"}, .wholefile = true},
      {.name = "renaming a field", .setup = standard,
       .script = {kPrelude, "Esc d e n Down Enter ^U \"Tel\" Enter Esc", kFinish},
       .change = Change::same, .fatals = blocks, .artifacts = {"T.db"}},
      {.name = "writing a report", .setup = withtemplate,
       .script = {std::string(kPrelude) + " Space Space", "Esc r r \"r\" Enter s \"rep.txt\" Enter",
                  kFinish},
       .change = Change::same, .fatals = plus(blocks, {"writereport"}),
       .messages = {"Could not open file", "File creation failed"}, .artifacts = {"rep.txt"},
       .extra = reportfile},
      {.name = "options", .setup = standard,
       .script = {kPrelude, "o e", kFinish},
       .change = Change::same, .fatals = blocks, .silentok = true, .extra = settingsfile},
      {.name = "importing", .setup = withcslheader,
       .script = {"Enter", "i \"in.csl\" Enter \"New\" Enter Enter", kFinish},
       .change = Change::grow, .fatals = plus(closing, {"dbinitfile"}),
       .messages = plus(openmessages, {"File creation failed", "not a valid CSL file"}),
       .title = "New", .newdatabase = true, .readendsearly = true},
  };
  return cases;
}

// Tells whether a code fits the routine named beside it. An unknown name gives false, so a routine
// added to a case's fatals fails in judgescreens() until it has a branch here.
bool validcode(const std::string& routine, int code) {
  if (routine == "dbreadraw" || routine == "dbwriteraw") return code >= 0 && code <= kMaxRecords;
  if (routine == "dbinitfile" || routine == "dbflushndx") return code == -1;
  if (routine == "limitview" || routine == "unlimitview") return code >= 1 && code <= 3;
  if (routine == "copyback") return code >= 1 && code <= 5;
  if (routine == "packdb") return code >= 1 && code <= 6;
  if (routine == "writereport" || routine == "edittemplate") return code >= 1 && code <= 2;
  return false;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

std::vector<Fields> sorted(std::vector<Fields> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Every record of a is in b.
bool within(const std::vector<Fields>& a, const std::vector<Fields>& b) {
  // Looks at membership, not at counts: a record that a holds twice is satisfied by one in b, and
  // an empty a is within anything. Records stored twice are found by duplicates() in
  // judgedatabase().
  for (const Fields& f : a)
    if (std::find(b.begin(), b.end(), f) == b.end()) return false;
  return true;
}

bool same(const std::vector<Fields>& a, const std::vector<Fields>& b) { return sorted(a) == sorted(b); }

// Compares the records found now with the sets around the command. When Dunn and Eve are added to
// three records, before has three and after five. Finding three or five is fine, and so is four
// with one of them missing, unless the missing one is in reported: what the program had already
// stored may not be lost again.
std::string changeerror(const WalkCase& c, const std::vector<Fields>& before,
                        const std::vector<Fields>& after, const std::vector<Fields>& reported,
                        const std::vector<Fields>& now) {
  bool ok = true;
  switch (c.change) {
    case Change::grow:
      ok = within(before, now) && within(now, after) && within(reported, now);
      break;
    case Change::shrink:
      // The mirror of grow: a record missing from reported was already gone from the disk, so it
      // may not come back.
      ok = within(after, now) && within(now, before) && within(now, reported);
      break;
    case Change::either:
      // A mixture fails. Appending 9 to the phone of Adams turns 2 into 29, and the records have
      // to show one or the other, neither both nor none.
      ok = same(now, before) || same(now, after);
      // Once the new state was on disk, the old one is no longer accepted.
      if (same(reported, after)) ok = ok && same(now, after);
      break;
    case Change::same:
      ok = same(now, before);
      break;
  }
  if (ok) return {};
  return "records " + showrecords(now) + "; before the command " + showrecords(before) +
         ", after it " + showrecords(after) + ", reported stored " + showrecords(reported);
}

}  // namespace

const std::vector<WalkCase>& walkcases() {
  static const std::vector<WalkCase> cases = buildcases();
  return cases;
}

const WalkCase& walkcase(const std::string& name) {
  for (const WalkCase& c : walkcases())
    if (name == c.name) return c;
  // A reference has no value for not found, so a misspelt name ends the test program instead of
  // passing unnoticed.
  std::fprintf(stderr, "no walk case %s\n", name.c_str());
  std::abort();
}

// Read in two ways: judgescreens() objects to an entry that the case does not list, and
// judgesilence() takes any entry as a report of failure. A new failure message of the program
// belongs here, or the first cannot object to it and the second calls the run silent. Entries are
// compared with a case's messages as whole strings.
const std::vector<std::string>& failuremessages() {
  static const std::vector<std::string> messages = {
      "Implementation limit: too many records",
      "Key collision! Record discarded",
      "Key collision! Changes discarded",
      "No records tagged -- limited view would be empty",
      "Could not open file",
      "Magic match failed",
      "Invalid database header",
      "Corrupt index",
      "File creation failed",
      "Unknown error",
      "Cannot create copy file",
      "Cannot create _DELETED database",
      "No records have been tagged for export",
      "File write error",
      "Error writing header",
      "No records have been tagged for reporting",
      "The specified device does not respond",
      "The output device does not respond anymore",
      "not a valid CSL file",
      "CSL header too long",
      "CSL file has too many fields",
      "Implementation limit: too many fields",
      "Cannot insert a new key field",
      "Cannot delete the key field",
      "Cannot insert: a record has no room for a new field",
      "No entries found in the hotlist",
      "The hotlist contains too many entries",
      "Bad field reference",
      "Rendering buffer overflow",
      "Page size out of range",
      "The database is read-only",
      "Index file did not match - database re-indexed",
      "The last record was incomplete",
      "The database is in use by another program",
      // Below the totals of a CSL run, after their counts.
      "characters changed",
      "lines not read",
  };
  return messages;
}

Baseline baseline(const WalkCase& c) {
  Baseline b;
  c.setup();
  b.start = folderfiles();
  b.run = walk(c.script, {}, c.title);
  // Taken when the command part began, not from start: the first part may have added records, as
  // in closing the database.
  b.before = b.run.atcommandrecords;
  // Has to precede reopen(), which opens the database again and could touch the files being kept.
  b.end = folderfiles();
  b.after = reopen(c.title);
  return b;
}

std::string judgescreens(const WalkCase& c, const WalkRun& run) {
  std::ostringstream out;
  if (run.stuck) out << "the program did not end; ";
  // The fatal I/O error screen ends the program with status 1, every other
  // end with 0.
  if (run.ended && run.status != (run.fatal ? 1 : 0)) out << "exit status " << run.status << "; ";
  if (run.fatal) {
    // Both have to fit: an allowed routine with an impossible code is as wrong as a routine the
    // case does not list.
    if (!contains(c.fatals, run.fatalroutine) || !validcode(run.fatalroutine, run.fatalcode))
      out << "fatal screen names " << run.fatalroutine << "(" << run.fatalcode << "); ";
    if (screencols == 80 && (run.fatalx != 33 || run.fataly != 16))
      out << "fatal code at column " << run.fatalx << " row " << run.fataly << "; ";
    if (run.fatalattr != alarmattr) out << "fatal code in attribute " << int(run.fatalattr) << "; ";
  }
  for (const std::string& m : failuremessages())
    if (run.shown(m) && !contains(c.messages, m)) out << "showed \"" << m << "\"; ";
  return out.str();
}

std::string judgedatabase(const WalkCase& c, const Baseline& b, const std::vector<Fields>& reported,
                          const FileSet& end, const Reopened& r, bool torn, const WalkRun* run) {
  std::string datafile = c.title + ".db";
  // A command that creates the database may have been stopped before one whole block was written;
  // a missing file counts as size 0. This has to come before the test of r.code, as there is
  // nothing yet that must open.
  if (c.newdatabase && file(end, datafile).size() < static_cast<size_t>(kBlockSize)) return {};
  std::ostringstream out;
  if (r.code < 0) return "the database does not open (" + std::to_string(r.code) + ")";
  if (r.askedkey) out << "opening it waited for a key; ";
  if (!r.broken.empty()) out << "open database: " << r.broken << "; ";
  if (!r.diskcheck.empty()) out << "data file: " << r.diskcheck << "; ";
  if (r.tornbytes != 0 && !torn) out << r.tornbytes << " bytes behind the last block; ";
  std::string twice = duplicates(r.records);
  if (!twice.empty()) out << twice;
  // Nothing was live before the database existed, so under grow any part of after will do that
  // includes the reported records.
  std::vector<Fields> before = c.newdatabase ? std::vector<Fields>{} : b.before;
  std::string change = changeerror(c, before, b.after.records, reported, r.records);
  if (!change.empty()) out << change << "; ";
  if (c.wholefile) {
    std::string now = file(end, datafile);
    // The old bytes are those from the moment the command began, as the first part may have
    // changed the file since b.start. A file partly copied over matches neither.
    if (now != file(b.run.atcommand, datafile) && now != file(b.end, datafile))
      out << "the data file is neither the old one nor the new one; ";
  }
  // run may be null here, and each check has to allow for it.
  if (c.extra) out << c.extra(end, b.end, run);
  return out.str();
}

std::string judgesilence(const WalkCase& c, const Baseline& b, const WalkRun& run,
                         const FileSet& end, const Reopened& r) {
  if (c.silentok || run.fatal) return {};
  // Excuses a failed read alone; a short read or a failed write still has to be reported.
  if (c.readendsearly && run.faultop == FileOp::read && run.faultkind == Fault::fail) return {};
  for (const std::string& m : failuremessages())
    if (run.shown(m)) return {};
  std::ostringstream out;
  if (run.tailused) out << "the dialogue went astray without a message; ";
  // Without a message the command must have taken full effect, so the looser bounds of
  // changeerror() do not apply: one record fewer than in the clean run is a complaint.
  if (!same(r.records, b.after.records))
    out << "no failure was shown, but the records are " << showrecords(r.records) << " instead of "
        << showrecords(b.after.records) << "; ";
  // has() tells a missing file from an empty one, which file() returns alike.
  for (const std::string& a : c.artifacts)
    if (has(end, a) != has(b.end, a) || file(end, a) != file(b.end, a))
      out << "no failure was shown, but " << a << " is not as the command writes it; ";
  return out.str();
}

}  // namespace kimo::testing
