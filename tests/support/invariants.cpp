/*
 * Judges a database from two sides: the bytes of its data file on disk, found by title, and the
 * state held in memory while it is open. Each check tests the basic rules first (sizes, counts)
 * and returns the text of the first one broken, so the later steps can index blocks without
 * testing the bounds again. An empty text means that every rule held. The record reader trusts the
 * field count in the header alone, so a caller that doubts the file should check it first.
 */
#include "support/invariants.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/tags.h"
#include "support/driver.h"

namespace kimo::testing {

namespace {

// Takes exactly n decimal digits, with no sign or blank, so a value is never negative: "012" gives
// 12. After a failure value holds 0 or the digits read so far.
bool digits(const std::string& s, size_t at, size_t n, int& value) {
  value = 0;
  if (s.size() < at + n) return false;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

// Line feeds before the status byte, or -1 when the block is not a record.
int fieldsof(const std::string& block) {
  int n = 0;
  // Searches backwards from just before the status byte, so the filling after the last line feed
  // is not looked at. A zero byte ahead of that line feed still disqualifies the block.
  size_t end = block.rfind('\n', kStatusOffset - 1);
  if (end == std::string::npos) return -1;
  for (size_t i = 0; i <= end; ++i) {
    if (block[i] == '\n') ++n;
    if (block[i] == 0) return -1;
  }
  return n;
}

std::string escaped(const char* key) {
  std::string out;
  for (int i = 0; i < kKeyLength; ++i) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    if (c == '\n') out += "\\n";
    else if (c < 32 || c > 126) out += "\\x" + std::to_string(c);
    else out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string checkdatafile(const std::string& title) {
  std::string bytes = readfile(title + ".db");
  // A missing or empty file has size 0 and passes here; the next test catches it.
  if (bytes.size() % kBlockSize != 0) return "data file size " + std::to_string(bytes.size());
  if (bytes.size() < static_cast<size_t>(kBlockSize)) return "data file without a header";
  if (bytes.compare(0, 5, kMagic) != 0) return "magic";
  int fields, records, blocks;
  // The counts stand side by side: "05012020" from offset 6 means 5 fields, 12 records and 20
  // blocks.
  if (!digits(bytes, 6, 2, fields) || fields < 1 || fields > kMaxFields) return "header field count";
  if (!digits(bytes, 8, 3, records) || records > kMaxRecords) return "header record count";
  if (!digits(bytes, 11, 3, blocks) || blocks < 1 || blocks > kMaxBlocks) return "header block count";
  if (static_cast<size_t>(blocks) * kBlockSize != bytes.size())
    return "header block count " + std::to_string(blocks) + " for " +
           std::to_string(bytes.size() / kBlockSize) + " blocks";
  // Block 0 is the header, so 20 blocks hold at most 19 records.
  if (records > blocks - 1) return "more records than blocks";
  for (size_t b = 1; b < bytes.size() / kBlockSize; ++b) {
    std::string block = bytes.substr(b * kBlockSize, kBlockSize);
    char status = block[kStatusOffset];
    if (status != kLiveMark && status != kDeletedMark) return "status byte of block " + std::to_string(b);
    if (block[kBlockSize - 1] != '\n') return "last byte of block " + std::to_string(b);
    // A deleted block needs only its status and last byte in order; its fields are not counted.
    if (status == kLiveMark && fieldsof(block) != fields)
      return "fields of block " + std::to_string(b);
  }
  return {};
}

std::vector<Fields> storedrecords(const std::string& title) {
  std::string bytes = readfile(title + ".db");
  int fields = 0;
  // A missing file fails here too and gives an empty list.
  if (!digits(bytes, 6, 2, fields)) return {};
  return liverecords(title + ".db", fields);
}

std::string checkopendatabase() {
  if (db.dbfile < 0) return {};
  struct stat st;
  if (fstat(db.dbfile, &st) != 0) return "data file handle";
  if (st.st_size % kBlockSize != 0) return "data file size " + std::to_string(st.st_size);
  if (db.blockcount < 1 || db.blockcount > kMaxBlocks) return "blockcount " + std::to_string(db.blockcount);
  if (st.st_size != static_cast<off_t>(db.blockcount) * kBlockSize)
    return "blockcount " + std::to_string(db.blockcount) + " for " + std::to_string(st.st_size) + " bytes";
  if (db.fieldcount < 1 || db.fieldcount > kMaxFields) return "fieldcount";
  if (db.reccount < 0 || db.reccount > kMaxRecords || db.reccount > db.blockcount - 1) return "reccount";
  bool seen[kMaxBlocks + 1] = {};
  for (int i = 0; i < db.reccount; ++i) {
    int b = db.ndx[i].blocknumber();
    // This range test must come before seen[b] is touched, as b comes from the index under test.
    if (b < 1 || b >= db.blockcount) return "index names block " + std::to_string(b) + " out of range";
    if (seen[b]) return "index names block " + std::to_string(b) + " twice";
    seen[b] = true;
    if (db.ndx[i].zero != 0) return "index entry without its zero byte";
    // Equal keys may stand next to each other; only a falling pair is an error.
    if (i > 0 && dbkeycmp(db.ndx[i - 1].key, db.ndx[i].key) > 0)
      return "entries out of key order: \"" + escaped(db.ndx[i - 1].key) + "\" before \"" +
             escaped(db.ndx[i].key) + "\"";
  }
  if (db.tagcount != counttags()) {
    return "tagcount " + std::to_string(db.tagcount) + " but " + std::to_string(counttags()) + " db.tags";
  }
  // With savedcount set the index may hold fewer entries than there are live blocks, so the
  // comparison is left out.
  if (db.savedcount == 0) {
    // The full view: one entry per live block.
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    // pread leaves the file position of the open handle where the program had it.
    if (pread(db.dbfile, bytes.data(), bytes.size(), 0) != st.st_size) return "reading the data file";
    int live = 0;
    for (int b = 1; b < db.blockcount; ++b)
      if (bytes[static_cast<size_t>(b) * kBlockSize + kStatusOffset] == kLiveMark) ++live;
    if (live != db.reccount)
      return "reccount " + std::to_string(db.reccount) + " but " + std::to_string(live) + " live blocks";
    // The entries are distinct and as many as the live blocks, so once each names a live one, none
    // is left out.
    for (int i = 0; i < db.reccount; ++i) {
      int b = db.ndx[i].blocknumber();
      if (bytes[static_cast<size_t>(b) * kBlockSize + kStatusOffset] != kLiveMark)
        return "index names deleted block " + std::to_string(b);
    }
  }
  return {};
}

}  // namespace kimo::testing
