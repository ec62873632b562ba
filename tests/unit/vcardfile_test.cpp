// vCard: the cards the writer makes (names, escapes, folding, the address,
// dates), the cards of phones and address books as the reader gives them,
// its refusals; and records written, read and written again as the same
// bytes.
#include "maint/vcardfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kimo {
namespace {

using Names = std::vector<std::string>;

// The cards of records of these fields.
std::string cards(const Names& names, const std::vector<Names>& records) {
  std::unique_ptr<RecordFormat> writer = vcardformat();
  return writetable(*writer, names, "people", records);
}

// A card of the content lines, each ended by CR LF.
std::string card(const Names& lines) {
  std::string out = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
  for (const std::string& l : lines) out += l + "\r\n";
  return out + "END:VCARD\r\n";
}

TEST(CardWriting, EveryKindOfProperty) {
  const Names names = {"Name",  "Phone",    "Fax",   "Mobile", "E-mail",  "Work e-mail",
                       "City",  "Street",   "Zip",   "Country", "Birthday", "Web",
                       "Notes", "Company",  "Title", "Shoe size"};
  const Names values = {"Baker, Thomas",
                        "+44 113 496 0000",
                        "+44 113 496 0001",
                        "07700 900123",
                        "tom@example.com",
                        "t.baker@work.example",
                        "Leeds",
                        "12 High St; Flat 2",
                        "LS1 1AA",
                        "UK",
                        "1970-05-12",
                        "https://example.com/tom",
                        "Likes tea, not coffee\nCall after 6",
                        "Baker & Sons",
                        "Owner",
                        "44"};
  // The properties follow an order of their own, so Mobile comes before Fax though the record has
  // it after. Street, City, Zip and Country merge into one ADR of seven parts; empty parts keep
  // their semicolons, and the semicolon inside "12 High St; Flat 2" is escaped so that it does not
  // count as a separator. Shoe size matches no standard property and becomes X-KIMO- with the name
  // in capitals and a hyphen for the blank.
  EXPECT_EQ(cards(names, {values}), card({"FN:Baker\\, Thomas",
                                          "N:Baker;Thomas;;;",
                                          "TEL;TYPE=voice:+44 113 496 0000",
                                          "TEL;TYPE=cell:07700 900123",
                                          "TEL;TYPE=fax:+44 113 496 0001",
                                          "EMAIL:tom@example.com",
                                          "EMAIL;TYPE=work:t.baker@work.example",
                                          "ADR:;;12 High St\\; Flat 2;Leeds;;LS1 1AA;UK",
                                          "BDAY;VALUE=text:1970-05-12",
                                          "URL:https://example.com/tom",
                                          "NOTE:Likes tea\\, not coffee\\nCall after 6",
                                          "ORG:Baker & Sons",
                                          "TITLE:Owner",
                                          "X-KIMO-SHOE-SIZE:44"}));
}

TEST(CardWriting, NComesFromTheName) {
  struct Case {
    const char* name;
    Names lines;
  };
  // N splits at the comma if there is one; otherwise the last word is the family name. FN keeps
  // the double blank of "Mary Ann  Smith", N drops it. A name with nothing on either side, such as
  // " " or ",", gives no N line, but FN is still written.
  const Case cases[] = {
      {"Baker, Thomas", {"FN:Baker\\, Thomas", "N:Baker;Thomas;;;"}},
      {"Mary Ann  Smith", {"FN:Mary Ann  Smith", "N:Smith;Mary Ann;;;"}},
      {"de la Cruz, Juan Carlos", {"FN:de la Cruz\\, Juan Carlos", "N:de la Cruz;Juan Carlos;;;"}},
      {"Cher", {"FN:Cher", "N:Cher;;;;"}},
      {"Smith, ", {"FN:Smith\\, ", "N:Smith;;;;"}},
      {"O;Neil", {"FN:O\\;Neil", "N:O\\;Neil;;;;"}},
      {" ", {"FN: "}},
      {"", {"FN:"}},
      {",", {"FN:\\,"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cards({"Name"}, {{c.name}}), card(c.lines)) << c.name;
}

TEST(CardWriting, EmptyValuesGiveNoPropertyButEveryCardHasFn) {
  EXPECT_EQ(cards({"Phone", "Note", "City"}, {{"", "", ""}}), card({"FN:"}));
  EXPECT_EQ(cards({"Phone"}, {{"1"}}), card({"FN:", "TEL;TYPE=voice:1"})) << "no name field";
  EXPECT_EQ(cards({"Name"}, {}), "");
}

TEST(CardWriting, ValuesAreEscaped) {
  struct Case {
    const char* value;
    const char* line;
  };
  // CR LF counts as one line end, so "l1\r\nl2" gets a single \n, as a lone CR or LF does. The tab
  // stays, the other three control bytes become one blank each, and colon and quotes are not
  // escaped.
  const Case cases[] = {
      {"back\\slash", "NOTE:back\\\\slash"},
      {"a,b;c", "NOTE:a\\,b\\;c"},
      {"l1\r\nl2\rl3\nl4", "NOTE:l1\\nl2\\nl3\\nl4"},
      {"tab\there\x01\x1F\x7F.", "NOTE:tab\there   ."},
      {"colon: \"ok\"", "NOTE:colon: \"ok\""},
  };
  for (const Case& c : cases) EXPECT_EQ(cards({"Note"}, {{c.value}}), card({"FN:", c.line})) << c.value;
}

TEST(CardWriting, ABirthdayInTheShapeOfADateIsWrittenAsOne) {
  struct Case {
    const char* value;
    bool date;
  };
  // The accepted shapes are eight digits, a year, a year with a two-digit month, and the forms
  // whose leading hyphens replace a missing year or month. "1970-05-12" has none of these shapes,
  // so it goes out as text with its value unchanged, and so does "197005".
  const Case cases[] = {
      {"19700512", true},    {"1970", true},        {"1970-05", true},      {"--0512", true},
      {"--05", true},        {"---12", true},       {"1970-05-12", false},  {"12/05/1970", false},
      {"May 12", false},     {"197005", false},     {"1970-5", false},      {"--5", false},
      {"19700512x", false},
  };
  for (const Case& c : cases) {
    std::string line = std::string(c.date ? "BDAY:" : "BDAY;VALUE=text:") + c.value;
    EXPECT_EQ(cards({"Birthday"}, {{c.value}}), card({"FN:", line})) << c.value;
  }
}

// A card's properties stand in the order of a database made from cards,
// whatever the order of the fields: its address among them where the
// address does, however its fields lie.
TEST(CardWriting, OneAddressInItsPlaceAmongTheProperties) {
  const Names names = {"Name", "Address 1", "Note", "Address 2", "Country", "Region"};
  // Address 1 and Address 2 share the street part, joined by a line break, and Region fills the
  // part after the city. ADR comes before NOTE even though the Note field lies between the two
  // address fields.
  EXPECT_EQ(cards(names, {{"A", "1 Road", "n", "Flat 3", "", "West; North"}}),
            card({"FN:A", "N:A;;;;", "ADR:;;1 Road\\nFlat 3;;West\\; North;;", "NOTE:n"}));
  // One filled part is enough for an ADR: six semicolons hold the empty places before UK.
  EXPECT_EQ(cards(names, {{"A", "", "n", "", "UK", ""}}),
            card({"FN:A", "N:A;;;;", "ADR:;;;;;;UK", "NOTE:n"}));
  EXPECT_EQ(cards(names, {{"A", "", "n", "", "", ""}}), card({"FN:A", "N:A;;;;", "NOTE:n"}));
}

// The card's physical lines (without their CR LF), checking that every one
// ends in CR LF.
Names physicallines(const std::string& text) {
  Names lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF";
    // The failed EXPECT does not stop the loop, so the break has to: npos + 2 wraps round to 1 and
    // the search would start again near the front.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "a bare LF";
    at = end + 2;
  }
  return lines;
}

TEST(CardWriting, LongLinesAreFoldedBefore76OctetsAndNeverInsideACharacter) {
  struct Case {
    std::string value;
    Names lines;   // the note's physical lines
  };
  const std::string x69(69, 'x'), x70(70, 'x');
  // A line holds at most 75 bytes without its CR LF. "NOTE:" and 70 x make exactly 75, so one more
  // byte moves to the next line. After 69 x one byte is left, too few for the two of C3 A9, and
  // the whole character moves. The blank that starts a continuation counts too, leaving 74 bytes
  // for text.
  const Case cases[] = {
      {x70, {"NOTE:" + x70}},
      {x70 + "y", {"NOTE:" + x70, " y"}},
      {x69 + "\xC3\xA9", {"NOTE:" + x69, " \xC3\xA9"}},
      {x69 + "\xE2\x82\xAC", {"NOTE:" + x69, " \xE2\x82\xAC"}},
      {x70 + std::string(74, 'z') + "w", {"NOTE:" + x70, " " + std::string(74, 'z'), " w"}},
  };
  for (const Case& c : cases) {
    Names lines = physicallines(cards({"Note"}, {{c.value}}));
    // The other four lines are BEGIN, VERSION, FN and END. Checking the size first keeps the slice
    // below within the vector.
    ASSERT_EQ(lines.size(), 4 + c.lines.size()) << c.value;
    EXPECT_EQ(Names(lines.begin() + 3, lines.end() - 1), c.lines) << c.value;
  }
  // A long value of characters of every length.
  std::string note;
  for (int i = 0; i < 40; ++i) note += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80;";
  Names lines = physicallines(cards({"Note"}, {{note}}));
  std::string unfolded;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 75u) << line;
    std::string_view piece = line;
    // The blank of the fold is removed first, so the check below starts at what must be the first
    // byte of a character; a utf8sequence of 0 there means that the fold cut one.
    if (piece.starts_with(' ')) piece.remove_prefix(1);
    for (size_t at = 0; at < piece.size(); at += std::max<size_t>(utf8sequence(piece, at), 1))
      ASSERT_NE(utf8sequence(piece, at), 0u) << "a character cut at the fold: " << line;
    // Unfolding joins a continuation without its blank and puts an LF before the other lines. The
    // search below, with an LF at both ends, then demands the whole note as one line and nothing
    // more.
    unfolded += line.starts_with(' ') ? line.substr(1) : "\n" + line;
  }
  std::string escaped;
  for (char c : note) escaped += c == ';' ? std::string("\\;") : std::string(1, c);
  EXPECT_NE(unfolded.find("\nNOTE:" + escaped + "\n"), std::string::npos) << unfolded;
}

// The values of the cards as "name=value" lines, skipped names in [].
std::string shown(const ReadResult& r) {
  std::string out;
  for (const FoundRecord& rec : r.records) {
    out += "#" + std::to_string(rec.number) + "@" + std::to_string(rec.line) + ":";
    for (const NamedValue& v : rec.values) out += "\n  " + v.name + "=" + v.value;
    for (const std::string& s : rec.skipped) out += "\n  [" + s + "]";
    out += "\n";
  }
  return out;
}

// Lines joined by CR LF.
std::string crlf(const Names& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

TEST(CardReading, APhonesVersion21CardWithQuotedPrintable) {
  const std::string text = crlf({
      "BEGIN:VCARD",
      "VERSION:2.1",
      "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;;",
      "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:J=C3=BCrgen M=C3=BCller",
      "TEL;CELL;PREF:+49 170 1234567",
      "TEL;HOME;VOICE:+49 30 1234567",
      "TEL;WORK;FAX:+49 30 7654321",
      "EMAIL;INTERNET:juergen@example.de",
      "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hauptstra=C3=9Fe 1;Berlin;;10115;Deutschland",
      "NOTE;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:Erste Zeile=0D=0AZweite Zeile, sehr lang, daher=",
      " mit weichem Zeilen=",
      "umbruch",
      "TITLE;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:Gesch=E4ftsf=FChrer",
      "ORG;CHARSET=SHIFT_JIS:\x83\x65\x83\x58\x83\x67",
      "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD",
      "/2wBDAP//////////////////////",
      "AAAA",
      "",
      "END:VCARD",
  });
  // The "=" ending a quoted-printable line joins the next line as it stands, so the blank before
  // "mit" belongs to the text and is kept; =0D=0A becomes a single LF. The base64 photo goes on
  // over lines without a leading blank, which must not be taken for properties.
  ReadResult r = vcardread(text);
  EXPECT_TRUE(r.ok()) << r.refusal;
  // FN gives the name, so N is neither shown nor listed as skipped. The byte E4 of ISO-8859-1
  // comes out as C3 A4 in UTF-8, while ORG, marked SHIFT_JIS, is skipped rather than stored in
  // bytes of another character set.
  EXPECT_EQ(shown(r),
            "#1@1:\n"
            "  Name=J\xC3\xBCrgen M\xC3\xBCller\n"
            "  Mobile=+49 170 1234567\n"
            "  Home phone=+49 30 1234567\n"
            "  Fax=+49 30 7654321\n"
            "  E-Mail=juergen@example.de\n"
            "  Address=Hauptstra\xC3\x9F" "e 1\n"
            "  City=Berlin\n"
            "  Zip=10115\n"
            "  Country=Deutschland\n"
            "  Note=Erste Zeile\nZweite Zeile, sehr lang, daher mit weichem Zeilenumbruch\n"
            "  Title=Gesch\xC3\xA4" "ftsf\xC3\xBChrer\n"
            "  [ORG]\n"
            "  [PHOTO]\n");
}

TEST(CardReading, AVersion30CardWithGroupsTypeListsAndAPhoto) {
  const std::string text = crlf({
      "BEGIN:VCARD",
      "VERSION:3.0",
      "FN:Anna Svensson",
      "N:Svensson;Anna;;;",
      "item1.EMAIL;TYPE=INTERNET,HOME:anna@example.se",
      "item1.X-ABLabel:Home",
      "item2.EMAIL;TYPE=INTERNET;TYPE=WORK:anna@work.example",
      "TEL;TYPE=CELL,VOICE:+46 70 123 45 67",
      "TEL;TYPE=\"work,voice\":+46 8 123 45 67",
      "TEL;TYPE=CELL:+46 70 999 99 99",
      "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////",
      " ////////////////////////////////////////////////////////////////////////",
      "\tAAAA",
      "NOTE:Tack f\xC3\xB6r allt\\, vi ses\\n",
      " snart\\; hej \\\\ \\N!",
      "END:VCARD",
  });
  ReadResult r = vcardread(text);
  EXPECT_TRUE(r.ok()) << r.refusal;
  // A group such as "item1." is dropped from the property name. The first EMAIL takes E-Mail and
  // the second is listed as skipped even though its type is WORK; the second CELL number likewise
  // finds Mobile taken. The blank before "snart" belongs to the fold and goes, and both \n and \N
  // give a line break.
  EXPECT_EQ(shown(r),
            "#1@1:\n"
            "  Name=Anna Svensson\n"
            "  E-Mail=anna@example.se\n"
            "  Mobile=+46 70 123 45 67\n"
            "  Work phone=+46 8 123 45 67\n"
            "  Note=Tack f\xC3\xB6r allt, vi ses\nsnart; hej \\ \n!\n"
            "  [X-ABLABEL]\n"
            "  [EMAIL]\n"
            "  [TEL]\n"
            "  [PHOTO]\n");
}

TEST(CardReading, AnAppleLikeCardWithLfLineEnds) {
  const std::string text =
      "BEGIN:VCARD\n"
      "VERSION:3.0\n"
      "PRODID:-//Apple Inc.//macOS 14.0//EN\n"
      "N:Appleseed;Johnny;;;\n"
      "FN:Johnny Appleseed\n"
      "ORG:Apple Inc.;\n"
      "TITLE:Engineer\n"
      "item1.EMAIL;type=INTERNET;type=pref:johnny@example.com\n"
      "item2.TEL;type=CELL;type=VOICE;type=pref:+1 (408) 555-0100\n"
      "TEL;type=WORK;type=VOICE:+1 408 555 0101\n"
      "item3.ADR;type=HOME;type=pref:;;1 Infinite Loop;Cupertino;CA;95014;United States\n"
      "item3.X-ABADR:us\n"
      "item4.URL;type=pref:https://example.com\n"
      "item4.X-ABLabel:_$!<HomePage>!$_\n"
      "BDAY;value=date:1970-05-12\n"
      "NOTE:Likes apples\\, pears\\nand plums\n"
      "REV:2024-01-01T00:00:00Z\n"
      "UID:1234-5678\n"
      "X-ABUID:1234-5678:ABPerson\n"
      "END:VCARD\n";
  ReadResult r = vcardread(text);
  EXPECT_TRUE(r.ok()) << r.refusal;
  // PRODID, REV and UID are passed over without being listed, unlike the X- properties that have
  // no field. The empty second part of ORG adds nothing to the value.
  EXPECT_EQ(shown(r),
            "#1@1:\n"
            "  Name=Johnny Appleseed\n"
            "  Organization=Apple Inc.\n"
            "  Title=Engineer\n"
            "  E-Mail=johnny@example.com\n"
            "  Mobile=+1 (408) 555-0100\n"
            "  Work phone=+1 408 555 0101\n"
            "  Address=1 Infinite Loop\n"
            "  City=Cupertino\n"
            "  State=CA\n"
            "  Zip=95014\n"
            "  Country=United States\n"
            "  URL=https://example.com\n"
            "  Birthday=1970-05-12\n"
            "  Note=Likes apples, pears\nand plums\n"
            "  [X-ABADR]\n"
            "  [X-ABLABEL]\n"
            "  [X-ABUID]\n");
}

TEST(CardReading, NamesCharacterSetsAndOwnProperties) {
  // Without FN the name is put together from N as prefix, given name, additional name, family name
  // and suffix. The "tel:" of a URI is cut off. The bytes E9 and 80 in the note are not valid
  // UTF-8 and are read as windows-1252, where 80 is the euro sign. The empty TITLE gives neither a
  // value nor a skipped name.
  const std::string text = crlf({
      "begin:vcard",
      "VERSION:4.0",
      "N:Doe;Jane;Q.;Dr.;Jr.",
      "TEL;VALUE=uri;TYPE=\"voice,home\":tel:+1-555-555-0100",
      "TEL;TYPE=iphone:+1 555 0199",
      "NOTE:caf\xE9 \x80",
      "TITLE:",
      "ADR:PO Box 7;Suite 2;1 Main St\\, West;Springfield;IL;62701;USA",
      "ADR:;;2 Other St;;;;",
      "X-KIMO-SHOE-SIZE:44",
      "X-KIMO-PHONE:123",
      "X-KIMO-NAME:Jane",
      "X-KIMO-:x",
      "X-KIMO-LAST-NAME:Doe",
      "KIND:individual",
      "URL;CHARSET=windows-1252:http://example.com/\x93q\x94",
      "end:vcard",
      "BEGIN:VCARD",
      "FN:",
      "N:;Solo;;;",
      "END:VCARD",
      "BEGIN:VCARD",
      "END:VCARD",
  });
  ReadResult r = vcardread(text);
  EXPECT_TRUE(r.ok()) << r.refusal;
  // An X-KIMO- property becomes a field named after the rest, so SHOE-SIZE gives "Shoe size";
  // PHONE, NAME and the bare prefix are skipped instead. The empty FN of the second card gives way
  // to its N, and the third card, with no properties, still gets an empty Name.
  EXPECT_EQ(shown(r),
            "#1@1:\n"
            "  Name=Dr. Jane Q. Doe Jr.\n"
            "  Home phone=+1-555-555-0100\n"
            "  Mobile=+1 555 0199\n"
            "  Note=caf\xC3\xA9 \xE2\x82\xAC\n"
            "  Address=PO Box 7, Suite 2, 1 Main St, West\n"
            "  City=Springfield\n"
            "  State=IL\n"
            "  Zip=62701\n"
            "  Country=USA\n"
            "  Shoe size=44\n"
            "  Last name=Doe\n"
            "  URL=http://example.com/\xE2\x80\x9Cq\xE2\x80\x9D\n"
            "  [ADR]\n"
            "  [X-KIMO-PHONE]\n"
            "  [X-KIMO-NAME]\n"
            "  [X-KIMO-]\n"
            "  [KIND]\n"
            "#2@18:\n"
            "  Name=Solo\n"
            "#3@22:\n"
            "  Name=\n");
}

TEST(CardReading, RefusalsNameTheLineAndTheCard) {
  struct Case {
    const char* text;
    const char* refusal;
    size_t records;   // read before the fault
  };
  const Case cases[] = {
      {"hello\r\n", "line 1: expected BEGIN:VCARD", 0},
      {"\r\n\r\nFN:a\r\n", "line 3: expected BEGIN:VCARD", 0},
      {"BEGIN:VCARD\r\nFN:a\r\nEND:VCARD\r\njunk", "line 4: expected BEGIN:VCARD", 1},
      {"BEGIN:VCARD\nFN:a\nno colon here\nEND:VCARD\n", "line 3: card 1: not a property line", 0},
      {"BEGIN:VCARD\nFN a: b\nEND:VCARD\n", "line 2: card 1: not a property line", 0},
      {"BEGIN:VCARD\n:value\nEND:VCARD\n", "line 2: card 1: not a property line", 0},
      {"BEGIN:VCARD\nTEL;TYPE=\"cell:1\nEND:VCARD\n", "line 2: card 1: not a property line", 0},
      {"BEGIN:VCARD\nBEGIN:VCARD\n", "line 2: card 1: BEGIN:VCARD inside a card", 0},
      {"BEGIN:VCARD\nEND:VCALENDAR\n", "line 2: card 1: expected END:VCARD", 0},
      {"BEGIN:VCARD\nFN:a\nEND:VCARD\n\nBEGIN:VCARD\nFN:b\n",
       "line 5: card 2: the card has no END:VCARD", 1},
      {"BEGIN:VCARD\nNOTE:a\n long\nX:b\nEND:VCARD\nBEGIN:VCARD\nFN:x\n  ",
       "line 6: card 2: the card has no END:VCARD", 1},
  };
  for (const Case& c : cases) {
    ReadResult r = vcardread(c.text);
    EXPECT_EQ(r.refusal, c.refusal) << c.text;
    // Cards completed before the fault stay in the result; the card at fault is not among them.
    EXPECT_EQ(r.records.size(), c.records) << c.text;
  }
  // Text without a card is accepted, and so are a byte order mark before the first card and a
  // blank line after the last.
  EXPECT_TRUE(vcardread("").ok());
  EXPECT_TRUE(vcardread("\xEF\xBB\xBF" "BEGIN:VCARD\r\nEND:VCARD\r\n\r\n").ok());
}

// Records written as cards, read back, given the fields an import makes
// from what it found, and written again: the same bytes.
TEST(CardRoundTrip, RecordsReadBackAndWrittenAgainAreTheSameCards) {
  const Names names = {"Name",     "Phone", "Mobile", "E-Mail", "Address", "City", "Zip", "Country",
                       "Birthday", "URL",   "Note",   "Shoe size"};
  // The values hold nothing that the writer changes for good: a CR, for example, would come back
  // as LF. The 80 dots force folding, and the first record fills all twelve fields, so each name
  // is found at least once.
  const std::vector<Names> records = {
      {"Baker, Thomas \"Tom\"", "+44 113 496 0000", "07700 900123", "tom@example.com",
       "12 High St\nFlat 2", "Leeds", "LS1 1AA", "UK", "1970-05-12", "https://example.com/a,b;c",
       "Likes tea; \\not\\ coffee, really. " + std::string(80, '.') + " caf\xC3\xA9 \xE2\x82\xAC",
       "44"},
      {"Zo\xC3\xAB \xC3\x86r\xC3\xB8", "", "", "", "", "S\xC3\xA3o Paulo", "", "Brasil", "19700512",
       "", "", ""},
      {"", "1", "", "", "", "", "", "", "", "", "", "9 1/2"},
      {"Cher", "", "", "", "", "", "", "", "", "", "", ""},
  };
  std::string first = cards(names, records);
  ReadResult read = vcardread(first);
  ASSERT_TRUE(read.ok()) << read.refusal;
  ASSERT_EQ(read.records.size(), records.size());
  Names found;
  for (const FoundRecord& r : read.records) {
    EXPECT_EQ(r.skipped, Names{}) << "card " << r.number;
    for (const NamedValue& v : r.values) found.push_back(v.name);
  }
  CardColumns columns = cardcolumns(found);
  EXPECT_EQ(columns.names, names);
  std::vector<Names> again;
  for (const FoundRecord& r : read.records) {
    Names unplaced;
    // The record gets empty text for a column its card had no value for, such as the Phone of
    // Cher. unplaced must stay empty, as the columns were made from these same cards.
    again.push_back(cardrecord(r, columns.names, &unplaced));
    EXPECT_EQ(unplaced, Names{});
  }
  // The records are compared as well as the bytes, because a value that the writer drops would be
  // missing from both texts and leave them equal.
  EXPECT_EQ(again, records);
  EXPECT_EQ(cards(columns.names, again), first);
}

}  // namespace
}  // namespace kimo
