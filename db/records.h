// Record storage: the record block layout, the two block buffers, and
// reading and writing records by position. Whoever calls an operation that
// uses recordbuffer or workbuffer accepts that their contents are replaced.
//
// Record block (kBlockSize bytes):
//   0     T         fields, each ended by LF (exactly fieldcount LFs), T <= 1022
//   T     1022 - T  "-" filler
//   1022  1         status: "-" live, "D" deleted
//   1023  1         LF
#pragma once

#include "db/dbfile.h"

namespace kimo {

extern char recordbuffer[kBlockSize + 1];   // the byte behind the block stays zero
extern char workbuffer[2 * kBlockSize + 1];

int dbblockof(int position);
// For passes over every record (selection, reports, export): the data file
// read whole into dbimage (dbreadfile), once, unless dbimage holds it
// already (dbimageblocks); then dbimagerec copies the record at a position
// from there into buffer, as dbreadrec would read it. dbreadrecords
// returns the number of whole blocks in dbimage.
int dbreadrecords();
void dbimagerec(int position, char* buffer, int blocks);
// The block of the record at a position as it stands in dbimage.
const char* dbimageblock(int position, int blocks);
int dbreadrec(int position, char* buffer);
int dbwriterec(int position, const char* buffer);
// Cuts the record text in buffer into field strings in place, stopping
// after the fieldcount-th line feed; table gets up to 16 references (the
// one behind the last field points at the filler). Returns the number stored.
int splitrecord(char* table[kMaxFields], char* buffer);
// Cuts LF-ended names from text + start into fieldnames, at most fieldcount.
int splitfields(char* text, int start);

// ---- block operations ---------------------------------------------------
// Records, templates, criteria, field-name lists and prompt answers are all
// held in the record block layout above; these work on any such block.
// Buffers holding blocks have a zero guard byte behind byte 1023.

// The bytes from offset up to a newline or zero, at most max, into dest
// with a zero; returns their number.
int getfield(const char* block, int offset, int max, char* dest);
// The offset of field k: the byte behind the k-th newline (at most 1024).
int fieldoffset(const char* block, int k);
// Replaces oldlength bytes at offset by text, moving the bytes up to used;
// returns the new length minus the old. The caller keeps used plus the
// difference within 1022; bytes given up by a shorter field become filler.
int putfield(char* block, int offset, int used, const char* text, int oldlength);
// A new field k holding text; bytes pushed past byte 1023 are lost, the
// status byte and the final newline stay.
void insertfield(char* block, int k, const char* text);
// Removes field k and its newline; the freed end of the filler is filler.
void deletefield(char* block, int k);
// n empty fields, filler up to and including the status byte (a live
// record), a newline at byte 1023.
void emptyrecord(char* block, int n);

}  // namespace kimo
