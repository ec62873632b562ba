// CSL reading and line building, without a screen.
#include "maint/cslfile.h"

#include <cstring>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCR = '\r';
constexpr char kLF = '\n';

// The CSL file is read in pieces of this size into workbuffer.
constexpr int kReadPiece = 2 * kBlockSize;
// An import's file must hold at least this many bytes.
constexpr int kMinCslBytes = 4;

// Turns the text of recordbuffer[0..length) into a live record block.
void closerecord(int length) {
  recordbuffer[length++] = kLF;
  std::memset(recordbuffer + length, kFiller, static_cast<size_t>(kStatusOffset + 1 - length));
  recordbuffer[kBlockSize - 1] = kLF;
}

// One finished line of text in recordbuffer. False when the database
// refused the record and reading must stop.
bool takeline(CslTotals& run, int length, bool balanced, int values, bool header) {
  if (!balanced || values != fieldcount) {
    ++run.discarded;
    return true;
  }
  closerecord(length);
  if (header || dbfindkey(1) >= 0) {
    ++run.skipped;
    return true;
  }
  int position = dbaddrec(1, &run.stopped);
  if (position < 0) return false;
  tags[position] = kTagged;
  ++tagcount;
  ++run.merged;
  return true;
}

int refuse(const char** refusal, const char* why) {
  *refusal = why;
  return 0;
}

}  // namespace

int readcslheader(int csl, const char** refusal) {
  int n = fileread(csl, recordbuffer, kBlockSize);
  if (n < kMinCslBytes) return refuse(refusal, kNotCsl);
  // Names are copied to the front of the buffer in place: every stored byte
  // was read before, and each name gives up its two quotes for one LF.
  bool quoting = false;
  bool ended = false;
  int out = 0;
  int namesend = 0;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    char c = recordbuffer[i];
    if (c == kLF) {
      ended = true;
      break;
    }
    if (!quoting) {
      if (c == kQuote) quoting = true;
    } else if (c == kQuote) {
      recordbuffer[out++] = kLF;
      namesend = out;
      ++count;
      quoting = false;
    } else if (c != kCR && c != 0) {
      // CR is ignored wherever it stands in a CSL file, and a name, like a
      // value, never holds a zero byte.
      recordbuffer[out++] = c;
    }
  }
  // A file that ends before its first line does is no CSL file at all.
  if (!ended) return refuse(refusal, n < kBlockSize ? kNotCsl : kHeaderTooLong);
  if (count > kCslMaxNames) return refuse(refusal, kTooManyNames);
  if (count == 0) return refuse(refusal, kNotCsl);
  // The header block holds 15 bytes of counts, the title line and the names,
  // and ends with its own LF at offset 1023; names that do not fit before it
  // would be cut.
  int title = 0;
  while (title < kTitleMax && dbtitle[title]) ++title;
  if (kHdrTitle + title + 1 + namesend > kBlockSize - 1) return refuse(refusal, kHeaderTooLong);
  std::memset(recordbuffer + namesend, kFiller, static_cast<size_t>(kStatusOffset + 1 - namesend));
  recordbuffer[kBlockSize - 1] = kLF;
  return count;
}

CslTotals cslread(int file, bool skipfirst, const std::function<void(int line)>& line) {
  settags(0);
  CslTotals run;
  int length = 0;
  bool quoting = false;
  int values = 1;
  bool header = skipfirst;
  bool going = true;
  while (going) {
    int n = fileread(file, workbuffer, kReadPiece);
    if (n < 1) break;
    for (int i = 0; i < n && going; ++i) {
      char c = workbuffer[i];
      if (c == kQuote) {
        quoting = !quoting;
      } else if (c == kComma && !quoting) {
        // A separator past the limit is dropped with the rest of the line.
        if (length < kCslTextMax) {
          recordbuffer[length++] = kLF;
          ++values;
        }
      } else if (c == kCR || c == 0) {
        // Neither belongs to a value.
      } else if (c == kLF) {
        ++run.lines;
        if (line) line(run.lines);
        going = takeline(run, length, !quoting, values, header);
        length = 0;
        quoting = false;
        values = 1;
        header = false;
      } else if (length < kCslTextMax) {
        recordbuffer[length++] = c;
      }
    }
  }
  return run;
}

int cslheaderline() {
  int length = 0;
  for (int f = 0; f < fieldcount; ++f) {
    workbuffer[length++] = kQuote;
    size_t n = std::strlen(fieldnames[f]);
    std::memcpy(workbuffer + length, fieldnames[f], n);
    length += static_cast<int>(n);
    workbuffer[length++] = kQuote;
    workbuffer[length++] = kComma;
  }
  workbuffer[length - 1] = kLF;
  return length;
}

// At most 1022 bytes of text and three bytes per field, well within the
// buffer.
int cslrecordline() {
  static char empty[] = "";
  char* values[kMaxFields];
  for (char*& v : values) v = empty;
  splitrecord(values, recordbuffer);
  int length = 0;
  for (int f = 0; f < fieldcount; ++f) {
    workbuffer[length++] = kQuote;
    size_t n = std::strlen(values[f]);
    std::memcpy(workbuffer + length, values[f], n);
    length += static_cast<int>(n);
    workbuffer[length++] = kQuote;
    workbuffer[length++] = f + 1 < fieldcount ? kComma : kLF;
  }
  return length;
}

}  // namespace kimo
