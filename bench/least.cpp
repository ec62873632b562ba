// The least time of a row: the plain file transfers and syncs, timed in the
// row's fresh folder, and the CPU of the work on the records in memory.
#include "least.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "browser/select.h"
#include "dataset.h"
#include "db/dbstate_private.h"
#include "db/forrecords.h"
#include "db/keyindex.h"
#include "db/match.h"
#include "db/records.h"
#include "db/tags.h"
#include "maint/cslfile.h"
#include "report/template.h"
#include "rows.h"
#include "terminal/charset.h"
#include "timedbackend.h"

namespace bench {

namespace {

constexpr long kBlock = kimo::kBlockSize;
constexpr int kBlocks = kRecords + 1;
constexpr int kDeleted = 128;
constexpr int kHalf = kRecords / 2;

double since(const Clocks& t0) { return (Clocks::now().wallns - t0.wallns) / 1e6; }

// ---- the records in memory, as the data file holds them -------------------

// A record block: the values, each ended by a line feed, "-" filler up to
// and including the status byte (live), a line feed at the end.
void putblock(char* block, const Record& r) {
  size_t at = 0;
  for (const std::string& v : r) {
    std::memcpy(block + at, v.data(), v.size());
    at += v.size();
    block[at++] = '\n';
  }
  std::memset(block + at, kimo::kFiller, static_cast<size_t>(kimo::kStatusOffset + 1) - at);
  block[kBlock - 1] = '\n';
}

// The data file of the first count records in file order (the order of
// the import): block 0 stands for the header and holds filler only.
const std::vector<char>& image() {
  static const std::vector<char> bytes = [] {
    std::vector<char> b(static_cast<size_t>(kBlocks * kBlock), kimo::kFiller);
    for (int i = 0; i < kRecords; ++i)
      putblock(b.data() + static_cast<size_t>(i + 1) * kBlock, records()[static_cast<size_t>(i)]);
    return b;
  }();
  return bytes;
}

// The first blocks blocks of the image into the program's whole-file buffer.
void loadimage(int blocks) {
  std::memcpy(kimo::imagedata(), image().data(), static_cast<size_t>(blocks) * kBlock);
}

void freshstate(int fields) {
  kimo::reindexprogress = {};   // no rebuild box: nothing on the screen
  kimo::dbstate.fieldcount = fields;
  kimo::dbstate.reccount = 0;
  kimo::dbstate.blockcount = 1;
  std::memset(kimo::dbstate.tags, 0, sizeof kimo::dbstate.tags);
}

// The index of the first blocks blocks, built as a rebuild builds it (not timed).
void indexof(int blocks) {
  loadimage(blocks);
  kimo::dbstate.reccount = blocks - 1;
  kimo::dbindeximage(blocks);
}

const char* blockof(int entry) {
  return kimo::db.imagebytes() + static_cast<size_t>(kimo::db.ndx[entry].blocknumber()) * kBlock;
}

std::string expect(const char* what, long got, long want) {
  if (got == want) return "";
  return std::string(what) + " " + std::to_string(got) + ", expected " + std::to_string(want);
}

// ---- reading a CSL text into the index --------------------------------------

// The CSL lines of text into record blocks, each tested for a collision
// (dbfindkey, as the import and the merge test every line) and put in the
// index (dbinsndx) and behind the last block of dbimage. The parse is the
// benchmark's own loop over the bytes with the reader's decisions for
// these files (quotes on and off, a comma outside them ends a value, a
// line feed the line, eight values make a record); the reader itself
// (maint/cslfile.cpp) reads only through the file layer.
int readlines(std::string_view text, bool skipfirst) {
  using kimo::recordbuffer;
  int added = 0;
  int length = 0, values = 1;
  bool quoting = false, first = skipfirst;
  for (char c : text) {
    if (c == '"') {
      quoting = !quoting;
    } else if (c == ',' && !quoting) {
      recordbuffer[length++] = '\n';
      ++values;
    } else if (c == '\n') {
      bool record = !first && !quoting && values == kimo::db.fieldcount;
      first = false;
      if (record) {
        recordbuffer[length++] = '\n';
        std::memset(recordbuffer + length, kimo::kFiller,
                    static_cast<size_t>(kimo::kStatusOffset + 1 - length));
        recordbuffer[kBlock - 1] = '\n';
        if (kimo::dbfindkey(recordbuffer, kimo::KeyMatch::record) < 0) {
          int block = kimo::db.blockcount;
          kimo::dbinsndx(recordbuffer, block, kimo::db.reccount + 1);
          ++kimo::dbstate.reccount;
          ++kimo::dbstate.blockcount;
          std::memcpy(kimo::imagedata() + static_cast<size_t>(block) * kBlock, recordbuffer, kBlock);
          ++added;
        }
      }
      length = 0;
      values = 1;
      quoting = false;
    } else if (c != '\r' && length < kimo::kCslTextMax) {
      recordbuffer[length++] = c;
    }
  }
  return added;
}

}  // namespace

int LeastPlan::syncs() const {
  int n = foldersyncs;
  for (const OutFile& w : writes) n += w.synced ? 1 : 0;
  return n;
}

LeastTime measureleast(const LeastPlan& plan) {
  LeastTime t;
  auto fail = [&t](const std::string& why) {
    t.ok = false;
    if (t.problem.empty()) t.problem = why;
  };
  const std::vector<char>& bytes = image();
  long most = 0;
  for (long r : plan.reads) most = std::max(most, r);
  for (const OutFile& w : plan.writes) most = std::max(most, w.bytes);
  most = std::max(most, plan.replaced);
  // Any bytes will do; the data file's bytes, repeated when more are needed.
  std::vector<char> buffer(static_cast<size_t>(most));
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = bytes[i % bytes.size()];

  // Files made beforehand and put on disk with their names, so that the
  // timed syncs below carry only what the work itself changes: the files
  // to read (in the page cache then, as the row's own files are) and one
  // file per folder sync, whose removal is the change that sync makes
  // durable: empty, or for the first one the file a rename replaces, of
  // its size and on disk, so that its removal frees its blocks as the
  // replaced data file's last close does.
  for (int i = 0; i < plan.foldersyncs; ++i) {
    std::string name = "least-name-" + std::to_string(i);
    long size = i == 0 ? plan.replaced : 0;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      fail("cannot make " + name);
      continue;
    }
    if (size > 0 && (::write(fd, buffer.data(), static_cast<size_t>(size)) != size || ::fdatasync(fd) != 0))
      fail("cannot put " + name + " on disk");
    ::close(fd);
  }
  for (size_t i = 0; i < plan.reads.size(); ++i) {
    std::string name = "least-read-" + std::to_string(i);
    writetextfile(name, std::string(buffer.data(), static_cast<size_t>(plan.reads[i])));
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fdatasync(fd) != 0) fail("cannot put " + name + " on disk");
    if (fd >= 0) ::close(fd);
  }
  if (!plan.reads.empty() || plan.foldersyncs > 0) {
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) fail("folder sync failed");
    if (fd >= 0) ::close(fd);
  }
  // Reads: each file opened, read in one call and closed.
  for (size_t i = 0; i < plan.reads.size(); ++i) {
    std::string name = "least-read-" + std::to_string(i);
    Clocks t0 = Clocks::now();
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    long have = 0;
    while (fd >= 0 && have < plan.reads[i]) {
      ssize_t n = ::read(fd, buffer.data() + have, static_cast<size_t>(plan.reads[i] - have));
      if (n <= 0) break;
      have += n;
    }
    if (fd >= 0) ::close(fd);
    t.readms += since(t0);
    if (have != plan.reads[i]) fail("read of " + name + " came up short");
  }

  // The work in memory twice, the second run timed: warm caches, and no
  // first touches of fresh memory, for a floor.
  if (plan.cpu) {
    for (int run = 0; run < 2; ++run) {
      std::string problem = plan.cpu(&t.cpums);
      if (!problem.empty()) fail("in memory: " + problem);
    }
  }

  // Writes: new files (made before the clock starts: the export makes its
  // file before the key that is timed), written in one call and closed;
  // the sync of each (fdatasync, as the file layer syncs a file) timed
  // apart.
  for (size_t i = 0; i < plan.writes.size(); ++i) {
    std::string name = "least-write-" + std::to_string(i);
    long want = plan.writes[i].bytes;
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    Clocks t0 = Clocks::now();
    long done = 0;
    while (fd >= 0 && done < want) {
      ssize_t n = ::write(fd, buffer.data() + done, static_cast<size_t>(want - done));
      if (n <= 0) break;
      done += n;
    }
    t.writems += since(t0);
    if (done != want) fail("write of " + name + " came up short");
    if (fd >= 0 && plan.writes[i].synced) {
      Clocks t1 = Clocks::now();
      if (::fdatasync(fd) != 0) fail("fdatasync failed");
      t.syncms += since(t1);
    }
    Clocks t2 = Clocks::now();
    if (fd >= 0) ::close(fd);
    t.writems += since(t2);
  }

  // Folder syncs: a name removed (counted with the writes), then the
  // folder opened, fsynced and closed, as the file layer does it.
  for (int i = 0; i < plan.foldersyncs; ++i) {
    std::string name = "least-name-" + std::to_string(i);
    Clocks tr = Clocks::now();
    if (::unlink(name.c_str()) != 0) fail("cannot remove " + name);
    t.writems += since(tr);
    Clocks t0 = Clocks::now();
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) fail("folder sync failed");
    if (fd >= 0) ::close(fd);
    t.syncms += since(t0);
  }
  return t;
}

// ---- the CPU of each row's work --------------------------------------------

// Import: the CSL text's 512 lines into blocks and the index.
std::string importcpu(double* ms) {
  freshstate(kFields);
  std::string text = csl(0, kRecords, true);
  Clocks t0 = Clocks::now();
  int added = readlines(text, true);
  *ms = since(t0);
  return expect("records", added, kRecords);
}

// Merge: 256 lines into the index of the first 256 records.
std::string mergecpu(double* ms) {
  freshstate(kFields);
  indexof(kHalf + 1);
  std::string text = csl(kHalf, kRecords, false);
  Clocks t0 = Clocks::now();
  int added = readlines(text, false);
  *ms = since(t0);
  return expect("records", added, kRecords - kHalf);
}

// Select: every block matched where it stands (matchprepared, folding A to
// Z as it compares) against the criteria block that holds the pattern in the
// key field.
std::string selectcpu(double* ms) {
  freshstate(kFields);
  static char criteria[kimo::kBlockSize + 1];
  Record want(kFields);
  want[0] = kCriterion;
  putblock(criteria, want);
  const char* data = image().data();
  Clocks t0 = Clocks::now();
  int matches = 0;
  kimo::Criteria prepared = kimo::preparecriteria(criteria);
  for (int b = 1; b < kBlocks; ++b)
    if (kimo::matchprepared(data + static_cast<size_t>(b) * kBlock, prepared)) ++matches;
  *ms = since(t0);
  return expect("matches", matches, expectedmatches());
}

// Report: the 512 records in key order split (splitrecord), rendered
// through the template (render), their lines counted for the pages
// (countlines) and put in the host's encoding (tohost), as the report does.
std::string reportcpu(double* ms) {
  freshstate(kFields);
  indexof(kBlocks);
  static char block[kimo::kBlockSize + 1];
  std::string tp = templateblock();
  std::memcpy(block, tp.data(), kBlock);
  block[kBlock] = 0;
  kimo::templatetext(block);
  std::string out;
  out.reserve(expectedreport().size());   // the output gathered in memory, as the report's is
  Clocks t0 = Clocks::now();
  long lines = 0;
  for (int i = 0; i < kimo::db.reccount; ++i) {
    std::memcpy(kimo::recordbuffer, blockof(i), kBlock);
    static char none[1] = "";
    char* fields[kimo::kMaxFields];
    for (char*& f : fields) f = none;
    kimo::splitrecord(fields, kimo::recordbuffer);
    int length = kimo::render(block, fields, kimo::renderbuffer, kimo::kRenderBufferSize);
    lines += kimo::countlines(kimo::renderbuffer, length);
    out += kimo::tohost(std::string_view(kimo::renderbuffer, static_cast<size_t>(length)));
  }
  *ms = since(t0);
  if (lines != 3L * kRecords) return expect("lines", lines, 3L * kRecords);
  return out == expectedreport() ? "" : "the report text differs";
}

// Sort: the view's permutation by City made from the records in memory
// (orderpositions) and the one of key order, as the view makes them.
std::string sortcpu(double* ms) {
  freshstate(kFields);
  indexof(kBlocks);
  kimo::dbstate.imageblocks = kBlocks;   // the image holds the data file, as after an opening
  Clocks t0 = Clocks::now();
  std::vector<int> bycity = kimo::orderpositions(kimo::Order{.field = 4});
  std::vector<int> back = kimo::orderpositions(kimo::Order{});
  *ms = since(t0);
  std::vector<std::string> names;
  for (int p : bycity) {
    std::string_view block(blockof(p - 1), kBlock);
    names.emplace_back(block.substr(0, block.find('\n')));
  }
  if (names != expectedcitynames()) return "the order by City differs";
  for (int i = 0; i < kRecords; ++i)
    if (back[static_cast<size_t>(i)] != i + 1) return "key order is not the index's";
  return "";
}

// Export: the 512 records in key order as CSL lines (cslrecordline).
std::string exportcpu(double* ms) {
  freshstate(kFields);
  indexof(kBlocks);
  std::string out;
  out.reserve(expectedexport().size());   // the lines gathered in memory, as the export's are
  Clocks t0 = Clocks::now();
  for (int i = 0; i < kimo::db.reccount; ++i) {
    std::memcpy(kimo::recordbuffer, blockof(i), kBlock);
    out += kimo::cslrecordline();
  }
  *ms = since(t0);
  return out == expectedexport() ? "" : "the export text differs";
}

// Delete + pack: every fourth record in key order marked deleted, then
// the live blocks copied together and the deleted ones aside, and the
// index of the copy built (dbindeximage) as the reopening does.
std::string packcpu(double* ms) {
  freshstate(kFields);
  indexof(kBlocks);
  static std::vector<char> source;
  source = image();
  static std::vector<char> salvage(static_cast<size_t>(kDeleted * kBlock));
  int marked[kDeleted];
  for (int k = 0; k < kDeleted; ++k) marked[k] = kimo::db.ndx[4 * k].blocknumber();
  Clocks t0 = Clocks::now();
  for (int b : marked)
    source[static_cast<size_t>(b) * kBlock + kimo::kStatusOffset] = kimo::kDeletedMark;
  int kept = 0, aside = 0;
  for (int b = 0; b < kBlocks; ++b) {
    const char* text = source.data() + static_cast<size_t>(b) * kBlock;
    if (b == 0 || text[kimo::kStatusOffset] == kimo::kLiveMark)
      std::memcpy(kimo::imagedata() + static_cast<size_t>(kept++) * kBlock, text, kBlock);
    else
      std::memcpy(salvage.data() + static_cast<size_t>(aside++) * kBlock, text, kBlock);
  }
  kimo::dbindeximage(kept);
  *ms = since(t0);
  std::string p = expect("records", kimo::db.reccount, kRecords - kDeleted);
  return p.empty() ? expect("salvaged", aside, kDeleted) : p;
}

// Insert field: the room check of every block (fieldoffset), an empty
// field appended to each (insertfield), the index of the copy built.
std::string insertcpu(double* ms) {
  freshstate(kFields);
  loadimage(kBlocks);
  Clocks t0 = Clocks::now();
  bool room = true;
  for (int b = 1; b < kBlocks; ++b)
    room = room && kimo::fieldoffset(kimo::db.imagebytes() + static_cast<size_t>(b) * kBlock, kFields) <
                       kimo::kStatusOffset;
  for (int b = 1; b < kBlocks; ++b)
    kimo::insertfield(kimo::imagedata() + static_cast<size_t>(b) * kBlock, kFields, "");
  kimo::dbstate.fieldcount = kFields + 1;
  kimo::dbstate.reccount = kRecords;
  kimo::dbindeximage(kBlocks);
  *ms = since(t0);
  if (!room) return "no room for the field";
  return expect("records", kimo::db.reccount, kRecords);
}

// Open, index rebuild: the index built from the blocks in memory.
std::string rebuildcpu(double* ms) {
  freshstate(kFields);
  loadimage(kBlocks);
  kimo::dbstate.reccount = kRecords;
  Clocks t0 = Clocks::now();
  kimo::dbindeximage(kBlocks);
  *ms = since(t0);
  return expect("records", kimo::db.reccount, kRecords);
}

// Open with index file: the entries read from the file checked against
// the blocks in memory as the opening checks them (the live blocks
// counted; each entry's block live, named once, its key compared with the
// block's first bytes by dbiskeyof), then the entries' order tested (dbkeycmp of
// neighbours) as the loading does before it would sort them. The check
// itself is the engine's own (db/keyindex.cpp); this is its loop.
std::string indexcheckcpu(double* ms) {
  freshstate(kFields);
  indexof(kBlocks);
  Clocks t0 = Clocks::now();
  bool match = true;
  int live = 0;
  for (int b = 1; b < kBlocks; ++b)
    if (kimo::db.imagebytes()[static_cast<size_t>(b) * kBlock + kimo::kStatusOffset] == kimo::kLiveMark)
      ++live;
  bool seen[kBlocks] = {};
  match = live == kimo::db.reccount;
  for (int i = 0; match && i < kimo::db.reccount; ++i) {
    int b = kimo::db.ndx[i].blocknumber();
    if (b < 1 || b >= kBlocks || seen[b]) {
      match = false;
      break;
    }
    seen[b] = true;
    const char* text = kimo::db.imagebytes() + static_cast<size_t>(b) * kBlock;
    match = text[kimo::kStatusOffset] == kimo::kLiveMark && kimo::dbiskeyof(kimo::db.ndx[i].key, text) &&
            kimo::db.ndx[i].zero == 0;
  }
  int ordered = 1;
  while (ordered < kimo::db.reccount &&
         kimo::dbkeycmp(kimo::db.ndx[ordered - 1].key, kimo::db.ndx[ordered].key) <= 0)
    ++ordered;
  *ms = since(t0);
  if (!match) return "the entries do not match the blocks";
  return expect("entries in order", ordered, kRecords);
}

}  // namespace bench
