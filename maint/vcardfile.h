// vCard files: records written as vCard 4.0 cards (RFC 6350), and the
// cards that phones and address books write (vCard 2.1, 3.0 and 4.0) read
// as values under field names. Which property a field gives and which
// field name a property is read under is maint/cardfields.h's table.
//
// Writing: per record BEGIN:VCARD, VERSION:4.0, FN (always: empty when the
// name field is empty or there is none), N when the name has a word, then
// the other fields' properties in field order, END:VCARD. N comes from the
// name: "Last, First" as N:Last;First;;;, "First Middle Last" as
// N:Last;First Middle;;;, one word as N:Word;;;;. The address fields make
// one ADR, where the first of them stands (PO box; extended; street;
// locality; region; postal code; country); two fields of one component are
// joined by a line break, as two street lines are. A birthday that has the
// shape of a 4.0 date (19700512, 1970, 1970-05, --0512, --05, ---12) is
// written as it is, any other as BDAY;VALUE=text. An empty value gives no
// property. Lines end in CR LF and are folded before 76 octets, never
// inside a UTF-8 sequence; in a value "\" "," ";" and a line end are
// written \\ \, \; \n (the components of N and ADR each so, apart by bare
// ";"), another control character but TAB as a blank. No UID or REV: the
// same records give the same bytes.
//
// Reading gives per card "Name" first (FN, or when that is missing or
// empty the parts of N, "Prefix Given Additional Family Suffix" as far as
// they are there), then the other values in the order found, each under
// the table's name: a TEL ("tel:" in front of a URI value dropped), an ADR
// as its components (PO box and extended joined before the street by ",
// "), ORG as its non-empty units joined by ", ". Skipped, by the
// property's name: a property the table lacks (PHOTO, X-ABLABEL, ...), a
// second one read under a name already found (a second TEL of one kind, a
// second EMAIL or ADR), base64 values, and values in a character set other
// than UTF-8, ASCII, Latin-1 and Windows-1252. VERSION, PRODID, REV and
// UID, which are about the card and not its person, are no values, nor is
// N beside FN; nor is a property whose value is empty.
//
// What the reader undoes: folded lines (a line end, CR LF or LF, and one
// blank or tab after it), group prefixes ("item1."), parameters in every
// form (TYPE=a,b and TYPE=a;TYPE=b, quoted values, 2.1's bare ;CELL;HOME),
// quoted-printable values with their soft line breaks, the escapes \n \N
// \, \; \: \\ (a line break in a value is given as "\n", CR LF and CR as
// well); 2.1's base64 lines without a leading blank are passed over. A
// value is UTF-8 unless its CHARSET names another; one that is not valid
// UTF-8 is read as Windows-1252, and so is one named Latin-1 (the web's
// reading of that label).
// Refusals:
//   line L: expected BEGIN:VCARD                 (text outside a card)
//   line L: card N: not a property line          (no name, or no ':')
//   line L: card N: BEGIN:VCARD inside a card
//   line L: card N: expected END:VCARD           (END of something else)
//   line L: card N: the card has no END:VCARD    (L its BEGIN's line)
#pragma once

#include <memory>
#include <string_view>

#include "maint/cardfields.h"
#include "maint/formats.h"

namespace kimo {

// A vCard 4.0 writer.
std::unique_ptr<RecordFormat> vcardformat();

// The cards of a vCard file.
ReadResult vcardread(std::string_view text);

}  // namespace kimo
