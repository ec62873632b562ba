// The substring rule of the selection over records and field names.
#include "db/match.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "db/dbfile.h"
#include "db/keyindex.h"

namespace kimo {

namespace {

// Bytes of the field at offset up to its line feed, within the block.
int fieldlength(const char* text, int offset) {
  int room = kBlockSize - offset;
  const void* lf = std::memchr(text + offset, '\n', static_cast<size_t>(room));
  return lf ? static_cast<int>(static_cast<const char*>(lf) - (text + offset)) : room;
}

// Whether the criterion (clength > 0 bytes) occurs in the field: every
// offset where its first byte stands is compared in full.
bool fieldholds(const char* field, int length, const char* criterion, int clength) {
  if (clength > length) return false;
  const char* last = field + (length - clength);
  for (const char* at = field; at <= last; ++at) {
    at = static_cast<const char*>(std::memchr(at, criterion[0], static_cast<size_t>(last - at + 1)));
    if (!at) return false;
    if (std::memcmp(at, criterion, static_cast<size_t>(clength)) == 0) return true;
  }
  return false;
}

}  // namespace

void lowerrecord(char* block) {
  int wanted = fieldcount;
  int seen = 0;
  for (int i = 0; i < kBlockSize && block[i]; ++i) {
    char c = block[i];
    if (c >= 'A' && c <= 'Z') block[i] = static_cast<char>(c - 'A' + 'a');
    else if (c == '\n' && ++seen == wanted) break;
  }
}

bool nocriteria(const char* criteria) {
  for (int i = 0; i < fieldcount; ++i)
    if (criteria[i] != '\n') return false;
  return true;
}

bool matchrecord(const char* record, const char* criteria) {
  int r = 0;
  int c = 0;
  for (int i = 0; i < fieldcount; ++i) {
    int length = fieldlength(record, r);
    int clength = fieldlength(criteria, c);
    if (clength > 0 && !fieldholds(record + r, length, criteria + c, clength)) return false;
    r = std::min(r + length + 1, kBlockSize);
    c = std::min(c + clength + 1, kBlockSize);
  }
  return true;
}

bool recordholds(const char* record, const char* text, int length) {
  if (length <= 0) return true;
  int r = 0;
  for (int i = 0; i < fieldcount && r < kBlockSize; ++i) {
    int flength = fieldlength(record, r);
    if (fieldholds(record + r, flength, text, length)) return true;
    r += flength + 1;
  }
  return false;
}

int fieldnamed(const char* part) {
  std::string want(part);
  lowerkey(want.data());
  for (int f = 0; f < fieldcount && fieldnames[f]; ++f) {
    std::string name(fieldnames[f]);
    lowerkey(name.data());
    if (want.empty() || fieldholds(name.data(), static_cast<int>(name.size()), want.data(),
                                   static_cast<int>(want.size())))
      return f;
  }
  return -1;
}

}  // namespace kimo
