// Packing: the data file rewritten without its deleted blocks, which go to
// the salvage file. Also the copy file that packing and structure editing
// build and put in the place of the data file. Keeps no state of its own;
// the open database is closed and opened again through the engine.
//
// Copy file, title + ".db$": the new data file, written whole and synced
// before it is renamed over title + ".db" in one step, so that a crash at
// any moment leaves the old or the new data file whole. Both names take the
// form of the open database's data file (dbownfile); when the data file is
// a symbolic link, the copy is the linked file's name + "$".
//
// Salvage file "_DELETED" (no header, not a database): the blocks of the
// last pack that were not live (deleted, or with a status byte that is
// neither "-" nor "D"), 1024 bytes each, unchanged and in file order. A
// pack that finds no such block removes it.
#pragma once
#include <climits>
#include <functional>

#include "db/refusal.h"

namespace kimo {

constexpr const char* kSalvageFile = "_DELETED";

// Needs an open database; afterwards it is open again under the same title
// with its index built from the packed blocks and no tags.
void packdb();

// The pack below its screens: the copy and the salvage file made, every
// block read once and copied to one or the other, both synced, the copy
// renamed over the data file, the database open again on it. hooks: the
// record count before the blocks are read, then each block's number.
enum class PackRefusal { copyfile = 1, salvagefile };
struct PackHooks {
  std::function<void(int records)> start;
  std::function<void(int block)> block;
};
struct PackResult {
  Refusal refusal;     // the copy or the salvage file cannot be made: nothing changed
  int salvaged = 0;    // the blocks that went to the salvage file
};
PackResult packflow(const PackHooks& hooks = {});

// The copy file of the open database, as packing and structure editing
// make it: beside the data file (beside the file a symbolic link at the
// data file's name leads to, when the link is the user's or root's), made
// fresh (a file or link planted at the name is removed, never written
// through), and locked before anything is written, so that it is locked
// when it takes the data file's name. It gets the data file's permission
// bits (0777) and, where the process may, its owner and group; where it
// may not, the bits that would give the file to others are cleared.
struct CopyFile {
  int handle = -1;
  char name[PATH_MAX + 2] = {};   // the copy: the target and "$"
  char target[PATH_MAX] = {};   // the file it is renamed over
};
// The header's counts flushed and the data file read whole into dbimage,
// to make the copy from: the whole blocks read. A file that ends in a torn
// block ends the program with dbfatal(routine, code).
int readwholefile(const char* routine, int code);
// False when the copy cannot be made; nothing is left then.
bool createcopyfile(CopyFile& copy);
// Closes and removes the copy (a command that gives up).
void dropcopyfile(CopyFile& copy);
// Brings the copy to the disk; a failing sync ends the program with
// dbfatal(routine, code), the old data file whole.
void synccopyfile(const CopyFile& copy, const char* routine, int code);
// Renames the synced copy over the data file in one step and syncs the
// folder; only then is the old data file closed (its lock held until the
// new file, locked already, has the name), and dbfile becomes the copy's
// handle. A failing rename ends the program with dbfatal(routine, code),
// the old data file whole. No index file may be left that belongs to the
// old data file.
void installcopyfile(CopyFile& copy, const char* routine, int code);

}  // namespace kimo
