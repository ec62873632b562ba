// The open database: one object, owned by the engine (db/). Every unit
// reads it through `db`; only the engine's operations change it (db/*.h:
// opening and closing, records, the index, tags and the limited view, the
// whole-file image), so that its invariants hold between any two calls:
// tagcount is the number of tagged positions, the index holds reccount
// entries in key order naming live blocks, fieldnames point into dbheader
// and fieldcount counts them. The start of a run puts it back by assigning
// a fresh object (resetdatabase).
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/layout.h"
#include "db/order.h"
#include "terminal/osfiles.h"

namespace kimo {

// Index entry (32 bytes), in memory and in the index file alike:
//   0   29  first 29 bytes of the record block, "A".."Z" lower-cased
//   29  1   zero
//   30  2   block number, least significant byte first
struct NdxEntry {
  char key[kKeyLength];
  char zero;
  uint8_t block[2];
  int blocknumber() const { return block[0] | (block[1] << 8); }
  void setblock(int b) {
    block[0] = static_cast<uint8_t>(b & 0xFF);
    block[1] = static_cast<uint8_t>((b >> 8) & 0xFF);
  }
};
static_assert(sizeof(NdxEntry) == 32);

// The open database as it stood at a moment, to be put back to by
// dbrollback (db/undo.h): the data file's length and the header's counts
// and the index then.
struct DbMark {
  long size = -1;          // data file length, bytes
  int records = 0;         // reccount
  int blocks = 0;          // blockcount
  std::vector<NdxEntry> entries;
};

struct Database {
  Database() = default;
  // fieldnames point into the object's own dbheader, so an open database is
  // never copied; a fresh one (no names yet) is assigned to start again.
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database& operator=(Database&&) = default;

  // ---- the data file and its header ----------------------------------------
  int dbfile = -1;                   // data file handle, -1 when closed
  char dbtitle[257] = {};            // the title that was opened
  // The header block as read by the opening, the title line and each field
  // name turned into a zero-terminated string in place.
  char dbheader[kBlockSize + 1] = {};
  const char* headertitle() const { return dbheader + kHdrTitle; }
  int fieldcount = 0;
  int reccount = 0;                  // records in the current view
  int blockcount = 0;                // blocks in the data file, header included
  const char* fieldnames[kMaxFields + 2] = {};   // null-terminated, within dbheader
  // Opened for reading only (dbopenreading, or dbopen on a database that
  // cannot be written): commands that would change it refuse with kReadOnly.
  bool dbreading = false;
  // Set by dbopenreading: the number of a last block that was not whole (a
  // record being written elsewhere), left out; -1 when every block was whole.
  int dbpartialblock = -1;
  // What the last opening found that the user is to be told, in the order
  // it arose: the database opened read-only, an index file that did not
  // match, a torn last record kept aside.
  std::vector<std::string> opennotices;
  // Why the last opening was refused, when there is more to say than its
  // code's message: "the record count '0x9' is not a number". The screens
  // show the code's message alone; the command line adds this.
  std::string openproblem;

  // ---- the key index, tags and the limited view ------------------------------
  NdxEntry ndx[kMaxRecords] = {};
  // Byte p is the tag of the record at position p (0 untagged); byte 0
  // belongs to no record.
  uint8_t tags[kMaxRecords + 1] = {};
  int tagcount = 0;
  int savedcount = 0;      // the full view's record count while the limited view is on
  int viewsuspended = 0;   // the browser wants the limited view back
  // The order the current view is shown in (the browser's rows, the report
  // writer's and the export's passes): key order from every opening and
  // closing until dbsetorder changes it (db/vieworder.h). The index itself
  // always stays in key order.
  Order vieworder;

  // ---- the whole data file in memory -------------------------------------------
  // Blocks 0.. of the data file as it stands (every block write and count
  // rewrite of the engine goes there too) for passes over every block; one
  // block more than a database holds, for the bytes of a torn last block.
  // imageblocks: how many blocks of it hold the file, or -1 when it does not
  // (not read yet, or lent to a command that builds a copy in it). Another
  // program cannot change the file meanwhile: it is locked.
  // Made zeroed on first use: for a command of the command line from fresh
  // pages of the system, which a file can be mapped into (pagesmake), for
  // the full-screen program by calloc. While a command of the command
  // line has the database open for changes (dbmapreads), its first
  // imagemapped bytes may be the data file's own pages, mapped copy on
  // write by the whole-file read (filereadinto): the lock
  // keeps every other program from changing the file, the engine's own
  // writes reach those pages as they reach the file, and before the engine
  // cuts the file the pages become memory of the image's own (imageown);
  // closing gives the image back (imagerelease).
  struct FreeBytes {
    FreeBytes() noexcept : pages(false) {}
    explicit FreeBytes(bool made) noexcept : pages(made) {}
    bool pages;   // made by pagesmake (else by calloc)
    void operator()(char* p) const;
  };
  std::unique_ptr<char, FreeBytes> image;
  long imagemapped = 0;
  int imageblocks = -1;
  const char* imagebytes() const { return image.get(); }
  // A database opened for some of its records (dbopenkept) holds the kept
  // blocks one after the other from the image's start, in block order, and
  // the image does not stand for the file (imageblocks -1): keptslot gives
  // each block number its place there (-1: not kept), keptblocks the whole
  // blocks the file held. Empty and -1 for every other opening.
  std::vector<int> keptslot;
  int keptblocks = -1;

  // ---- the engine's own bookkeeping ----------------------------------------------
  struct Engine {
    bool dirty = false;            // blocks written since the last sync
    // A run of additions gathers the blocks it appends and writes them
    // together (db/dbfile.h: dbbeginrun).
    bool inrun = false;
    std::vector<char> pending;
    int pendingfirst = 0;          // block number of the first gathered block
    int pendingcount = 0;
    // The gathered blocks stand in the image at their own places (it holds
    // the file and every block the run added): they are written from there,
    // and pending is not filled.
    bool pendinginimage = false;
    // A new data file is made in a scratch folder and renamed out of it
    // before the command ends (the command line's import), which syncs the
    // folder it goes to: its name where it is made is not synced.
    bool scratchnames = false;
    // The open database's files are named with the stored bytes of its
    // title (its data file was found only under that name).
    bool storednames = false;
    // The header block as it stands on disk, when known.
    char diskheader[kBlockSize] = {};
    bool diskheaderknown = false;
    // Files the running command has made and not yet put in their place:
    // they go before the fatal screen shows.
    char workfiles[kMaxWorkFiles][kFileNameMax] = {};
    // The full view while the limited view is on: "_NDXCOPY" kept open, or
    // where that file cannot be made, the copy in memory.
    int ndxcopy = -1;
    NdxEntry savedndx[kMaxRecords] = {};
    uint8_t savedtags[kMaxRecords + 1] = {};
    // Whether the engine vouches that the index's entries are in the plain
    // order of their bytes (a line feed before every other byte) with none
    // of them holding fieldcount line feeds (orderedfields: the field count
    // it was vouched for). Then dbkeycmp is that order, and the place of a
    // new entry and the first entry of a beginning are found by halving;
    // otherwise (and whenever unsure: a state planted from outside the
    // engine) the entries are scanned from the first, as the rule says.
    bool ordered = false;
    int orderedfields = 0;
    bool savedordered = false;     // of the full view while the limited view is on
    // Every change of the index or of a block's bytes counts one (dbchanged):
    // the view's permutation is made again only after one, or after a new
    // order. viewmade: the count it was made at, -1 when it is to be made.
    long changes = 0;
    long viewmade = -1;
    std::vector<int> viewpositions;   // row r (from 1) shows position viewpositions[r - 1]
    std::vector<int> viewrows;        // position p stands on row viewrows[p]
    // What the file operation that failed last left (its errno, or that it
    // came up short): of the fatal I/O error, or of an index file that a
    // close could not write.
    FileCause cause;
    // While set (dbguard), a fatal I/O error first puts the database back
    // to this mark; rollingback while it does.
    bool guarded = false;
    bool rollingback = false;
    DbMark guard;
  } engine;
};

// The open database, for reading.
extern const Database& db;

// Closes what the open database holds open and puts every part of the
// engine back to its start-up state: the database, the record buffers and
// the handlers (no fatal handler, no rebuild progress, the sync before
// every key read).
void resetdatabase();

}  // namespace kimo
