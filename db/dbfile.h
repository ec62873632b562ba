// Database files: the data file (title + ".db") with its header block, raw
// block input and output, and the fatal I/O error (dbfatal, which hands it
// to the screen the shell installs). Owns the state of the one open
// database; other units read it and change it only through the engine's
// operations.
//
// Data file: blocks of kBlockSize bytes; block 0 is the header, blocks 1..
// hold one record each (db/records.h). Header block:
//
//   offset  width  content
//   0       5      magic "KIM00"
//   5       1      LF (not examined when opening)
//   6       2      field count "01".."16"
//   8       3      record count "000".."512"
//   11      3      block count "001".."513", header included
//   14      1      LF
//   15      L      title, LF
//   16+L    ...    field names, each ended by LF
//   ...     ...    "-" up to and including offset 1022
//   1023    1      LF
#pragma once
#include <cstdint>

namespace kimo {

constexpr int kBlockSize = 1024;
constexpr int kStatusOffset = 1022;
constexpr char kLiveMark = '-';
constexpr char kDeletedMark = 'D';
constexpr char kFiller = '-';
constexpr int kMaxRecords = 512;
constexpr int kMaxBlocks = 513;
constexpr int kMaxFields = 16;
constexpr int kTitleMax = 30;          // characters of a title that form its file names
constexpr int kFileExtMax = 8;   // the longest extension a name is formed with (".db-torn")
// Room for a file name formed from a title: kTitleMax characters in the
// host's encoding (at most 4 bytes each in any codeset a locale uses), the
// extension and the terminator.
constexpr int kFileNameMax = kTitleMax * 4 + kFileExtMax + 1;
constexpr const char kMagic[] = "KIM00";
constexpr int kHdrFieldCount = 6;
constexpr int kHdrRecordCount = 8;
constexpr int kHdrBlockCount = 11;
constexpr int kHdrTitle = 15;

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

extern int dbfile;                 // data file handle, -1 when closed
extern char dbtitle[257];          // the title that was opened
extern char dbheader[kBlockSize + 1];
extern char* headertitle;          // title line within dbheader
// The number that width decimal digits at at give (the header's counts,
// which the opening has checked to be digits).
int dbdigits(const char* at, int width);
extern int fieldcount;
extern int reccount;               // records in the current view
extern int blockcount;             // blocks in the data file, header included
extern const char* fieldnames[kMaxFields + 2];   // null-terminated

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
// blocks blocks of dbimage, which hold the copy, and the rebuild box shows
// their counts. The handle, or the open error.
int dbopencopy(const char* title, int blocks);
// Opens the database of the title for reading only, as other programs may
// be changing it: nothing is ever written, cut, removed or renamed (not the
// data file, not the index file, which is not read). The header is checked
// as dbopen checks it; the index is built in memory from the live blocks
// that are whole (dbreadblocks). dbclose then only closes the file. No lock
// is taken. The handle, or -1 to -3.
int dbopenreading(const char* title);
// The open database was opened for reading only (dbopenreading, or dbopen
// on a database that cannot be written): commands that would change it
// refuse with kReadOnly.
extern bool dbreading;
constexpr const char* kReadOnly = "The database is read-only";

// What the last opening found that the user is to be told, in the order it
// arose (the full-screen program shows each in an error box before the
// browser; a batch command prints them): the database opened read-only,
// an index file that did not match, a torn last record kept aside.
constexpr int kMaxNotices = 3;
extern const char* opennotices[kMaxNotices];
extern int opennoticecount;
void dbnotice(const char* text);

// The whole data file in memory for passes over every block (a rebuild,
// the index check): dbreadfile fills it. One block more than a database
// holds, for the bytes of a torn last block.
extern char dbimage[kMaxBlocks * kBlockSize + kBlockSize];
// How many blocks of dbimage hold the data file as it stands (every block
// write and count rewrite of the engine goes there too), or -1 when it does
// not (not read yet, or a command has made other use of it). Another
// program cannot change the file meanwhile: it is locked.
extern int dbimageblocks;
// The data file is now what the first blocks blocks of dbimage hold (a copy
// made there has just been put in its place).
void dbtakeimage(int blocks);

// Reads the data file into dbimage from block 0 in one read, continued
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

// Files a command has made and not yet put in their place: dbfatal removes
// them before it shows the fatal screen. At most four at a time.
void dbworkfile(const char* name);
void dbworkdone(const char* name);
// Set by dbopenreading: the number of a last block that was not whole (a
// record being written elsewhere), left out; -1 when every block was whole.
extern int dbpartialblock;
int dbclose();
// Rewrites bytes 6..13 of the header on disk from fieldcount, reccount and
// blockcount (one write of those 8 bytes; counts that changed are synced
// with the next dbsync, before the next key read). recordbuffer is left
// holding the header block.
void dbflushhdr();
int dbreadraw(unsigned block, char* buffer, int strict);
// Blocks read through dbreadraw since the start (from the file or from
// dbimage), for tests and benchmarks.
extern long dbblockreads;
int dbwriteraw(unsigned block, const char* buffer);
// A file operation on the open database (or a file that must not be left
// half done) failed: the program ends. The installed fatalhandler shows it
// and ends the program itself; without one (or should it return) the
// routine and code go to standard error as "kimo: ROUTINE(CODE)" and the
// program ends with status 1. Either way the data file is left as it is,
// without its index file, which the next opening rebuilds.
[[noreturn]] void dbfatal(const char* routine, int code);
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

void resetdbfile();

}  // namespace kimo
