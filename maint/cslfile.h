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
//   LF       ends a line; one line is one record; a last line without LF is
//            not read
//   CR       ignored wherever it stands
//   ,        separates two values outside quotes; inside quotes a value byte
//   "        switches quoting on and off; inside quotes two of them stand
//            for one quote of the value
//   NUL      dropped (a record never holds a zero byte)
//   other    part of the current value, quoted or bare
// A line gives a record when its quotes are balanced and it has exactly
// fieldcount values. The record text (values, an LF after each but the
// last) is cut at 1021 bytes, so with its final LF it stays in front of the
// status byte. A line that ends inside quotes is joined to the next one,
// its LF read as a blank, when the two make one line of exactly fieldcount
// values within 1021 bytes; otherwise it is discarded on its own and the
// next line is read afresh. At most one LF is joined so; the joined line
// counts as one line read.
//
// An import's first line holds the field names, at most 15 of them, and
// is never joined. When nothing but commas, blanks and CR stands outside
// its quotes, the names are the texts between pairs of quotes; otherwise
// they are the line's values as a record line gives them (Name,Phone,City
// or Name,"Phone, home",City). A name still open at the line end does not
// count.
//
// Export writes every value and name between quotes, a quote in it
// doubled, the values separated by commas, one LF at the end, in the
// host's encoding (tohost).
#pragma once

#include <functional>
#include <string>

#include "db/refusal.h"

namespace kimo {

// Record text of one line before its final LF.
constexpr int kCslTextMax = 1021;
// Names an import's header may hold (a database holds up to 16 fields).
constexpr int kCslMaxNames = 15;

// Why an import's header is refused.
constexpr const char* kNotCsl = "not a valid CSL file";
constexpr const char* kHeaderTooLong = "CSL header too long";
constexpr const char* kTooManyNames = "CSL file has too many fields";
// Their codes (a Refusal's code).
enum class CslRefusal { notcsl = 1, headertoolong, toomanynames };

// How the bytes of a CSL file stand for characters.
enum class CslEncoding { cp437, utf8 };

// Reads the open CSL file from byte 0 to its end and puts it back at byte
// 0, and tells how it is to be read. Under KIMO_CHARSET=cp437 it reads
// nothing: cp437. False when a read fails or the file cannot be put back;
// the file cannot then be read as a whole.
bool cslencoding(int file, CslEncoding* encoding);

// Reads the first bytes of an import's CSL file into recordbuffer and turns
// its first line into the field-name block that dbcreate takes. Returns the
// number of names, or 0 with *refusal set to why the header is refused. The
// first line must end within the first 1024 bytes of the file. The names
// must fit the header of the new database beside its title.
int readcslheader(int csl, CslEncoding encoding, const char* title, Refusal* refusal);

// The counts of one reading run.
struct CslTotals {
  int lines = 0;       // lines read (a joined line once)
  int merged = 0;      // records added
  int skipped = 0;     // an import's header, and records the database holds already
  int discarded = 0;   // lines that give no record
  // Characters that code page 437 lacks, in the records added and in an
  // import's header line.
  int changed = 0;
  // dbaddrec's refusal that stopped the run (the record limits), if any.
  Refusal stopped;
  // After a stop: the lines left unread, the refused one included, counted
  // by reading on to the end of the file.
  int notread = 0;
};

// Reads the open CSL file from its position to its end into the open
// database; skipfirst passes over the first line (an import's header).
// Clears all tags first; every record added is tagged. line, when given, is
// told the number of each line as it is taken (before it is stored).
CslTotals cslread(int file, bool skipfirst, CslEncoding encoding,
                  const std::function<void(int line)>& line = {});

// The field names of the open database as a CSL line, in the host's
// encoding.
std::string cslheaderline();
// The record in recordbuffer as a CSL line (every value quoted, LF at the
// end), in the host's encoding.
std::string cslrecordline();

}  // namespace kimo
