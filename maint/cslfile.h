// CSL files without a screen: the choice of how a file's bytes stand for
// characters, the header line of an import turned into field names, the
// reading loop that adds a file's lines to the open database, and the lines
// an export writes. Keeps no state; the records go through dbaddrec, and a
// reading run leaves exactly the records it added tagged. The screens
// around them are maint/csl.h's.
//
// Characters: a file that is valid UTF-8 over its whole length and holds a
// multi-byte sequence (a byte order mark counts; a leading one is dropped)
// is read as UTF-8 and turned into code page 437, a character that code
// page 437 lacks transliterated or "?" (each one counted as changed). Any
// other file, and every file under KIMO_CHARSET=cp437, is code page 437
// bytes as they are. A line's shape (quotes, commas, CR, LF) comes from the
// file's own ASCII bytes; what a UTF-8 character becomes is always part of
// a value, even a transliteration to a quote or a comma.
//
// CSL file, bytes read one at a time:
//   LF       ends a line; one line is one record; the end of the file ends
//            a last line without LF
//   CR       ignored wherever it stands
//   ,        separates two values outside quotes; inside quotes a value byte
//   "        switches quoting on and off; inside quotes two of them stand
//            for one quote of the value
//   NUL      dropped (a record never holds a zero byte)
//   other    part of the current value, quoted or bare
// A line gives a record when its quotes are balanced and it has exactly as
// many values as there are columns (the fields, or the columns a header
// named). The record text (the field values, an LF after each but the
// last) holds at most 1021 bytes, so with its final LF it stays in front of
// the status byte: when a line's values do not fit, the longest of them
// are cut to one length, the largest with which the record fits (a byte
// more for the first of them while room is left), so that every field keeps
// its value and the short ones stay whole. A line that ends inside quotes is joined to the next one, its LF read as a
// blank, when the two make one line of exactly the columns' values that
// fits without a cut; otherwise it is discarded on its own and the next
// line is read afresh. At most one LF is joined so; the joined line counts
// as one line read.
//
// Every line that is not stored as it stood is named (CslNamedLine): a line
// discarded, with why, and a line stored with a value cut to fit or with
// characters that code page 437 lacks.
//
// An import's first line holds the field names, at most 15 of them, and
// is never joined. When nothing but commas, blanks and CR stands outside
// its quotes, the names are the texts between pairs of quotes; otherwise
// they are the line's values as a record line gives them (Name,Phone,City
// or Name,"Phone, home",City). A name still open at the line end does not
// count.
//
// A merged file's first line is a header (cslfindheader) when every one of
// its values names a field of the open database (A to Z folded, blanks at
// the ends ignored): its columns then go into the fields they name.
//
// Export writes every value and name between quotes, a quote in it
// doubled, the values separated by commas, one LF at the end, in the
// host's encoding (tohost).
#pragma once
#include <algorithm>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/refusal.h"

namespace kimo {

// Record text of one line before its final LF.
constexpr int kCslTextMax = 1021;
// Names an import's header may hold (a database holds up to 16 fields).
constexpr int kCslMaxNames = 15;

// Lines not stored as they stood that a run keeps named; the rest are
// counted only.
constexpr int kCslNamedMax = 1000;

// Why an import's header is refused.
constexpr const char* kNotCsl = "not a valid CSL file";
constexpr const char* kHeaderTooLong = "CSL header too long";
constexpr const char* kTooManyNames = "CSL file has too many fields";
// Why a merged file's header cannot be used: "no column for the key field
// Name", "two columns for the field Phone" (the name in code page 437).
constexpr const char* kNoKeyColumn = "no column for the key field ";
constexpr const char* kTwoColumns = "two columns for the field ";
// Their codes (a Refusal's code).
enum class CslRefusal { notcsl = 1, headertoolong, toomanynames, nokeycolumn, twocolumns };

// How the bytes of a CSL file stand for characters.
enum class CslEncoding { cp437, utf8 };

// Reads the open CSL file from byte 0 to its end and puts it back at byte
// 0, and tells how it is to be read. Under KIMO_CHARSET=cp437 it reads
// nothing: cp437. *notutf8 (when given) tells a file read as code page 437
// because it holds bytes above 127 that are not UTF-8 (a guess, which a
// named character set would have made unnecessary). False when a read
// fails or the file cannot be put back; the file cannot then be read as a
// whole.
bool cslencoding(int file, CslEncoding* encoding, bool* notutf8 = nullptr);

// Reads the first bytes of an import's CSL file into recordbuffer and turns
// its first line into the field-name block that dbcreate takes. Returns the
// number of names, or 0 with *refusal set to why the header is refused. The
// first line must end within the first 1024 bytes of the file. The names
// must fit the header of the new database beside its title.
int readcslheader(int csl, CslEncoding encoding, const char* title, Refusal* refusal);

// How the columns of a file go into the fields: column i into field
// columns[i] (0 the first); empty, column i into field i.
using CslColumns = std::vector<int>;

// What a merged file's first line is to the open database.
struct CslHeader {
  bool found = false;    // a header: every value the name of a field
  CslColumns columns;    // where its columns go; empty when they are the fields in order
  Refusal refusal;       // a header that cannot be used
};
// Reads the first line of the open CSL file from byte 0 (at most 1024
// bytes) and puts the file back at byte 0. Its values, with balanced
// quotes, each naming a field, make it the header; it is refused when it
// names a field twice or leaves out the key field. A header naming the
// fields in their order takes the columns by position; in another order, or
// naming some of the fields, by name, and the fields not named stay empty.
// False when the file cannot be read or put back.
bool cslfindheader(int file, CslEncoding encoding, CslHeader* header);

// The bytes of a value as the file holds them are kept this far, to name
// the value when its characters change; no stored value comes near it.
constexpr size_t kCslRawMax = 8 * kCslTextMax;

// A value bound for a field as a reading run holds it.
struct CslValue {
  std::string text;   // code page 437: its first kCslTextMax bytes, more than any record holds
  int length = 0;     // all its bytes
  int changed = 0;    // characters code page 437 lacks
  std::string raw;    // the value as the file holds it (UTF-8), up to kCslRawMax bytes

  void add(char c) {
    if (text.size() < static_cast<size_t>(kCslTextMax)) text += c;
    ++length;
  }
  void addraw(std::string_view bytes) {
    if (raw.size() + bytes.size() <= kCslRawMax) raw.append(bytes);
  }
  // A run of bytes, each as add and addraw of it alone would take it.
  void addrun(const char* bytes, size_t n) {
    if (text.size() < static_cast<size_t>(kCslTextMax))
      text.append(bytes, std::min(n, static_cast<size_t>(kCslTextMax) - text.size()));
    length += static_cast<int>(n);
    if (raw.size() < static_cast<size_t>(kCslRawMax))
      raw.append(bytes, std::min(n, static_cast<size_t>(kCslRawMax) - raw.size()));
  }
};

// A value of a stored line that the record does not hold as it stood.
struct CslValueNote {
  int field = -1;          // the field it went to (0 the first); -1: an import's field name
  int had = 0;             // its characters (code page 437 ones, as converted)
  int kept = 0;            // those stored: fewer when it was cut to fit
  int changed = 0;         // characters code page 437 lacks
  std::string was;         // the value as the file holds it (UTF-8), when changed
  std::string stored;      // the value as stored (code page 437), when changed
  bool cut() const { return kept < had; }
};

// A line of the file that was not stored as it stood.
struct CslNamedLine {
  enum class Kind {
    values,    // discarded: values is not expected
    quotes,    // discarded: its quotes are not closed at its end
    nokey,     // discarded: another format's record without a value for the key field
    changed,   // stored, with the values of notes cut or changed (or unused)
  };
  int line = 0;            // its number in the file, from 1 (a joined line: its first)
  Kind kind = Kind::changed;
  // Kind::changed: the values of another format's record that no field
  // took, by the names the file gives them (a vCard's PHOTO, say).
  std::vector<std::string> unused;
  int values = 0;          // Kind::values: the values it has
  int expected = 0;        // Kind::values: the columns
  std::vector<CslValueNote> notes;
};

// "1 line", "2 lines": the count and the noun, an "s" behind it but for 1.
std::string plural(int count, const char* noun);
// Why a named line was discarded: "4 values, 3 expected", "quotes not
// closed".
std::string cslwhy(const CslNamedLine& line);
// A value cut to fit: "cut to fit (2000 characters, 1017 kept)".
std::string cslcutwhy(const CslValueNote& note);
// The note of a field name that lost characters on its way to code page
// 437: had and kept its whole length, was and stored its two spellings.
CslValueNote cslnamenote(const CslValue& name);

struct CslTotals;
// A named line counted in the run and kept when it is among the first.
void cslname(CslTotals& run, CslNamedLine line);

// The record of values by field (null: an empty field) into recordbuffer,
// cut to fit when they do not (the longest cut to one length, so short
// values stay whole); notes gets every value not stored as it stood.
void cslbuildrecord(const CslValue* const* byfield, std::vector<CslValueNote>& notes);
// The record in recordbuffer (cslbuildrecord's, with its notes) stored in a
// run of additions as a line of a file is: skipped when the database holds
// it already (the collision test of an addition), else added and tagged,
// its notes (and the values no field took) counted and the line named.
// False when the record limits refused it (run.stopped says why): the run
// is over, and the caller counts the rest as not read.
bool cslstorerecord(CslTotals& run, int line, std::vector<CslValueNote> notes,
                    std::vector<std::string> unused = {});

// The counts of one reading run.
struct CslTotals {
  int lines = 0;       // lines read (a joined line once)
  int merged = 0;      // records added
  int skipped = 0;     // an import's header, and records the database holds already
  int discarded = 0;   // lines that give no record
  // Characters that code page 437 lacks, in the records added and in an
  // import's header line.
  int changed = 0;
  int cut = 0;         // values of the records added that were cut to fit
  int unused = 0;      // values of another format's records that no field took
  // dbaddrec's refusal that stopped the run (the record limits), if any.
  Refusal stopped;
  // After a stop: the lines left unread, the refused one included, counted
  // by reading on to the end of the file.
  int notread = 0;
  // The lines not stored as they stood, in file order: the first
  // kCslNamedMax of them, and how many there were.
  std::vector<CslNamedLine> named;
  int namedcount = 0;
  // The file was read as code page 437 for want of a character set: it
  // holds bytes above 127 that are not UTF-8 (set by the flows).
  bool guessedcp437 = false;

  // Lines discarded or values cut: the records are not all the file holds.
  bool leftout() const { return discarded > 0 || cut > 0; }
  // Nothing discarded, cut, changed or left unused.
  bool asitstood() const { return !leftout() && changed == 0 && unused == 0; }
};

// What the first line of a run is.
enum class CslFirstLine {
  record,   // a line like any other (the full-screen merge)
  names,    // an import's header: the new database's field names, skipped
  header,   // a merged file's header, skipped
};

// How a run reads its file.
struct CslReading {
  CslFirstLine first = CslFirstLine::record;
  CslColumns columns;                        // empty: by position
  std::function<void(int line)> line;        // told each line's number as it is taken
};

// Reads the open CSL file from its position to its end into the open
// database, as reading says. Clears all tags first; every record added is
// tagged. reading.line, when given, is told the number of each line as it
// is taken (before it is stored).
CslTotals cslread(int file, CslEncoding encoding, const CslReading& reading);
// The same by position; skipfirst passes over the first line as an
// import's header.
CslTotals cslread(int file, bool skipfirst, CslEncoding encoding,
                  const std::function<void(int line)>& line = {});

// The field names of the open database as a CSL line, in the host's
// encoding.
std::string cslheaderline();
// The record in recordbuffer as a CSL line (every value quoted, LF at the
// end), in the host's encoding.
std::string cslrecordline();

}  // namespace kimo
