// The browser's columns: equal ones, ones sharing a wider window, and the
// widths the records ask for.
#include "browser/columns.h"

#include <algorithm>

#include "db/database.h"
#include "db/forrecords.h"
#include "ui/text.h"

namespace kimo {

namespace {

constexpr int kFieldGap = 2;   // the blanks behind a column's text

Columns inuse;

// Each column starts where the widths before it end: widths 19 and 19 give starts 0 and 19, 17
// characters of text each and a span of 38.
Columns fromwidths(const int* widths, int count) {
  Columns c;
  c.count = count;
  for (int i = 0; i < count; ++i) {
    c.at[i] = c.span;
    c.text[i] = widths[i] - kFieldGap;
    c.span += widths[i];
  }
  return c;
}

}  // namespace

Columns equalcolumns(int count, int width) {
  int widths[kMaxFields];
  std::fill_n(widths, count, width);
  return fromwidths(widths, count);
}

// With room 96, least 19 and wants 30, 12, 50, 20, the spare 20 is dealt out in three passes,
// giving widths 29, 19, 28, 20.
Columns sharedcolumns(int room, int least, std::span<const int> wants) {
  const int count = static_cast<int>(std::min<size_t>(wants.size(), kMaxFields));
  int widths[kMaxFields];
  std::fill_n(widths, count, least);
  // Zero or negative when the minimum widths already fill the room; every column then stays at
  // least wide.
  int spare = room - count * least;
  for (;;) {
    int hungry = 0;
    for (int i = 0; i < count; ++i)
      if (widths[i] < wants[i]) ++hungry;
    if (hungry == 0 || spare <= 0) break;
    int share = spare / hungry;
    for (int i = 0; i < count && spare > 0; ++i) {
      if (widths[i] >= wants[i]) continue;
      // With fewer spare cells than hungry columns share is 0; giving at least 1 keeps the outer
      // loop from running forever.
      int give = std::min(std::max(share, 1), wants[i] - widths[i]);
      widths[i] += give;
      spare -= give;
    }
  }
  return fromwidths(widths, count);
}

// The caller's array must hold db.fieldcount entries.
void columnwants(int* wants) {
  const int count = db.fieldcount;
  for (int i = 0; i < count; ++i)
    wants[i] = (db.fieldnames[i] ? slength(db.fieldnames[i]) : 0) + kFieldGap;
  forrecords(Selection::everyrecord(), Order{}, [&](int, const char* block) {
    int at = 0;
    for (int i = 0; i < count && at < kBlockSize; ++i) {
      int start = at;
      while (at < kBlockSize && block[at] != '\n') ++at;
      wants[i] = std::max(wants[i], at - start + kFieldGap);
      // Steps over the line feed to the next field's start.
      ++at;
    }
    return true;
  });
}

// Bound to inuse itself, so readers see each usecolumns call at once.
const Columns& tablecolumns = inuse;

void usecolumns(const Columns& columns) { inuse = columns; }

}  // namespace kimo
