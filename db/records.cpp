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

// Only the line feeds of the record's fieldcount fields are cut: the
// references behind them are never used, and the filler is not scanned.
int splitrecord(char* table[kMaxFields], char* buffer) {
  int wanted = fieldcount >= 1 && fieldcount <= kMaxFields ? fieldcount : kMaxFields;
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
