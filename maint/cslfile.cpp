// CSL reading and line building, without a screen.
#include "maint/cslfile.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "db/dbfile.h"
#include "db/keyindex.h"
#include "db/records.h"
#include "db/tags.h"
#include "db/update.h"
#include "terminal/charset.h"
#include "terminal/osfiles.h"

namespace kimo {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCR = '\r';
constexpr char kLF = '\n';
constexpr char kBlank = ' ';

// The CSL file is read in pieces of this size into workbuffer.
constexpr int kReadPiece = 2 * kBlockSize;
// An import's file must hold at least this many bytes.
constexpr int kMinCslBytes = 4;

// Neither belongs to a value, a name or the shape of a line.
bool dropped(char c) { return c == kCR || c == 0; }

// The values of one line as they are read, in the form of a record text:
// an LF between two values, cut at kCslTextMax bytes.
struct LineText {
  char text[kCslTextMax];
  int length = 0;
  int values = 1;
  bool quoting = false;
  // A quote came while quoting: a second one stands for a quote of the
  // value, anything else ends the quotes.
  bool closing = false;
  bool cut = false;   // bytes were dropped at the limit
  int changed = 0;    // characters code page 437 lacks

  void put(char c) {
    if (length < kCslTextMax)
      text[length++] = c;
    else
      cut = true;
  }

  void take(char c) {
    if (dropped(c)) return;
    if (closing) {
      closing = false;
      if (c == kQuote) {
        put(kQuote);
        return;
      }
      quoting = false;
    }
    if (c == kQuote) {
      if (quoting)
        closing = true;
      else
        quoting = true;
    } else if (c == kComma && !quoting) {
      // A separator past the limit is dropped with the rest of the line,
      // and its value is not counted.
      if (length < kCslTextMax) {
        text[length++] = kLF;
        ++values;
      } else {
        cut = true;
      }
    } else {
      put(c);
    }
  }

  // A character of the file's text that is no byte of the line's own
  // (what a UTF-8 character became): never a quote or a separator, even
  // when its transliteration is one.
  void literal(char c) {
    if (c == kLF || dropped(c)) return;
    if (closing) {
      closing = false;
      quoting = false;
    }
    put(c);
  }

  bool balanced() const { return !quoting || closing; }

  // Ready for the next line (the text itself is left as it is).
  void reset() {
    length = 0;
    values = 1;
    quoting = closing = cut = false;
    changed = 0;
  }
};

// Turns the text of recordbuffer[0..length) into a live record block.
void closerecord(int length) {
  recordbuffer[length++] = kLF;
  std::memset(recordbuffer + length, kFiller, static_cast<size_t>(kStatusOffset + 1 - length));
  recordbuffer[kBlockSize - 1] = kLF;
}

// The bytes of a UTF-8 file one at a time into code page 437 for a sink:
// the file's ASCII bytes, which alone give a line its shape, go to
// sink.ascii as they are; what the other characters become goes to
// sink.literal.
class Utf8Bytes {
 public:
  template <class Sink>
  void feed(char byte, Sink& sink) {
    // ASCII bytes go through the decoder too: a byte order mark is dropped
    // only before the first character.
    decoded_.clear();
    decoder_.feed(&byte, 1, decoded_);
    bool own = static_cast<unsigned char>(byte) < 0x80;
    for (char c : decoded_) own ? sink.ascii(c) : sink.literal(c);
  }
  int changed() const { return decoder_.changed(); }

 private:
  Utf8Decoder decoder_;
  std::string decoded_;
};

// The lines of a file, byte by byte, into the open database. A line that
// ends inside quotes waits for the next one: both are read at once, as
// one joined line and as the next line on its own, so that either can be
// taken at the next LF without reading anything twice.
class LineReader {
 public:
  LineReader(CslTotals& run, bool skipfirst, const std::function<void(int)>& line)
      : run_(run), header_(skipfirst), line_(line) {}

  // A byte of a line, not its LF.
  void take(char c) {
    current_.take(c);
    if (joining_) next_.take(c);
  }

  // What a character of a UTF-8 file became.
  void literal(char c) {
    current_.literal(c);
    if (joining_) next_.literal(c);
  }

  // The LF of a line; changed: the characters that line lost on its way to
  // code page 437.
  void lineend(int changed) {
    if (joining_) {
      joining_ = false;
      next_.changed = changed;
      if (current_.balanced() && current_.values == db.fieldcount && !current_.cut) {
        current_.changed += changed;
        finish(current_, false);
        current_.reset();
        return;
      }
      discard();
      current_ = next_;
    } else {
      current_.changed = changed;
    }
    if (!current_.balanced() && !header_) {
      current_.put(kBlank);
      next_.reset();
      joining_ = true;
      return;
    }
    finish(current_, header_);
    header_ = false;
    current_.reset();
  }

  // The end of the file: a line still waiting for its join stays alone.
  void end() {
    if (joining_) discard();
    joining_ = false;
  }

 private:
  void count() {
    ++run_.lines;
    if (line_) line_(run_.lines);
  }

  void discard() {
    if (stopped_) {
      ++run_.notread;
      return;
    }
    count();
    ++run_.discarded;
  }

  void finish(const LineText& line, bool header) {
    if (stopped_) {
      ++run_.notread;
      return;
    }
    count();
    bool shaped = line.balanced() && line.values == db.fieldcount;
    if (header) {
      // Its names are the new database's, whatever the line's shape.
      run_.changed += line.changed;
      shaped ? ++run_.skipped : ++run_.discarded;
      return;
    }
    if (!shaped) {
      ++run_.discarded;
      return;
    }
    std::memcpy(recordbuffer, line.text, static_cast<size_t>(line.length));
    closerecord(line.length);
    if (dbfindkey(recordbuffer, KeyMatch::record) >= 0) {
      ++run_.skipped;
      return;
    }
    int position = dbaddrec(1, &run_.stopped);
    if (position < 0) {
      // The rest of the file is only counted.
      stopped_ = true;
      run_.notread = 1;
      return;
    }
    settag(position, true);
    ++run_.merged;
    run_.changed += line.changed;
  }

  CslTotals& run_;
  bool header_;
  const std::function<void(int)>& line_;
  LineText current_;
  bool joining_ = false;
  LineText next_;   // while joining: the line after current_'s first, alone
  bool stopped_ = false;
};

int refuse(Refusal* refusal, CslRefusal code, const char* why) {
  *refusal = Refusal(static_cast<int>(code), why);
  return 0;
}

// A character of an import's header line: one of the line's own bytes, or
// (literal) what a character of a UTF-8 file became.
struct HeaderChar {
  char c;
  bool literal;
};
using HeaderLine = std::vector<HeaderChar>;

// The older form of a header: nothing but commas, blanks and CR outside
// its quotes.
bool quotednames(const HeaderLine& line) {
  bool quoting = false;
  bool closing = false;
  for (HeaderChar h : line) {
    if (!h.literal && dropped(h.c)) continue;
    if (closing) {
      closing = false;
      if (!h.literal && h.c == kQuote) continue;
      quoting = false;
    }
    if (!h.literal && h.c == kQuote) {
      if (quoting)
        closing = true;
      else
        quoting = true;
    } else if (!quoting && (h.literal || (h.c != kComma && h.c != kBlank))) {
      return false;
    }
  }
  return true;
}

// The texts between pairs of quotes, each followed by an LF; a name still
// open at the end does not count.
int namesbetweenquotes(const HeaderLine& line, std::string& names) {
  int count = 0;
  bool quoting = false;
  bool closing = false;
  std::string name;
  for (HeaderChar h : line) {
    if (!h.literal && dropped(h.c)) continue;
    bool quote = !h.literal && h.c == kQuote;
    if (closing) {
      closing = false;
      if (quote) {
        name += kQuote;
        continue;
      }
      quoting = false;
      names += name + kLF;
      name.clear();
      ++count;
    }
    if (quote) {
      if (quoting)
        closing = true;
      else
        quoting = true;
    } else if (quoting) {
      name += h.c;
    }
  }
  if (closing) {
    names += name + kLF;
    ++count;
  }
  return count;
}

// The values of the line as a record line gives them, each followed by an
// LF; a value still open at the end does not count. -1 when at most
// kCslMaxNames of them pass the record limit.
int namesasvalues(const HeaderLine& line, std::string& names) {
  LineText values;
  for (HeaderChar h : line) h.literal ? values.literal(h.c) : values.take(h.c);
  if (values.values > kCslMaxNames) return values.values;
  if (values.cut) return -1;
  std::string_view text(values.text, static_cast<size_t>(values.length));
  int count = values.values;
  if (values.balanced()) {
    names.assign(text);
    names += kLF;
    return count;
  }
  size_t last = text.rfind(kLF);
  names.assign(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1));
  return count - 1;
}

// The first line of bytes as characters of code page 437.
HeaderLine headerline(std::string_view bytes, CslEncoding encoding) {
  HeaderLine line;
  if (encoding == CslEncoding::cp437) {
    for (char c : bytes) line.push_back({c, false});
    return line;
  }
  struct {
    HeaderLine& line;
    void ascii(char c) { line.push_back({c, false}); }
    void literal(char c) { line.push_back({c, true}); }
  } sink{line};
  Utf8Bytes utf8;
  for (char c : bytes) utf8.feed(c, sink);
  return line;
}

}  // namespace

bool cslencoding(int file, CslEncoding* encoding) {
  *encoding = CslEncoding::cp437;
  if (cp437forced()) return true;
  Utf8Scan scan;
  for (;;) {
    int n = fileread(file, workbuffer, kReadPiece);
    if (n < 0) return false;
    if (n == 0) break;
    scan.feed(workbuffer, n);
  }
  if (fileseek(file, 0) != 0) return false;
  if (scan.multibyteutf8()) *encoding = CslEncoding::utf8;
  return true;
}

int readcslheader(int csl, CslEncoding encoding, const char* title, Refusal* refusal) {
  int n = fileread(csl, workbuffer, kBlockSize);
  if (n < kMinCslBytes) return refuse(refusal, CslRefusal::notcsl, kNotCsl);
  const void* lf = std::memchr(workbuffer, kLF, static_cast<size_t>(n));
  // A file that ends before its first line does is no CSL file at all.
  if (!lf) return (n < kBlockSize ? refuse(refusal, CslRefusal::notcsl, kNotCsl)
                          : refuse(refusal, CslRefusal::headertoolong, kHeaderTooLong));
  HeaderLine line = headerline(
      std::string_view(workbuffer, static_cast<size_t>(static_cast<const char*>(lf) - workbuffer)),
      encoding);
  std::string names;
  int count = quotednames(line) ? namesbetweenquotes(line, names) : namesasvalues(line, names);
  if (count < 0) return refuse(refusal, CslRefusal::headertoolong, kHeaderTooLong);
  if (count > kCslMaxNames) return refuse(refusal, CslRefusal::toomanynames, kTooManyNames);
  if (count == 0) return refuse(refusal, CslRefusal::notcsl, kNotCsl);
  // The header block holds 15 bytes of counts, the title line and the names,
  // and ends with its own LF at offset 1023; names that do not fit before it
  // would be cut.
  int titlelength = 0;
  while (titlelength < kTitleMax && title[titlelength]) ++titlelength;
  int namesend = static_cast<int>(names.size());
  if (kHdrTitle + titlelength + 1 + namesend > kBlockSize - 1) return refuse(refusal, CslRefusal::headertoolong, kHeaderTooLong);
  std::memcpy(recordbuffer, names.data(), names.size());
  std::memset(recordbuffer + namesend, kFiller, static_cast<size_t>(kStatusOffset + 1 - namesend));
  recordbuffer[kBlockSize - 1] = kLF;
  return count;
}

CslTotals cslread(int file, bool skipfirst, CslEncoding encoding,
                  const std::function<void(int line)>& line) {
  settags(0);
  // The records go to the data file together, their counts once.
  dbbeginrun();
  CslTotals run;
  LineReader reader(run, skipfirst, line);
  // A UTF-8 file's characters, and the count of changed ones at the last
  // LF: what the count grew by until the next LF belongs to that line.
  Utf8Bytes utf8;
  int counted = 0;
  struct {
    LineReader& reader;
    Utf8Bytes& utf8;
    int& counted;
    void ascii(char c) {
      if (c != kLF) {
        reader.take(c);
        return;
      }
      reader.lineend(utf8.changed() - counted);
      counted = utf8.changed();
    }
    void literal(char c) { reader.literal(c); }
  } sink{reader, utf8, counted};
  for (;;) {
    int n = fileread(file, workbuffer, kReadPiece);
    if (n < 1) break;
    for (int i = 0; i < n; ++i) {
      char c = workbuffer[i];
      if (encoding == CslEncoding::utf8)
        utf8.feed(c, sink);
      else if (c == kLF)
        reader.lineend(0);
      else
        reader.take(c);
    }
  }
  reader.end();
  dbendrun();
  return run;
}

namespace {

// A value or name between quotes, a quote in it doubled.
void putquoted(std::string& line, const char* text) {
  line += kQuote;
  for (const char* c = text; *c; ++c) {
    if (*c == kQuote) line += kQuote;
    line += *c;
  }
  line += kQuote;
}

}  // namespace

std::string cslheaderline() {
  std::string line;
  for (int f = 0; f < db.fieldcount; ++f) {
    putquoted(line, db.fieldnames[f]);
    line += f + 1 < db.fieldcount ? kComma : kLF;
  }
  return tohost(line);
}

std::string cslrecordline() {
  static char empty[] = "";
  char* values[kMaxFields];
  for (char*& v : values) v = empty;
  splitrecord(values, recordbuffer);
  std::string line;
  for (int f = 0; f < db.fieldcount; ++f) {
    putquoted(line, values[f]);
    line += f + 1 < db.fieldcount ? kComma : kLF;
  }
  return tohost(line);
}

}  // namespace kimo
