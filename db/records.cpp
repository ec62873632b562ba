// Record blocks by position, and splitting texts into fields.
#include "db/records.h"

#include <algorithm>
#include <cstring>

#include "db/dbstate_private.h"
#include "db/keyindex.h"

namespace kimo {

char recordbuffer[kBlockSize + 1];
char workbuffer[2 * kBlockSize + 1];

int dbblockof(int position) { return dbstate.ndx[position - 1].blocknumber(); }

int dbreadrecords() {
  if (dbstate.imageblocks >= 0) return dbstate.imageblocks;
  if (dbstate.keptblocks >= 0) return dbstate.keptblocks;
  int tail = 0;
  return dbreadfile(&tail);
}

const char* dbimageblock(int position, int blocks) {
  int block = dbblockof(position);
  // An index naming a block the file does not hold cannot come from this
  // program; it is what a read of that block would have found: nothing.
  if (block >= blocks) dbfatal("dbreadraw", block, {0, FileOp::read});
  if (!dbstate.keptslot.empty())
    return imagedata() + static_cast<size_t>(dbstate.keptslot[static_cast<size_t>(block)]) * kBlockSize;
  return imagedata() + static_cast<size_t>(block) * kBlockSize;
}

void dbimagerec(int position, char* buffer, int blocks) {
  std::memcpy(buffer, dbimageblock(position, blocks), kBlockSize);
}

int dbreadrec(int position, char* buffer) {
  dbreadraw(static_cast<unsigned>(dbblockof(position)), buffer, 1);
  return 0;
}

int dbwriterec(int position, const char* buffer) {
  dbwriteraw(static_cast<unsigned>(dbblockof(position)), buffer);
  return 0;
}

// Only the line feeds of the record's fieldcount fields are cut: the
// references behind them are never used, and the filler is not scanned.
int splitrecord(char* table[kMaxFields], char* buffer) {
  int wanted = dbstate.fieldcount >= 1 && dbstate.fieldcount <= kMaxFields ? dbstate.fieldcount : kMaxFields;
  char* const end = buffer + kBlockSize;
  char* at = buffer;
  table[0] = buffer;
  int count = 1;
  for (int ends = 0; ends < wanted; ++ends) {
    auto* lf = static_cast<char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
    if (!lf) break;
    *lf = 0;
    at = lf + 1;
    if (count < kMaxFields && at < end) table[count++] = at;
  }
  return count;
}

int splitfields(char* text, int start) {
  int count = 0;
  const char* name = text + start;
  for (int i = start; i < kBlockSize && count < dbstate.fieldcount; ++i) {
    if (text[i] != '\n') continue;
    text[i] = 0;
    dbstate.fieldnames[count++] = name;
    name = text + i + 1;
  }
  dbstate.fieldnames[count] = nullptr;
  return count;
}

int getfield(const char* block, int offset, int max, char* dest) {
  int n = 0;
  while (n < max && block[offset + n] != '\n' && block[offset + n] != 0) {
    dest[n] = block[offset + n];
    ++n;
  }
  dest[n] = 0;
  return n;
}

int fieldoffset(const char* block, int k) {
  int o = 0;
  for (int found = 0; found < k && o < kBlockSize; ++o)
    if (block[o] == '\n') ++found;
  return o;
}

int putfield(char* block, int offset, int used, const char* text, int oldlength) {
  int length = static_cast<int>(std::strlen(text));
  int difference = length - oldlength;
  int tail = used - offset - oldlength;
  std::memmove(block + offset + length, block + offset + oldlength, static_cast<size_t>(tail));
  std::memcpy(block + offset, text, static_cast<size_t>(length));
  // Bytes given up by a shorter field become filler.
  if (difference < 0) std::memset(block + used + difference, kFiller, static_cast<size_t>(-difference));
  return difference;
}

void insertfield(char* block, int k, const char* text) {
  int o = fieldoffset(block, k);
  if (o >= kBlockSize) return;   // the block has fewer than k fields: no place for one more
  char status = block[kStatusOffset];
  int length = std::min(static_cast<int>(std::strlen(text)), kBlockSize - 1 - o);
  int moved = kBlockSize - o - length - 1;
  if (moved > 0) std::memmove(block + o + length + 1, block + o, static_cast<size_t>(moved));
  std::memcpy(block + o, text, static_cast<size_t>(length));
  block[o + length] = '\n';
  block[kStatusOffset] = status;
  block[kBlockSize - 1] = '\n';
}

void deletefield(char* block, int k) {
  int o = fieldoffset(block, k);
  if (o >= kStatusOffset) return;
  int end = o;
  while (end < kStatusOffset - 1 && block[end] != '\n') ++end;
  int gone = end + 1 - o;
  std::memmove(block + o, block + end + 1, static_cast<size_t>(kStatusOffset - end - 1));
  std::memset(block + kStatusOffset - gone, kFiller, static_cast<size_t>(gone));
}

void emptyrecord(char* block, int n) {
  std::memset(block, '\n', static_cast<size_t>(n));
  std::memset(block + n, kFiller, static_cast<size_t>(kStatusOffset + 1 - n));
  block[kBlockSize - 1] = '\n';
}

}  // namespace kimo
