// Database files: the data file (title + ".db") with its header block, raw
// block input and output, and the fatal I/O error (dbfatal, which hands it
// to the screen the shell installs). The state of the open database is
// db/database.h's; its layout constants are db/layout.h's.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "db/database.h"
#include "db/layout.h"
#include "db/refusal.h"
#include "terminal/osfiles.h"

namespace kimo {

// Open and create results.
constexpr int kErrOpen = -1;       // "Could not open file"
constexpr int kErrMagic = -2;      // "Magic match failed"
constexpr int kErrHeader = -3;     // "Invalid database header"
constexpr int kErrIndex = -4;      // "Corrupt index"
constexpr int kErrCreate = -5;     // "File creation failed"
// Another program has the database open for changes (its data file is
// locked); nothing was opened or changed.
constexpr int kErrInUse = -6;
constexpr const char* kInUse = "The database is in use by another program";
// The message of an open or create result (0 and codes outside -6..-1:
// "Unknown error").
const char* openmessage(int code);
// The refusal of an open or create result below zero, as the screens show
// it and the command line prints it.
Refusal openrefusal(int code);

// The number that width decimal digits at at give (the header's counts,
// which the opening has checked to be digits).
int dbdigits(const char* at, int width);
// Raw header bytes as a message shows them, in quotes: ASCII as it is,
// other bytes as \xNN ("'0x9'", "'1\x00'").
std::string dbquoted(const char* at, int width);

// Forms "title + ext" in out from at most kTitleMax characters of the title
// and an extension of at most kFileExtMax characters. Titles are code page
// 437 bytes; the name is the title in the host's encoding (terminal/
// charset.h: "M\x81ller" is "Müller" in a UTF-8 locale, the bytes as they
// are in the C locale), except when only the name of the stored bytes
// exists (a file made before names followed the locale): then that one.
// A host form that would not fit out, or that holds a "/" the title does
// not have (a transliteration such as "1/2"), gives the stored bytes.
void dbfilename(char (&out)[kFileNameMax], const char* title, const char* ext);
// The name of one of the open database's own files (data file, index,
// index scratch, copy file): dbtitle plus ext, in the form its data file
// had when dbcreate or dbopen last named it, so that an old data file of
// the stored bytes keeps its index and copy files beside it under the same
// form. Stays valid after dbclose (the index is written then).
void dbownfile(char (&out)[kFileNameMax], const char* ext);
// False when the part of the title that forms its file names holds a "/",
// which would name a file outside the current folder.
bool titleinfolder(const char* title);

int dbinitfile(int handle);
// For a command that builds its new database in a scratch folder and
// renames the files out of it before it ends, syncing the folder they go to
// (the command line's import): dbinitfile does not sync the scratch folder
// for the new data file's name, which no power cut can make matter (a
// scratch folder that a power cut leaves is removed by the next import).
// Off again with resetdatabase.
void dbbuildinscratch(bool on);
// Creates the data file of a new database and writes its header: title (its
// first kTitleMax characters form the file name and the header's title
// line) and names, a block of count LF-ended field names, the key field's
// first (a field-name form's block: names, "-" filler). Names that do not
// fit the header block beside the title are all cut to the one greatest
// length that makes them fit, so every field is kept and the file opens.
// Afterwards dbtitle holds the title, fieldcount the count and recordbuffer
// the names; the database is not open (dbopen opens it). An existing data
// file of the name is emptied only under its lock. 0, kErrInUse when
// another program has that database open, or kErrCreate when the title
// names another folder or the file cannot be created.
int dbcreate(const char* title, const char* names, int count);
// Opens the database of the title for changes, taking the lock on its data
// file: the handle, or -1 to -3, or kErrInUse when another program has it
// open for changes (an index file that does not match is put aside, not
// refused, so kErrIndex does not arise). A data file or folder that cannot
// be written opens as dbopenreading opens it, with the notice kReadOnly.
int dbopen(const char* title);
// As dbopen, on the copy that a pack has just put in the data file's place
// (open and locked as dbfile already): the index comes from the first
// blocks blocks of the image, which hold the copy, and the rebuild box shows
// their counts. The handle, or the open error.
int dbopencopy(const char* title, int blocks);
// Opens the database of the title for reading only, as other programs may
// be changing it: nothing is ever written, cut, removed or renamed (not the
// data file, not the index file, which is not read). The header is checked
// as dbopen checks it; the index is built in memory from the live blocks
// that are whole (dbreadblocks). dbclose then only closes the file. No lock
// is taken. The handle, or -1 to -3.
int dbopenreading(const char* title);
// As dbopenreading, but the blocks are not read: the header checked, the
// index empty (reccount 0). For a command that reads the files on its own
// (the check, db/dbcheck.h).
int dbopenheader(const char* title);
// As dbopenreading, for a pass over some of the records: the database then
// holds only the live records that keep takes (asked of each once, in block
// order, with its block as the file holds it), in the order dbopenreading
// gives them, reccount their number. The data file is read through once in
// pieces (dbreadpieces), and only the kept blocks are held in memory, one
// after the other (Database::keptslot): a few pages where the whole file
// would fault in a fresh page for every four blocks. The handle, or -1 to -3.
int dbopenkept(const char* title, const std::function<bool(const char* block)>& keep);
// A symbolic link of another user's (not the user's, not root's) at the
// data file's name is not followed: it could lead every write, rename and
// cut anywhere. The opening is refused (kErrOpen; dbcreate: kErrCreate)
// with this as db.openproblem.
constexpr const char* kForeignLink = "a symbolic link that belongs to another user, not followed";
// A database opened for reading only (db.dbreading) refuses every change
// with this.
constexpr const char* kReadOnly = "The database is read-only";

// A data file of more than kMaxBlocks whole blocks (joined by hand, or
// grown by another program) opens for reading only, with this notice
// before kReadOnly: nothing may cut the blocks that are not shown.
std::string beyondlimit(long blocks);

// Something the opening found that the user is to be told (db.opennotices:
// the full-screen program shows each in an error box before the browser; a
// batch command prints them).
void dbnotice(const std::string& text);

// The whole-file image (db.image) lent to a command that builds a copy of
// the data file in it (packing, structure editing): from here on it no
// longer stands for the file (db.imageblocks is -1), until the copy has
// taken the data file's place and dbtakeimage says so. The bytes of the
// image (one block more than a database holds), to change freely.
char* dbborrowimage();
// For the command line, whose commands open a database once and end: a
// data file locked for changes is read whole by mapping its pages into the
// image instead of copying it (db/database.h, imagemapped). Off in the
// full-screen program, whose image pages serve every opening.
void dbmapreads(bool on);
bool dbmappingreads();
// The data file is now what the first blocks blocks of the image hold (a
// copy made there has just been put in its place).
void dbtakeimage(int blocks);

// The copy file that has just taken the data file's name (locked, synced)
// is the open data file now: the old one is closed, and with it goes its
// lock, only after the new one holds the name.
void dbswapfile(int handle);
// A field inserted or removed: the data file is a copy whose first blocks
// blocks the image holds (dbtakeimage), its header with count fields. The
// header, the field names and count are taken from there, the index is
// built anew from the blocks (keys are the records' first bytes, which the
// change has moved; tags stay with their records), and the counts written.
// field: the number (0 the first) of the field inserted (count is one more
// than before) or removed (one less); the view's order follows its field,
// and goes back to key order when its field is removed.
void dbtakestructure(int count, int blocks, int field);
// A field renamed: the header block (a record block's layout, the counts
// unchanged) is written as block 0 and taken as the open database's.
void dbrenameheader(const char* block);

// Reads the data file into the image from block 0 in one read, continued
// when it gives less than asked before the file's known end.
// Returns the number of whole blocks read (at most kMaxBlocks); *tail gets
// the bytes behind them (a torn last block). A read that fails, or a file
// that ends before its known size, ends the program with "dbreadraw" and
// the first block not read whole.
// routine and code (when code is -1, the block number) are what the fatal
// screen then names.
// size: the file's size when the caller has just asked for it.
constexpr long kSizeUnasked = -2;
int dbreadfile(int* tail, const char* routine = "dbreadraw", int code = -1,
               long size = kSizeUnasked);
// Reads the data file as dbreadfile does, with its limits, its tail and its
// failures, but in pieces of kPieceBytes into one buffer that each piece
// reuses, and hands each whole block to each (its number from 0, its bytes,
// valid during the call) instead of keeping the file in the image, which it
// leaves alone. Returns the number of whole blocks.
constexpr long kPieceBytes = 64L * 1024;
int dbreadpieces(int* tail, const std::function<void(int block, const char* bytes)>& each);

// Files a command has made and not yet put in their place: dbfatal removes
// them before it shows the fatal screen. At most four at a time.
void dbworkfile(const char* name);
void dbworkdone(const char* name);
// Makes one of the open database's own files beside its data file (the
// index scratch, a torn tail, the salvage file, _NDXCOPY, a repair's copy
// of the original): kOpenFresh (or kOpenExclusive, which never replaces
// anything) for its owner alone first, then given the data file's owner,
// group and permission bits (the 0666 ones) where the process may, never
// more open than the data file (filetakeattributes). The handle, or -1.
int dbsidefile(const char* name, int mode = kOpenFresh);

// What dbclose does when the index file cannot be written: end on the
// fatal I/O error (the full-screen program, where a failing write is
// fatal), or leave no index file and return kErrCreate, which the next
// opening rebuilds from the blocks (a batch command, whose records are
// durable already when it closes).
enum class IndexFailure { fatal, refused };
// Closes the database of an opening for changes: the counts written, the
// data synced, the index file written and renamed into place, and only
// then the data file closed, which gives up its lock; so no other program
// can open the database between the last change and its index. 0, or
// kErrCreate when the index file could not be made or put in place (or,
// refused, written; dbreason says why).
int dbclose(IndexFailure failure = IndexFailure::fatal);
// Rewrites bytes 6..13 of the header on disk from fieldcount, reccount and
// blockcount (one write of those 8 bytes; counts that changed are synced
// with the next dbsync, before the next key read). recordbuffer is left
// holding the header block.
void dbflushhdr();
int dbreadraw(unsigned block, char* buffer, int strict);
// Blocks read through dbreadraw since the start (from the file or from
// the image), for tests and benchmarks.
extern long dbblockreads;
int dbwriteraw(unsigned block, const char* buffer);
// A file operation on the open database (or a file that must not be left
// half done) failed: the program ends. The installed fatalhandler shows it
// and ends the program itself; without one (or should it return) the
// routine and code go to standard error as "kimo: ROUTINE(CODE): REASON"
// and the program ends with status 1. Either way the data file is left as
// it is (or as the guard's mark had it, db/undo.h), without its index
// file, which the next opening rebuilds. cause is what the failing file
// operation left (taken where dbfatal is called, before anything else
// touches errno); dbreason gives its text to the handler.
[[noreturn]] void dbfatal(const char* routine, int code, FileCause cause = filecause());
// Why the last failure the engine met (the fatal I/O error, or an index
// file a close could not write) happened: "No space left on device", or
// "short read" / "short write" for one that came up short without an error.
std::string dbreason();
// Installed by the program's shell; must not return (it throws ProgramExit).
extern void (*fatalhandler)(const char* routine, int code);

// A run of additions (a merge, an import): from dbbeginrun the blocks that
// dbaddrec appends are gathered and written together, and the header's
// counts once after them, at dbendrun (which dbsync calls, so at the latest
// before the next key read) or before anything else reads or writes the
// data file. Outside a run every block is written at once.
void dbbeginrun();
void dbendrun();
bool dbinrun();
// dbwriteraw for a block appended at the end of the file: gathered in a
// run, written at once otherwise.
int dbappendraw(unsigned block, const char* buffer);

// Durability: blocks written since the last sync reach the disk. Runs
// before every key read, so a stored record is on disk when the next key is
// read, with one sync per user action.
void dbsync();
// As dbsync, for a command that must know: the run ended, the counts
// written, the data file synced. False when the sync failed (dbreason says
// why; the blocks stay written).
bool dbdurable();


}  // namespace kimo
