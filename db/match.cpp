// The substring rule of the selection over records and field names.
#include "db/match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "db/database.h"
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

void lowercopy(char* to, const char* from, int n) {
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, from + i, sizeof x);
    uint64_t heptets = x & ~kHigh;
    uint64_t upper = (heptets + 0x3F3F3F3F3F3F3F3FULL) & ~(heptets + 0x2525252525252525ULL) & ~x & kHigh;
    x |= upper >> 2;
    std::memcpy(to + i, &x, sizeof x);
  }
  for (; i < n; ++i) {
    char c = from[i];
    to[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
}

// A to Z folded up to the fieldcount-th line feed, or to a zero byte in
// front of it: the end found first (memchr), then the bytes folded.
void lowerrecord(char* block) {
  int wanted = db.fieldcount;
  int end = kBlockSize;
  const char* at = block;
  for (int seen = 0; seen < wanted;) {
    const void* lf = std::memchr(at, '\n', static_cast<size_t>(block + kBlockSize - at));
    if (!lf) break;
    at = static_cast<const char*>(lf) + 1;
    if (++seen == wanted) end = static_cast<int>(static_cast<const char*>(lf) - block);
  }
  if (const void* zero = std::memchr(block, 0, static_cast<size_t>(end)))
    end = static_cast<int>(static_cast<const char*>(zero) - block);
  lowercopy(block, block, end);
}

bool nocriteria(const char* criteria) {
  for (int i = 0; i < db.fieldcount; ++i)
    if (criteria[i] != '\n') return false;
  return true;
}

bool matchrecord(const char* record, const char* criteria) {
  int r = 0;
  int c = 0;
  for (int i = 0; i < db.fieldcount; ++i) {
    int length = fieldlength(record, r);
    int clength = fieldlength(criteria, c);
    if (clength > 0 && !fieldholds(record + r, length, criteria + c, clength)) return false;
    r = std::min(r + length + 1, kBlockSize);
    c = std::min(c + clength + 1, kBlockSize);
  }
  return true;
}

Criteria preparecriteria(const char* criteria) {
  Criteria c;
  for (int i = 0, at = 0; i < db.fieldcount && i < kMaxFields; ++i) {
    int length = fieldlength(criteria, at);
    if (length > 0) {
      c.field[c.count] = i;
      c.text[c.count] = criteria + at;
      c.length[c.count] = length;
      ++c.count;
    }
    at = std::min(at + length + 1, kBlockSize);
  }
  return c;
}

namespace {

// The bytes A to Z as a to z, every other byte as itself.
struct FoldTable {
  unsigned char to[256];
  FoldTable() {
    for (int b = 0; b < 256; ++b) to[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
};
const FoldTable kFold;

// Whether the field (length bytes) holds the criterion, the field's bytes
// in front of unfolded folded.
bool holdsfolded(const char* field, int length, const char* unfolded, const char* text, int n) {
  if (n > length) return false;
  const auto* f = reinterpret_cast<const unsigned char*>(field);
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const auto* stop = reinterpret_cast<const unsigned char*>(unfolded);
  const unsigned char first = t[0];
  for (int j = 0; j + n <= length; ++j) {
    const unsigned char* at = f + j;
    if ((at < stop ? kFold.to[*at] : *at) != first) continue;
    int k = 1;
    while (k < n && (at + k < stop ? kFold.to[at[k]] : at[k]) == t[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

}  // namespace

bool matchprepared(const char* record, const Criteria& c) {
  if (c.count == 0) return true;
  // The fields' places, up to the last field that has a criterion; a zero
  // byte in front of that ends the folding (as lowerrecord stops there).
  int start[kMaxFields];
  int length[kMaxFields];
  int last = c.field[c.count - 1];
  for (int i = 0, r = 0; i <= last; ++i) {
    start[i] = r;
    length[i] = fieldlength(record, r);
    r = std::min(r + length[i] + 1, kBlockSize);
  }
  const void* zero = std::memchr(record, 0, static_cast<size_t>(start[last] + length[last]));
  const char* unfolded = zero ? static_cast<const char*>(zero) : record + kBlockSize;
  for (int k = 0; k < c.count; ++k) {
    int f = c.field[k];
    if (!holdsfolded(record + start[f], length[f], unfolded, c.text[k], c.length[k])) return false;
  }
  return true;
}

bool matchblock(const char* record, const char* criteria) {
  return matchprepared(record, preparecriteria(criteria));
}

bool recordholds(const char* record, const char* text, int length) {
  if (length <= 0) return true;
  int r = 0;
  for (int i = 0; i < db.fieldcount && r < kBlockSize; ++i) {
    int flength = fieldlength(record, r);
    if (fieldholds(record + r, flength, text, length)) return true;
    r += flength + 1;
  }
  return false;
}

int fieldnamed(const char* part) {
  std::string want(part);
  lowerkey(want.data());
  for (int f = 0; f < db.fieldcount && db.fieldnames[f]; ++f) {
    std::string name(db.fieldnames[f]);
    lowerkey(name.data());
    if (want.empty() || fieldholds(name.data(), static_cast<int>(name.size()), want.data(),
                                   static_cast<int>(want.size())))
      return f;
  }
  return -1;
}

}  // namespace kimo
