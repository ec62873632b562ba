// Record blocks by position, and splitting texts into fields.
#include "db/records.h"

#include <cstring>

#include "db/keyindex.h"

namespace kimo {

char recordbuffer[kBlockSize + 1];
char workbuffer[2 * kBlockSize + 1];

void resetrecords() {
  std::memset(recordbuffer, 0, sizeof recordbuffer);
  std::memset(workbuffer, 0, sizeof workbuffer);
}

int dbblockof(int position) { return ndx[position - 1].blocknumber(); }

int dbreadrec(int position, char* buffer) {
  dbreadraw(static_cast<unsigned>(dbblockof(position)), buffer, 1);
  return 0;
}

int dbwriterec(int position, const char* buffer) {
  dbwriteraw(static_cast<unsigned>(dbblockof(position)), buffer);
  return 0;
}

int splitrecord(char* table[kMaxFields], char* buffer) {
  table[0] = buffer;
  int count = 1;
  int ends = 0;
  for (int i = 0; i < kBlockSize && ends < kMaxFields; ++i) {
    if (buffer[i] != '\n') continue;
    buffer[i] = 0;
    ++ends;
    if (count < kMaxFields && i + 1 < kBlockSize) table[count++] = buffer + i + 1;
  }
  return count;
}

int splitfields(char* text, int start) {
  int count = 0;
  const char* name = text + start;
  for (int i = start; i < kBlockSize && count < fieldcount; ++i) {
    if (text[i] != '\n') continue;
    text[i] = 0;
    fieldnames[count++] = name;
    name = text + i + 1;
  }
  fieldnames[count] = nullptr;
  return count;
}

}  // namespace kimo
