// kimo set: the named fields of the records a selection takes changed; a
// changed key moves the record in the index as an edit does.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/records.h"
#include "db/database.h"
#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/update.h"
#include "terminal/charset.h"

namespace kimo {

namespace {

struct Change {
  int block;
  std::string before;   // the record's text (its fields and their line feeds)
  std::string after;
};

std::string textof(const char* block) {
  int at = 0;
  for (int f = 0; f < db.fieldcount && at < kBlockSize; ++at)
    if (block[at] == '\n') ++f;
  return std::string(block, static_cast<size_t>(at));
}

// Field f of a record text.
std::string fieldin(const std::string& text, int f) {
  size_t start = 0;
  for (int k = 0; k < f; ++k) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

std::string keyof(const std::string& text) { return tohost(fieldin(text, 0)); }

// The bytes of a key that a collision test compares: up to its last line
// feed within the key's length (the fieldcount-th), as an addition's test.
int comparedlength(const char* key) {
  int seen = 0;
  for (int i = 0; i < kKeyLength; ++i)
    if (key[i] == '\n' && ++seen == db.fieldcount) return i;
  return kKeyLength;
}

// The pairs of records that would collide once every change is made: a
// changed record against every other record as the database would then
// hold them, as an edited record is tested.
std::vector<std::string> collisions(const std::vector<Change>& changes) {
  struct Keyed {
    int block;
    char key[kKeyLength];
    std::string text;
  };
  std::vector<Keyed> all;
  int blocks = dbreadrecords();
  for (int p = 1; p <= db.reccount; ++p) {
    Keyed k;
    k.block = dbblockof(p);
    k.text = textof(dbimageblock(p, blocks));
    for (const Change& c : changes)
      if (c.block == k.block) k.text = c.after;
    std::string padded = k.text;
    padded.resize(kKeyLength, kFiller);
    dbmakekey(k.key, padded.c_str());
    all.push_back(std::move(k));
  }
  std::vector<std::string> found;
  for (const Change& c : changes) {
    const Keyed* mine = nullptr;
    for (const Keyed& k : all)
      if (k.block == c.block) mine = &k;
    int n = comparedlength(mine->key);
    for (const Keyed& other : all)
      if (other.block != c.block && std::memcmp(other.key, mine->key, static_cast<size_t>(n)) == 0)
      {
        std::string line = "\"";
        line += keyof(c.after);
        line += "\" would collide with \"";
        line += keyof(other.text);
        line += '"';
        found.push_back(std::move(line));
      }
  }
  return found;
}

// The record at block now (its position moves when a key changes).
int positionof(int block) {
  for (int p = 1; p <= db.reccount; ++p)
    if (dbblockof(p) == block) return p;
  return -1;
}

void listchange(const Change& c) {
  for (int f = 0; f < db.fieldcount; ++f) {
    std::string was = fieldin(c.before, f);
    std::string now = fieldin(c.after, f);
    if (was != now)
      std::printf("%s: %s: \"%s\" -> \"%s\"\n", keyof(c.before).c_str(), tohost(db.fieldnames[f]).c_str(),
                  tohost(was).c_str(), tohost(now).c_str());
  }
}

int run(const Invocation& call) {
  startbatch(call);
  if (!openchanging(call)) return kExitFailure;
  std::string datafile = shownfile(call, ".db");
  int status = 0;
  Selection selection;
  std::vector<Assignment> list;
  if (!chosenrecords(call, selection, &status) || !assignments(call, 0, list, &status)) {
    dbclose(IndexFailure::refused);
    return status;
  }
  if (list.empty()) {
    dbclose(IndexFailure::refused);
    return usageerror(call.command->name, "missing FIELD=VALUE");
  }
  int matched = 0;
  std::vector<Change> changes;
  forrecords(selection, Order{}, [&](int p, const char* block) {
    ++matched;
    Change c{dbblockof(p), textof(block), withassigned(block, list)};
    if (c.after != c.before) changes.push_back(std::move(c));
    return true;
  });
  if (matched == 0) {
    complain(datafile, "no record matches: nothing changed");
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  for (const Change& c : changes) {
    if (static_cast<int>(c.after.size()) <= kRecordTextMax) continue;
    complain(datafile, "the record \"" + keyof(c.before) + "\" would hold " +
                           std::to_string(c.after.size()) + " bytes, " +
                           std::to_string(kRecordTextMax) + " fit: nothing changed");
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  if (std::vector<std::string> clash = collisions(changes); !clash.empty()) {
    for (const std::string& line : clash) complain(datafile, line);
    complain(datafile, "key collision: nothing changed");
    dbclose(IndexFailure::refused);
    return kExitFailure;
  }
  if (call.has("dry-run")) {
    for (const Change& c : changes) listchange(c);
    complain(datafile, counted(static_cast<int>(changes.size()), "record", "records") +
                           " would change (nothing changed)");
    dbclose(IndexFailure::refused);
    return 0;
  }
  // Should a write fail, the blocks are put back as they were.
  DbMark mark = dbmark();
  std::vector<std::pair<int, std::string>> saved;
  auto undo = [&] {
    for (const auto& [block, bytes] : saved) dbwriteraw(static_cast<unsigned>(block), bytes.data());
    dbrollback(mark);
    dbclose(IndexFailure::refused);
  };
  batchundo = undo;
  for (const Change& c : changes) {
    int p = positionof(c.block);
    dbreadrec(p, recordbuffer);
    saved.emplace_back(c.block, std::string(recordbuffer, kBlockSize));
    char oldkey[kKeyLength];
    dbmakekey(oldkey, recordbuffer);
    recordblock(c.after, recordbuffer);
    dbwriterec(p, recordbuffer);
    bool moved = false;
    dbrekey(p, oldkey, &moved);
  }
  if (!makedurable(call)) {
    batchundo = nullptr;
    undo();
    return kExitFailure;
  }
  batchundo = nullptr;
  complain(datafile, counted(static_cast<int>(changes.size()), "record", "records") + " changed");
  saychanges(list);
  closechanged(call);
  return 0;
}

}  // namespace

extern const Command setcommand = {
    .name = "set",
    .operands = {{"FIELD=VALUE", ValueKind::word, true}},
    .options = {kMatchOption, kKeyOption, kAllOption, kFieldOption, kDryRunOption},
    .summary = "fields of the records that --match, --key or --all take changed",
    .run = run,
};

}  // namespace kimo
