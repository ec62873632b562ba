// Structure editing: fields inserted into, removed from and renamed in the
// open database. Inserting and removing rewrite every block through
// copyback; renaming rewrites the header block only. Keeps no state; the
// field names and counts belong to the open database, which takes a new
// structure through the engine (db/dbfile.h: dbtakestructure,
// dbrenameheader).
//
// The header block seen as LF-ended fields: the magic, the counts, the
// title, then one field per database field. A field inserted, removed or
// renamed at position p is header field p + 3 (p + 2 when byte 5 of the
// header is not a line feed, which opening accepts).
#pragma once

namespace kimo {

constexpr int kFieldNameMax = 30;

// The structure screen and its menu until "Done" or Esc.
void editstructure();
void addfield();
void removefield();
void renamefield();

// Copies the data file into the copy file, inserting an empty field at
// insertat or removing the field at removeat in every record block (deleted
// ones included; the other argument is -1), and puts the copy in the data
// file's place. The header block of the copy gets the change too, with its
// new field count; an inserted field's name is the zero-terminated text in
// workbuffer. With *blocks >= 0, dbimage holds the data file's first
// *blocks blocks already (read for the room check); otherwise (or without
// blocks) the file is read whole. Returns 0 when the data file has been
// replaced (dbfile is the new one, the image holds it and *blocks gets its
// block count; the caller takes the new structure with dbtakestructure),
// -1 when the copy file cannot be created (nothing changed).
int copyback(int insertat, int removeat, int* blocks = nullptr);

}  // namespace kimo
