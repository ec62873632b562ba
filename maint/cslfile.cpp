// CSL reading and line building, without a screen.
#include "maint/cslfile.h"

#include <array>

#include <algorithm>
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


// The values of one line as they are read: the first kMaxFields of them
// kept (a line of more gives no record), all of them counted.
struct LineText {
  std::vector<CslValue> values = std::vector<CslValue>(1);
  int count = 1;      // values on the line
  int line = 1;       // its number in the file
  bool quoting = false;
  // A quote came while quoting: a second one stands for a quote of the
  // value, anything else ends the quotes.
  bool closing = false;

  CslValue* current() { return count <= kMaxFields ? &values.back() : nullptr; }

  void value(char c) {
    if (CslValue* v = current()) {
      v->add(c);
      v->addraw(std::string_view(&c, 1));
    }
  }

  // A run of bytes that are each a byte of the value (runbyte), taken
  // while no quote is closing: as take of each would take them.
  void valuerun(const char* bytes, int n) {
    if (CslValue* v = current()) v->addrun(bytes, static_cast<size_t>(n));
  }

  void take(char c) {
    if (dropped(c)) return;
    if (closing) {
      closing = false;
      if (c == kQuote) {
        value(kQuote);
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
      ++count;
      if (count <= kMaxFields) values.emplace_back();
    } else {
      value(c);
    }
  }

  // A character of the file's text that is no byte of the line's own (what
  // a UTF-8 character became, raw its bytes): never a quote or a separator,
  // even when its transliteration is one.
  void literal(std::string_view decoded, std::string_view raw, int changed) {
    if (closing) {
      closing = false;
      quoting = false;
    }
    CslValue* v = current();
    if (!v) return;
    for (char c : decoded)
      if (c != kLF && !dropped(c)) v->add(c);
    v->addraw(raw);
    v->changed += changed;
  }

  bool balanced() const { return !quoting || closing; }

  // The record text the values make, an LF between two (of a line of at
  // most kMaxFields values).
  int textlength(int fields) const {
    int length = fields - 1;
    for (const CslValue& v : values) length += v.length;
    return length;
  }

  // Ready for the line that starts at line number n (the vector's room
  // kept for it).
  void reset(int n) {
    std::vector<CslValue> kept = std::move(values);
    *this = LineText{std::vector<CslValue>()};
    values = std::move(kept);
    values.resize(1);
    values[0] = CslValue{};
    line = n;
  }
};

// A byte that take puts in the value whatever the quotes: no quote, comma,
// line feed, byte take drops, or byte of a UTF-8 character.
constexpr std::array<bool, 256> kRunBytes = [] {
  std::array<bool, 256> run{};
  for (int b = 0; b < 0x80; ++b) {
    char c = static_cast<char>(b);
    run[static_cast<size_t>(b)] = c != kQuote && c != kComma && c != kLF && c != kCR && c != 0;
  }
  return run;
}();

inline bool runbyte(char c) { return kRunBytes[static_cast<unsigned char>(c)]; }

// Turns the text of recordbuffer[0..length) into a live record block.
void closerecord(int length) {
  recordbuffer[length++] = kLF;
  std::memset(recordbuffer + length, kFiller, static_cast<size_t>(kStatusOffset + 1 - length));
  recordbuffer[kBlockSize - 1] = kLF;
}

// How many bytes of each of the lengths a record of room bytes keeps: all
// of them when they fit; otherwise the longest are cut, to one length, the
// largest with which they fit, and the room that length leaves goes a byte
// each to the first of the cut ones. So the short values stay whole.
void fitlengths(const int* lengths, int n, int room, int* kept) {
  // All of them when they fit (the largest cap is room then, and none is
  // longer than it).
  long all = 0;
  for (int i = 0; i < n; ++i) all += lengths[i];
  if (all <= room) {
    for (int i = 0; i < n; ++i) kept[i] = lengths[i];
    return;
  }
  auto total = [&](int cap) {
    long sum = 0;
    for (int i = 0; i < n; ++i) sum += std::min(lengths[i], cap);
    return sum;
  };
  int low = 0, high = room;
  while (low < high) {
    int cap = (low + high + 1) / 2;
    if (total(cap) <= room)
      low = cap;
    else
      high = cap - 1;
  }
  long left = room - total(low);
  for (int i = 0; i < n; ++i) {
    kept[i] = std::min(lengths[i], low);
    if (lengths[i] > low && left > 0) {
      ++kept[i];
      --left;
    }
  }
}

// The record of a line of the columns' values, into recordbuffer: each
// value into its field, cut to fit when they do not (fitlengths). notes
// gets every value not stored as it stood.
void buildrecord(const LineText& line, const CslColumns& columns, std::vector<CslValueNote>& notes) {
  const CslValue* byfield[kMaxFields] = {};
  const int* field = columns.empty() ? nullptr : columns.data();
  for (int i = 0; i < line.count && i < kMaxFields; ++i)
    byfield[field ? field[i] : i] = &line.values[static_cast<size_t>(i)];
  cslbuildrecord(byfield, notes);
}

}  // namespace

void cslname(CslTotals& run, CslNamedLine line) {
  ++run.namedcount;
  if (static_cast<int>(run.named.size()) < kCslNamedMax) run.named.push_back(std::move(line));
}

bool cslstorerecord(CslTotals& run, int line, std::vector<CslValueNote> notes,
                    std::vector<std::string> unused) {
  if (dbfindkey(recordbuffer, KeyMatch::record) >= 0) {
    ++run.skipped;
    return true;
  }
  int position = dbaddrec(1, &run.stopped);
  if (position < 0) return false;
  settag(position, true);
  ++run.merged;
  run.unused += static_cast<int>(unused.size());
  if (notes.empty() && unused.empty()) return true;
  for (const CslValueNote& n : notes) {
    run.changed += n.changed;
    if (n.cut()) ++run.cut;
  }
  CslNamedLine named;
  named.line = line;
  named.notes = std::move(notes);
  named.unused = std::move(unused);
  cslname(run, std::move(named));
  return true;
}

void cslbuildrecord(const CslValue* const* byfield, std::vector<CslValueNote>& notes) {
  int lengths[kMaxFields] = {};
  int kept[kMaxFields] = {};
  for (int f = 0; f < db.fieldcount; ++f) lengths[f] = byfield[f] ? byfield[f]->length : 0;
  fitlengths(lengths, db.fieldcount, kCslTextMax - (db.fieldcount - 1), kept);
  int at = 0;
  for (int f = 0; f < db.fieldcount; ++f) {
    if (f > 0) recordbuffer[at++] = kLF;
    const CslValue* v = byfield[f];
    if (!v) continue;
    std::memcpy(recordbuffer + at, v->text.data(), static_cast<size_t>(kept[f]));
    at += kept[f];
    if (kept[f] == v->length && v->changed == 0) continue;
    CslValueNote note;
    note.field = f;
    note.had = v->length;
    note.kept = kept[f];
    note.changed = v->changed;
    if (v->changed > 0) {
      note.was = v->raw;
      note.stored.assign(v->text, 0, static_cast<size_t>(kept[f]));
    }
    notes.push_back(std::move(note));
  }
  closerecord(at);
}

namespace {

// The bytes of a UTF-8 file one at a time into code page 437 for a sink:
// the file's ASCII bytes, which alone give a line its shape, go to
// sink.ascii as they are; each other character goes to sink.literal as
// what it became, its bytes and whether it was changed (a byte order mark
// at the start becomes nothing, unchanged).
class Utf8Bytes {
 public:
  // Between two characters, past the first: an ASCII byte would go to the
  // sink as it is and change nothing here.
  bool between() const { return raw_.empty() && decoder_.started(); }

  template <class Sink>
  void feed(char byte, Sink& sink) {
    // ASCII bytes go through the decoder too: a byte order mark is dropped
    // only before the first character.
    raw_ += byte;
    decoded_.clear();
    int before = decoder_.changed();
    decoder_.feed(&byte, 1, decoded_);
    if (decoder_.midsequence()) return;
    bool ascii = static_cast<unsigned char>(byte) < 0x80;
    if (ascii && raw_.size() > 1) {
      // A sequence that this byte cut short (no file read as UTF-8 holds
      // one): its "?", then the byte itself.
      sink.literal(std::string_view(decoded_).substr(0, decoded_.size() - 1),
                   std::string_view(raw_).substr(0, raw_.size() - 1), decoder_.changed() - before);
      sink.ascii(byte);
    } else if (ascii) {
      sink.ascii(byte);
    } else {
      sink.literal(decoded_, raw_, decoder_.changed() - before);
    }
    raw_.clear();
  }

 private:
  Utf8Decoder decoder_;
  std::string decoded_;
  std::string raw_;   // the bytes of the character being read
};

// The lines of a file, byte by byte, into the open database. A line that
// ends inside quotes waits for the next one: both are read at once, as
// one joined line and as the next line on its own, so that either can be
// taken at the next LF without reading anything twice.
class LineReader {
 public:
  LineReader(CslTotals& run, const CslReading& reading)
      : run_(run),
        reading_(reading),
        first_(reading.first != CslFirstLine::record),
        expected_(reading.columns.empty() ? db.fieldcount : static_cast<int>(reading.columns.size())) {}

  // A byte of a line, not its LF.
  void take(char c) {
    if (!dropped(c)) pending_ = true;
    current_.take(c);
    if (joining_) next_.take(c);
  }

  // Whether a run of runbytes may go over whole (takerun): no line waits
  // for its join and no quote is closing.
  bool runs() const { return !joining_ && !current_.closing; }
  void takerun(const char* bytes, int n) {
    pending_ = true;
    current_.valuerun(bytes, n);
  }

  // What a character of a UTF-8 file became.
  void literal(std::string_view decoded, std::string_view raw, int changed) {
    if (decoded.empty() && changed == 0) return;
    pending_ = true;
    current_.literal(decoded, raw, changed);
    if (joining_) next_.literal(decoded, raw, changed);
  }

  // The LF of a line, or the end of the file after a last line without one.
  void lineend() {
    pending_ = false;
    ++ended_;
    if (joining_) {
      joining_ = false;
      if (shaped(current_) && current_.textlength(db.fieldcount) <= kCslTextMax) {
        finish(current_, false);
        current_.reset(ended_ + 1);
        return;
      }
      discard(current_);
      current_ = std::move(next_);
    }
    if (!current_.balanced() && !first_) {
      current_.value(kBlank);
      next_.reset(ended_ + 1);
      joining_ = true;
      return;
    }
    finish(current_, first_);
    first_ = false;
    current_.reset(ended_ + 1);
  }

  // The end of the file: a last line without LF is a line, and a line
  // still waiting for its join stays alone.
  void end() {
    if (pending_) lineend();
    if (joining_) discard(current_);
    joining_ = false;
  }

 private:
  bool shaped(const LineText& line) const { return line.balanced() && line.count == expected_; }

  void count() {
    ++run_.lines;
    if (reading_.line) reading_.line(run_.lines);
  }

  void name(CslNamedLine line) { cslname(run_, std::move(line)); }

  void discard(const LineText& line) {
    if (stopped_) {
      ++run_.notread;
      return;
    }
    count();
    ++run_.discarded;
    CslNamedLine named;
    named.line = line.line;
    named.kind = CslNamedLine::Kind::quotes;
    if (line.balanced()) {
      named.kind = CslNamedLine::Kind::values;
      named.values = line.count;
      named.expected = expected_;
    }
    name(std::move(named));
  }

  // An import's field names: what they lost on their way to code page 437.
  void names(const LineText& line) {
    CslNamedLine named;
    named.line = line.line;
    for (const CslValue& v : line.values) {
      run_.changed += v.changed;
      if (v.changed != 0) named.notes.push_back(cslnamenote(v));
    }
    if (!named.notes.empty()) name(std::move(named));
  }

  void finish(const LineText& line, bool header) {
    if (stopped_) {
      ++run_.notread;
      return;
    }
    if (header) {
      count();
      if (reading_.first == CslFirstLine::names) names(line);
      ++run_.skipped;
      return;
    }
    if (!shaped(line)) {
      discard(line);
      return;
    }
    count();
    std::vector<CslValueNote> notes;
    buildrecord(line, reading_.columns, notes);
    if (!cslstorerecord(run_, line.line, std::move(notes))) {
      // The rest of the file is only counted.
      stopped_ = true;
      run_.notread = 1;
    }
  }

  CslTotals& run_;
  const CslReading& reading_;
  bool first_;
  int expected_;
  LineText current_;
  bool joining_ = false;
  LineText next_;         // while joining: the line after current_'s first, alone
  bool stopped_ = false;
  bool pending_ = false;  // bytes of a line since the last LF
  int ended_ = 0;         // lines ended so far, joined ones each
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

// The values of a line as a record line gives them.
LineText linevalues(const HeaderLine& line) {
  LineText values;
  for (HeaderChar h : line)
    h.literal ? values.literal(std::string_view(&h.c, 1), {}, 0) : values.take(h.c);
  return values;
}

// The values of the line as a record line gives them, each followed by an
// LF; a value still open at the end does not count. -1 when at most
// kCslMaxNames of them pass the record limit.
int namesasvalues(const HeaderLine& line, std::string& names) {
  LineText values = linevalues(line);
  if (values.count > kCslMaxNames) return values.count;
  if (values.textlength(values.count) > kCslTextMax) return -1;
  int count = values.balanced() ? values.count : values.count - 1;
  for (int i = 0; i < count; ++i) names += values.values[static_cast<size_t>(i)].text + kLF;
  return count;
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
    void literal(std::string_view decoded, std::string_view, int) {
      for (char c : decoded) line.push_back({c, true});
    }
  } sink{line};
  Utf8Bytes utf8;
  for (char c : bytes) utf8.feed(c, sink);
  return line;
}

}  // namespace

bool cslencoding(int file, CslEncoding* encoding, bool* notutf8) {
  *encoding = CslEncoding::cp437;
  if (notutf8) *notutf8 = false;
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
  if (notutf8) *notutf8 = !scan.multibyteutf8() && !scan.ascii();
  return true;
}

namespace {

// The first line of the bytes read from a file's start, in code page 437;
// false when no line ends within them and they are not the whole file.
bool firstline(int n, CslEncoding encoding, HeaderLine* line) {
  const void* lf = std::memchr(workbuffer, kLF, static_cast<size_t>(n));
  // Without an LF the end of the file ends the line.
  if (!lf && n == kBlockSize) return false;
  size_t length = lf ? static_cast<size_t>(static_cast<const char*>(lf) - workbuffer) : static_cast<size_t>(n);
  *line = headerline(std::string_view(workbuffer, length), encoding);
  return true;
}

// A value as a field name: without the blanks at its ends, A to Z folded.
std::string namekey(std::string_view name) {
  size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  name = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

}  // namespace

int readcslheader(int csl, CslEncoding encoding, const char* title, Refusal* refusal) {
  int n = fileread(csl, workbuffer, kBlockSize);
  if (n < kMinCslBytes) return refuse(refusal, CslRefusal::notcsl, kNotCsl);
  // A file that ends before its first line does is no CSL file to import:
  // it holds no record, and a line cut short may be names cut short.
  if (!std::memchr(workbuffer, kLF, static_cast<size_t>(n)))
    return (n < kBlockSize ? refuse(refusal, CslRefusal::notcsl, kNotCsl)
                           : refuse(refusal, CslRefusal::headertoolong, kHeaderTooLong));
  HeaderLine line;
  firstline(n, encoding, &line);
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

bool cslfindheader(int file, CslEncoding encoding, CslHeader* header) {
  *header = CslHeader{};
  int n = fileread(file, workbuffer, kBlockSize);
  if (n < 0 || fileseek(file, 0) != 0) return false;
  HeaderLine line;
  if (!firstline(n, encoding, &line)) return true;
  LineText values = linevalues(line);
  if (!values.balanced() || values.count > kMaxFields) return true;
  std::vector<std::string> fields;
  for (int f = 0; f < db.fieldcount; ++f) fields.push_back(namekey(db.fieldnames[f]));
  std::vector<std::string> names;
  for (const CslValue& v : values.values) {
    names.push_back(namekey(v.text));
    if (std::find(fields.begin(), fields.end(), names.back()) == fields.end()) return true;
  }
  header->found = true;
  // Each column takes the first field of its name that no column before it
  // took, so that fields of one name go in their order.
  std::vector<bool> taken(fields.size());
  CslColumns columns;
  bool inorder = values.count == db.fieldcount;
  for (size_t i = 0; i < names.size(); ++i) {
    size_t f = 0;
    while (f < fields.size() && (taken[f] || fields[f] != names[i])) ++f;
    if (f == fields.size()) {
      header->refusal = Refusal(static_cast<int>(CslRefusal::twocolumns),
                                kTwoColumns + std::string(values.values[i].text));
      return true;
    }
    taken[f] = true;
    inorder = inorder && f == i;
    columns.push_back(static_cast<int>(f));
  }
  if (!taken[0]) {
    header->refusal =
        Refusal(static_cast<int>(CslRefusal::nokeycolumn), kNoKeyColumn + std::string(db.fieldnames[0]));
    return true;
  }
  if (!inorder) header->columns = std::move(columns);
  return true;
}

std::string plural(int count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string cslwhy(const CslNamedLine& line) {
  switch (line.kind) {
    case CslNamedLine::Kind::values:
      return plural(line.values, "value") + ", " + std::to_string(line.expected) + " expected";
    case CslNamedLine::Kind::quotes:
      return "quotes not closed";
    case CslNamedLine::Kind::nokey:
      return "no value for the key field";
    case CslNamedLine::Kind::changed:
      break;
  }
  return "";
}

CslValueNote cslnamenote(const CslValue& name) {
  CslValueNote note;
  note.had = note.kept = name.length;
  note.changed = name.changed;
  note.was = name.raw;
  note.stored = name.text;
  return note;
}

std::string cslcutwhy(const CslValueNote& note) {
  return "cut to fit (" + plural(note.had, "character") + ", " + std::to_string(note.kept) + " kept)";
}

CslTotals cslread(int file, CslEncoding encoding, const CslReading& reading) {
  settags(0);
  // The records go to the data file together, their counts once.
  dbbeginrun();
  CslTotals run;
  LineReader reader(run, reading);
  Utf8Bytes utf8;
  struct {
    LineReader& reader;
    void ascii(char c) { c == kLF ? reader.lineend() : reader.take(c); }
    void literal(std::string_view decoded, std::string_view raw, int changed) {
      reader.literal(decoded, raw, changed);
    }
  } sink{reader};
  for (;;) {
    int n = fileread(file, workbuffer, kReadPiece);
    if (n < 1) break;
    for (int i = 0; i < n;) {
      // Most of a file is runs of plain bytes inside values: those go over
      // whole.
      if (runbyte(workbuffer[i]) && reader.runs() && (encoding != CslEncoding::utf8 || utf8.between())) {
        int end = i + 1;
        while (end < n && runbyte(workbuffer[end])) ++end;
        reader.takerun(workbuffer + i, end - i);
        i = end;
        continue;
      }
      char c = workbuffer[i++];
      if (encoding == CslEncoding::utf8)
        utf8.feed(c, sink);
      else
        sink.ascii(c);
    }
  }
  reader.end();
  dbendrun();
  return run;
}

CslTotals cslread(int file, bool skipfirst, CslEncoding encoding,
                  const std::function<void(int line)>& line) {
  CslReading reading;
  reading.first = skipfirst ? CslFirstLine::names : CslFirstLine::record;
  reading.line = line;
  return cslread(file, encoding, reading);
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
