// The key index: the records of the open database in key order, in memory
// while the database is open, in the index file (title + ".x") while it is
// closed. Changed only by the engine (insert, delete, limited view, load).
//
// The entries (db.ndx) are laid out in db/database.h.
//
// Invariants while a database is open (checked by ndxcheck, which the tests
// call): entries 0..reccount-1 are in key order (dbkeycmp never positive
// between neighbours); their block numbers lie in 1..blockcount-1 and are
// distinct.
#pragma once
#include <cstdint>
#include <functional>

#include "db/database.h"
#include "db/dbfile.h"

namespace kimo {

int lowerkey(char* s);
// The key of a record text: its first kKeyLength bytes with A to Z
// lower-cased (all of them, also behind a stray zero byte), not terminated.
void dbmakekey(char* key, const char* text);
// Whether key (kKeyLength bytes) is dbmakekey of text.
bool dbiskeyof(const char* key, const char* text);
// Negative, zero or positive as first sorts before, with or after second:
// bytes compared as unsigned values, a line feed before every other byte,
// the comparison ending where either key has its fieldcount-th line feed.
int dbkeycmp(const char* first, const char* second);
int dbinsndx(const char* text, int block, int entries);
// What the engine knows of the entries' order (Database::Engine::ordered):
// an empty index is in the plain order; entries in key order (loaded,
// checked, sorted) are in it when none is a short key; entries put back
// from elsewhere are not vouched for.
void dbvouchempty();
void dbvouchloaded();
void dbforgetorder();
// How dbfindkey compares: the key field alone (quick locate), or the record
// text up to its last line feed (the collision test of an addition).
enum class KeyMatch { keyfield, record };
// The index of the first entry that begins with the key of text, compared
// as mode says (at most kKeyLength bytes, A to Z folded), or -1.
int dbfindkey(const char* text, KeyMatch mode);
// Loads the index file, or rebuilds the index from the blocks when there
// is none, and also, whatever index file there is, when the data file is
// longer than its header counts (an abnormal end); a header that counts no
// records has no index file to load. An index file that does not match the
// blocks is renamed to title + ".x-bad" and the index is built from the
// blocks, with the notice kIndexMismatch. Returns 0.
int dbloadndx();
constexpr const char* kIndexMismatch = "Index file did not match - database re-indexed";
// Writes the index file (through title + ".x$", renamed into place) of an
// opening for changes with records; its failures as dbclose's failure says.
int dbflushndx(IndexFailure failure = IndexFailure::fatal);
// Rebuilds the index from the data file as dbloadndx does when the index
// file is missing, each record keeping its tag (found again by its block
// number). For changes that rewrite the records in their own blocks. With
// blocks >= 0 the data file is not read again: the first blocks blocks of
// dbimage hold it (a copy just made from it).
void dbreindex(int blocks = -1);
// The index built from the first whole blocks of dbimage, as a rebuild
// builds it (with its progress); blockcount becomes whole, reccount the
// number of live blocks.
void dbindeximage(int whole);
// Builds the index of a database opened for reading (dbopenreading) from
// its live blocks in memory, as a rebuild does, but writes nothing.
void dbreadblocks();
// The same for an opening of some of the records (dbopenkept): the data
// file read in pieces, the index of every live block built as dbreadblocks
// builds it, and then only the entries of the blocks keep takes left in it,
// in their order, with the blocks kept in the image (Database::keptslot).
void dbreadkept(const std::function<bool(const char* block)>& keep);

// The progress of a rebuild, for whoever shows it (the shell installs a
// box; without handlers a rebuild shows nothing): start with the record
// count the header gives, then block with the number of every block read.
struct ReindexProgress {
  void (*start)(int records) = nullptr;
  void (*block)(int number) = nullptr;
};
extern ReindexProgress reindexprogress;

// Null when the invariants hold, else a description of the first breach.
const char* ndxcheck();

}  // namespace kimo
