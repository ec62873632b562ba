// Packing: the data file rewritten without its deleted blocks, which go to
// the salvage file. Also the copy file that packing and structure editing
// build and put in the place of the data file. Keeps no state of its own;
// the open database is closed and opened again through the engine.
//
// Copy file, title + ".db$": the new data file, block by block, written
// whole and synced before it is renamed over title + ".db" in one step, so
// that a crash at any moment leaves the old or the new data file whole.
// Both names take the form of the open database's data file (dbownfile).
//
// Salvage file "_DELETED" (no header, not a database): the deleted blocks
// of the last pack, 1024 bytes each, unchanged and in file order. A pack
// that finds no deleted block removes it.
#pragma once

namespace kimo {

constexpr const char* kCopyExt = ".db$";
constexpr const char* kSalvageFile = "_DELETED";

// Needs an open database; afterwards it is open again under the same title
// with its index rebuilt and no tags.
void packdb();

// Creates (or empties) the copy file of the open database. Handle, or -1.
int createcopyfile();
// Removes the copy file of the open database.
void removecopyfile();
// Brings a finished file to the disk and closes it; a failing sync ends the
// program with dbfatal(routine, code).
void closesynced(int handle, const char* routine, int code);
// Renames the copy file over the data file in one step and syncs the
// folder; a failing rename ends the program with dbfatal(routine, code),
// the old data file whole. The data file must be closed and no index file
// may be left that belongs to the old data file.
void renamecopyfile(const char* routine, int code);

}  // namespace kimo
