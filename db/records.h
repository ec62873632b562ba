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
int dbreadrec(int position, char* buffer);
int dbwriterec(int position, const char* buffer);
// Cuts the record text in buffer into field strings in place, stopping
// after the fieldcount-th line feed; table gets up to 16 references (the
// one behind the last field points at the filler). Returns the number stored.
int splitrecord(char* table[kMaxFields], char* buffer);
// Cuts LF-ended names from text + start into fieldnames, at most fieldcount.
int splitfields(char* text, int start);

void resetrecords();

}  // namespace kimo
