// The template language: every construct, the 2047-byte limit and its two
// messages; the template text as rendered and the template file layout.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/settings.h"
#include "db/dbfile.h"
#include "db/dbstate_private.h"
#include "db/records.h"
#include "report/template.h"
#include "support/driver.h"
#include "support/layout.h"
#include "ui/dialog.h"
#include "ui/palette.h"
#include "ui/text.h"

namespace kimo {
namespace {

using namespace kimo::testing;

// Both texts are written out here instead of being fetched from rendermessage, so a change of
// wording there fails the table below.
constexpr const char* kBadReference = "Bad field reference in template -- report stopped";
constexpr const char* kOverflow = "Rendering buffer overflow -- report stopped";

// Builds the long templates of the limit cases: repeat("\\99-", 20) is a short text that renders
// to 20 * 99 = 1980 bytes. A count of zero gives an empty string.
std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// The message box of errorbox, centred: its only line stands on row 12.
std::string messageshown() {
  // Just the two constant messages are recognised. Another text in the box, such as that of an
  // unknown field, gives an empty string here.
  std::string r = row(12);
  for (const char* m : {kBadReference, kOverflow})
    if (r.find(m) != std::string::npos) return m;
  return "";
}

// What one call of render left behind, copied out while the test screen still shows it. The result
// starts at -1, a value that neither a refusal (0) nor a rendered text gives.
struct Rendered {
  std::string bytes;
  int result = -1;
  std::string message;
  uint8_t messageattr = 0;
  RenderError error = RenderError::none;
};

// Renders text for one record of the given fields in a database of
// fieldcount fields, on the test screen; a failure is shown as the report
// writer shows it, in an error box that waits for a key.
Rendered renderone(const std::string& text, std::vector<std::string> values, int fields) {
  Rendered out;
  runwith("Esc", [&] {
    // The field count decides which numbers a template may refer to. It is set apart from the
    // values, so a case can refer to a field beyond the database or declare more fields than it
    // fills.
    dbstate.fieldcount = fields;
    // The table borrows the characters of values, which lives until renderone returns; values must
    // not change while the table is in use. The remaining places up to kMaxFields get empty
    // strings, so none is a null pointer.
    std::vector<const char*> table;
    for (const std::string& v : values) table.push_back(v.c_str());
    while (table.size() < kMaxFields) table.push_back("");
    // The pattern wipes out what the case before left in the shared buffer, so old output cannot
    // pass for new.
    std::memset(renderbuffer, 0x55, kRenderBufferSize);
    Refusal why;
    out.result = render(text.c_str(), table.data(), renderbuffer, kRenderBufferSize, &why);
    // The code is converted after a success too, where it must equal RenderError::none;
    // EveryConstruct compares it in both branches.
    out.error = static_cast<RenderError>(why.code);
    // The box waits for a key and takes the Esc given to runwith. It has to come before
    // messageshown, which reads the screen.
    if (why) errorbox(why.text.c_str());
    // The length comes from the result, not from a terminator, which render does not write. A
    // refusal returns 0 and so leaves bytes empty.
    out.bytes.assign(renderbuffer, static_cast<size_t>(out.result));
    out.message = messageshown();
    if (!out.message.empty()) {
      // The text was just found in this same row, so find succeeds, and its index serves as the
      // screen column of the first letter.
      size_t at = row(12).find(out.message);
      out.messageattr = attr(static_cast<int>(at), 12);
    }
  });
  return out;
}

const std::vector<std::string> kSmithJohn = {"Smith", "John"};
const std::vector<std::string> kTwelve = {"f1", "f2", "f3", "f4", "f5", "f6",
                                          "f7", "f8", "f9", "f10", "f11", "f12"};

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> fields;
  // This number, not the size of fields, sets the highest valid reference: "field seventeen"
  // passes twelve values but declares 16 fields.
  int fieldcount;
  std::string expected;       // the bytes rendered when no message is expected
  const char* message;        // null: rendering succeeds
};

// The texts are C++ literals, so "\\12=" is the template \12=, a backslash, a count of 12 and the
// character to repeat. Counts and lengths stop after two digits: \123 gives twelve times "3", and
// %1:123 cuts to 12 characters and then prints "3". The limit cases start from 20 * 99 = 1980
// bytes; 67 more make 2047 and fit, 68 more make 2048 and are refused, whether they come from a
// repeat, a plain character, a field or its padding.
const Case kCases[] = {
    {"fields and a line break", "%1, %2\\n", kSmithJohn, 2, "Smith, John\n", nullptr},
    {"length pads a short field", "%2:5|", {"x", "Jo"}, 2, "Jo   |", nullptr},
    {"length cuts a long field", "%2:5|", {"x", "Johnson"}, 2, "Johns|", nullptr},
    {"colon without digits is the whole field", "%2:|", {"x", "Johnson"}, 2, "Johnson|", nullptr},
    {"length zero is the whole field", "%2:0|", {"x", "Johnson"}, 2, "Johnson|", nullptr},
    {"two-digit length", "%1:12|", {"abc"}, 1, "abc         |", nullptr},
    {"length takes two digits at most", "%1:123", {"abcdefghijklmnop"}, 1, "abcdefghijkl3",
     nullptr},
    {"colon at the end of the text", "%1:", {"abc"}, 1, "abc", nullptr},
    {"two-digit field number", "%10", kTwelve, 12, "f10", nullptr},
    {"field number takes two digits at most", "%105", kTwelve, 12, "f105", nullptr},
    {"leading zero in a field number", "%01", kSmithJohn, 2, "Smith", nullptr},
    {"sixteenth field", "%16", {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "last"},
     16, "last", nullptr},
    {"field zero", "a%0", kSmithJohn, 2, "", kBadReference},
    {"field seventeen", "%17", kTwelve, 16, "", kBadReference},
    {"field beyond the database", "%3", kSmithJohn, 2, "", kBadReference},
    {"percent and a letter", "%a", kSmithJohn, 2, "", kBadReference},
    {"percent at the end of the text", "ab%", kSmithJohn, 2, "", kBadReference},
    {"bad reference after good output", "%1 %9", kSmithJohn, 2, "", kBadReference},
    {"repeat count of two digits", "\\12=", {}, 1, "============", nullptr},
    {"repeat count zero", "a\\0xb", {}, 1, "ab", nullptr},
    {"escape e", "\\e", {}, 1, "\x1b", nullptr},
    {"escape f", "\\f", {}, 1, "\f", nullptr},
    {"escape n", "\\n", {}, 1, "\n", nullptr},
    {"escape r", "\\r", {}, 1, "\r", nullptr},
    {"escape s", "\\s", {}, 1, " ", nullptr},
    {"escape t", "\\t", {}, 1, "\t", nullptr},
    {"letters compare exactly", "\\N\\E", {}, 1, "NE", nullptr},
    {"escaped backslash", "\\\\", {}, 1, "\\", nullptr},
    {"escaped percent then a digit", "\\%1", kSmithJohn, 2, "%1", nullptr},
    {"repeat of a plain character", "\\3-", {}, 1, "---", nullptr},
    {"repeat of an escape", "\\3\\n", {}, 1, "\n\n\n", nullptr},
    {"repeat of an escaped letter", "\\2\\e", {}, 1, "\x1b\x1b", nullptr},
    {"repeat of a digit after a backslash", "\\2\\5", {}, 1, "55", nullptr},
    {"repeat takes two digits at most", "\\123", {}, 1, "333333333333", nullptr},
    {"repeated letter is not decoded", "\\3n", {}, 1, "nnn", nullptr},
    {"line feeds are dropped", "a\nb\n\nc\n", {}, 1, "abc", nullptr},
    {"backslash at a line end breaks the line", "a\\\nb\n", {}, 1, "a\nb", nullptr},
    {"count at a line end gives that many breaks", "a\\2\nb\n", {}, 1, "a\n\nb", nullptr},
    {"empty template", std::string(16, '\n'), kSmithJohn, 2, "", nullptr},
    {"lone backslash at the end writes nothing", "ab\\", {}, 1, "ab", nullptr},
    {"count at the end writes nothing", "ab\\42", {}, 1, "ab", nullptr},
    {"count and backslash at the end write nothing", "ab\\4\\", {}, 1, "ab", nullptr},
    {"twenty times 99", repeat("\\99-", 20), {}, 1, std::string(1980, '-'), nullptr},
    {"twenty-one times 99", repeat("\\99-", 21), {}, 1, "", kOverflow},
    {"2047 bytes fit", repeat("\\99-", 20) + "\\67=", {}, 1,
     std::string(1980, '-') + std::string(67, '='), nullptr},
    {"a 2048th byte by repeat", repeat("\\99-", 20) + "\\68=", {}, 1, "", kOverflow},
    {"a 2048th plain byte", repeat("\\99-", 20) + "\\67=x", {}, 1, "", kOverflow},
    {"a field up to 2047 bytes", repeat("\\99-", 20) + "%1", {std::string(67, 'f')}, 1,
     std::string(1980, '-') + std::string(67, 'f'), nullptr},
    {"a field beyond 2047 bytes", repeat("\\99-", 20) + "%1", {std::string(68, 'f')}, 1, "",
     kOverflow},
    {"padding beyond 2047 bytes", repeat("\\99-", 20) + "%1:68", {"f"}, 1, "", kOverflow},
};

TEST(Render, EveryConstruct) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Rendered r = renderone(c.text, c.fields, c.fieldcount);
    if (c.message) {
      // A refusal gives 0 even when output came before it, as in "%1 %9", where the first field
      // was already good.
      EXPECT_EQ(r.result, 0);
      // The message is checked twice, once from the returned code and once as read from the
      // screen, so a code paired with the wrong text is noticed.
      EXPECT_STREQ(rendermessage(r.error), c.message);
      EXPECT_EQ(r.message, c.message);
      EXPECT_EQ(r.messageattr, msgtextattr);
    } else {
      EXPECT_EQ(r.bytes, c.expected);
      EXPECT_EQ(r.error, RenderError::none);
      EXPECT_EQ(r.message, "");
    }
  }
}

// "%1:2" cuts "abc" to "ab", which fills bytes 0 and 1. Byte 2 must keep the pattern: no
// terminator is written, and callers have to go by the returned length.
TEST(Render, WritesNothingBehindItsResult) {
  TempDir dir;
  runwith("", [] {
    dbstate.fieldcount = 1;
    const char* fields[kMaxFields] = {"abc"};
    std::memset(renderbuffer, 0x55, kRenderBufferSize);
    EXPECT_EQ(render("%1:2", fields, renderbuffer, kRenderBufferSize), 2);
    EXPECT_EQ(renderbuffer[2], 0x55);
  });
}

// The first and third arguments are added and the sum must stay below the second: 2046 + 1 = 2047
// fits in 2048, while 2047 + 1 = 2048 does not. One byte of the buffer therefore stays unused.
TEST(CheckRoom, RefusesTheSizeOrMore) {
  EXPECT_TRUE(checkroom(2046, 2048, 1));
  EXPECT_TRUE(checkroom(0, 2048, 2047));
  EXPECT_FALSE(checkroom(2047, 2048, 1));
  EXPECT_FALSE(checkroom(0, 2048, 2048));
}

TEST(Render, RunsWithoutAScreen) {
  // No backend, no test screen: a refusal is a return value only.
  dbstate.fieldcount = 1;
  // The places behind the first are null pointers. The templates here either refer to field 1 or
  // are refused before a value is read, since the database has one field.
  const char* fields[kMaxFields] = {"abc"};
  Refusal why;
  EXPECT_EQ(render("%2", fields, renderbuffer, kRenderBufferSize, &why), 0);
  EXPECT_EQ(why.code, static_cast<int>(RenderError::badreference));
  EXPECT_EQ(why.text, rendermessage(RenderError::badreference));
  // The limit follows the size passed in, not a fixed 2047: two repeats make 198 bytes and fit
  // below 200, the third would make 297.
  EXPECT_EQ(render("\\99x\\99x\\99x", fields, renderbuffer, 200, &why), 0);
  EXPECT_EQ(why.code, static_cast<int>(RenderError::overflow));
  // The same Refusal object is passed again after two refusals, and rendering still succeeds with
  // the three bytes of "abc".
  EXPECT_EQ(render("%1", fields, renderbuffer, kRenderBufferSize, &why), 3);
}

TEST(CountLines, CountsLineFeedsWithinTheLength) {
  EXPECT_EQ(countlines("a\nb\nc\n", 6), 3);
  EXPECT_EQ(countlines("a\nb\nc\n", 3), 1);
  EXPECT_EQ(countlines("\n", 0), 0);
  EXPECT_EQ(countlines("abc", 3), 0);
}

// Eight bytes are counted at once: line feeds at every place of a word and
// of the tail, beside bytes one bit away from a line feed (0x0B, 0x08, 0x8A,
// 0x0E) and high bytes, in texts of every length up to five words.
TEST(CountLines, EveryPlaceOfAWordAndOfTheTailIsCounted) {
  // The zero byte among them shows that counting goes by the length and does not stop as a string
  // function would.
  const char neighbours[] = {'\x0B', '\x08', '\x8A', '\x0E', '\xFF', '\x00', 'a'};
  for (int length = 0; length <= 40; ++length) {
    for (int step = 1; step <= 5; ++step) {
      std::string text;
      int want = 0;
      for (int i = 0; i < length; ++i) {
        // The last byte within the length is made a line feed whatever the step, so a count that
        // ends one byte early is noticed. With length 10 and step 4 the feeds stand at 0, 4, 8 and
        // 9, and want is 4.
        bool feed = i % step == 0 || i == length - 1;
        text += feed ? '\n' : neighbours[static_cast<size_t>(i) % sizeof neighbours];
        want += feed ? 1 : 0;
      }
      text += "\n\n";   // behind the length: not counted
      EXPECT_EQ(countlines(text.data(), length), want) << "length " << length << ", step " << step;
    }
  }
}

// A block from its text: the text, "-" filler and the final line feed.
std::string block(const std::string& text, char status = '-') {
  std::string b = text;
  // The resize fills a short text with dashes and would cut a longer one at the status byte. With
  // the two bytes added below, the result has the full block size.
  b.resize(kStatusOffset, '-');
  b += status;
  b += '\n';
  return b;
}

// templatetext shortens the block in place and returns the new length. The final line feed goes,
// then the dashes before it, up to the first other byte; the line feeds of the text itself stay. A
// status byte "D" is such a byte, so there all the filler in front of it counts as text. Dashes
// typed at the end of a line without a line feed cannot be told from filler and go as well.
TEST(TemplateText, DropsTheTrailingFiller) {
  struct TextCase {
    const char* name;
    std::string block;
    std::string expected;
  };
  const TextCase cases[] = {
      {"new template", block(std::string(16, '\n')), std::string(16, '\n')},
      {"dashes in the last line stay", block("a--\n" + std::string(15, '\n')),
       "a--\n" + std::string(15, '\n')},
      {"dashes behind the last line go", block(std::string(16, '\n') + "x" + std::string(5, '-')),
       std::string(16, '\n') + "x"},
      {"a status byte other than a dash ends the text", block("a\n", 'D'),
       "a\n" + std::string(kStatusOffset - 2, '-') + "D"},
      {"only dashes", std::string(kBlockSize, '-'), ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    char buffer[kBlockSize + 1];
    std::memcpy(buffer, c.block.data(), kBlockSize);
    // A byte other than zero behind the block, so that the string comparison below depends on the
    // terminator templatetext sets itself.
    buffer[kBlockSize] = 'Z';
    int length = templatetext(buffer);
    EXPECT_EQ(length, static_cast<int>(c.expected.size()));
    EXPECT_EQ(std::string(buffer), c.expected);
  }
}

// templatelayout works in place on a whole block: it keeps the text up to the 16th line feed, adds
// missing line feeds at the end of the text area, and writes filler, a dash as status byte and the
// final line feed.
TEST(TemplateLayout, RestoresSixteenLinesFillerAndFinalLineFeed) {
  std::string sixteen;
  for (int i = 1; i <= 16; ++i) sixteen += "line " + std::to_string(i) + "\n";
  struct LayoutCase {
    const char* name;
    std::string before;
    std::string after;
  };
  // The text area is bytes 0 to 1021 of 1024. In the fifth case it holds 10 + 3 line feeds, so 3
  // are missing; putting them at 1019 to 1021 would overwrite the 3 already there, so 6 are
  // needed, from 1016 on, and 1006 "h" remain. In the sixth case 11 are found and 5 go to 1017 to
  // 1021, which leaves "hh" of the unfinished line in front of them.
  const LayoutCase cases[] = {
      {"bytes behind the 16th line become filler",
       (sixteen + "stale text\nmore").append(kBlockSize - sixteen.size() - 15, 'x'),
       block(sixteen)},
      {"a status byte is put back to a dash", block(sixteen, 'D'), block(sixteen)},
      {"16th line feed just before the status byte",
       std::string(15, '\n') + std::string(kStatusOffset - 16, 'a') + "\n" + "Q\n",
       std::string(15, '\n') + std::string(kStatusOffset - 16, 'a') + "\n" + "-\n"},
      {"no line feed at all", std::string(kBlockSize, 'g'),
       block(std::string(kStatusOffset - 16, 'g') + std::string(16, '\n'))},
      {"line feeds in the part that makes room are counted again",
       std::string(10, '\n') + std::string(1009, 'h') + std::string(3, '\n') + "hh",
       block(std::string(10, '\n') + std::string(1006, 'h') + std::string(6, '\n'))},
      {"a last line without its line end gets the missing ones behind it",
       std::string(10, '\n') + std::string(1004, 'h') + "\n" + std::string(9, 'h'),
       block(std::string(10, '\n') + std::string(1004, 'h') + "\nhh" + std::string(5, '\n'))},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases have their lengths worked out by hand. A shorter string would let the memcpy
    // below read beyond its end, so the test stops here first.
    ASSERT_EQ(c.before.size(), static_cast<size_t>(kBlockSize));
    char buffer[kBlockSize + 1];
    std::memcpy(buffer, c.before.data(), kBlockSize);
    // The byte behind the block is a guard. It must still be zero after the call, which may write
    // within the block alone.
    buffer[kBlockSize] = 0;
    templatelayout(buffer);
    EXPECT_EQ(std::string(buffer, kBlockSize), c.after);
    EXPECT_EQ(buffer[kBlockSize], 0);
  }
}

// Blocks of random bytes, as a template file not written by this program:
// every one is rendered or refused with one of the two messages, and
// nothing outside the text and the buffer is touched (the sanitizers watch).
TEST(Render, GarbageTemplatesStayInsideTextAndBuffer) {
  TempDir dir;
  // The fixed seed gives the same blocks on every run, so a failing round can be repeated.
  std::mt19937 rng(5);
  // The characters of the template language, with a zero and a high byte. The size minus one
  // leaves out the literal's own terminator but keeps the zero inside it.
  const char alphabet[] = "%\\:0123456789abnefrst-\n\x00\xff";
  runwith(std::string("Esc*400"), [&] {
    dbstate.fieldcount = 16;
    const char* fields[kMaxFields];
    // Two such fields make 2000 bytes and a third goes past 2047, so overflow is reached with few
    // references.
    std::string longfield(1000, 'L');
    for (const char*& f : fields) f = longfield.c_str();
    // Odd rounds take any byte value; even rounds draw from the alphabet, where references, counts
    // and escapes are far more frequent.
    for (int round = 0; round < 300; ++round) {
      static char buffer[kBlockSize + 1];
      for (int i = 0; i < kBlockSize; ++i)
        buffer[i] = round % 2 ? static_cast<char>(rng())
                              : alphabet[rng() % (sizeof alphabet - 1)];
      // Set anew in each round, so templatetext has to terminate the text itself before render
      // reads it.
      buffer[kBlockSize] = 'G';
      templatetext(buffer);
      int n = render(buffer, fields, renderbuffer, kRenderBufferSize);
      ASSERT_GE(n, 0);
      ASSERT_LT(n, kRenderBufferSize);
    }
  });
}

// ---- fields by name -----------------------------------------------------------

TEST(Render, FieldsByNameAsTheNumberedOnesWithTheNameOfAnUnknownOne) {
  // Names match without regard to case, and the first match wins, so %{CITY} gives Leeds, not
  // York. One or two digits behind a colon are a length if the name before them exists: %{Ratio
  // 1:2} finds no "Ratio 1" and takes the whole name, while %{Ratio 1:2:2} cuts "1/2" to "1/".
  // Three digits are no length, so "City:123" is looked up and reported whole. A missing brace, or
  // a line feed before it, is a bad reference.
  struct Case {
    const char* text;
    std::string expected;   // the bytes rendered, or the message of the refusal
    RenderError error;
  };
  // Fields: Name, City, Ratio 1:2 (a colon and digits of its own), city
  // (a second one of the first's name), Zip.
  const Case cases[] = {
      {"%{City}|", "Leeds|", RenderError::none},
      {"%{CITY}|%{name}", "Leeds|Smith", RenderError::none},
      {"%{City:3}|", "Lee|", RenderError::none},
      {"%{City:8}|", "Leeds   |", RenderError::none},
      {"%{City:}|", "Leeds|", RenderError::none},
      {"%{City:0}|", "Leeds|", RenderError::none},
      {"%{City:123}", "Unknown field City:123 in the template", RenderError::unknownfield},
      {"%{Ratio 1:2}", "1/2", RenderError::none},             // no field Ratio 1: the whole name
      {"%{Ratio 1:2:2}", "1/", RenderError::none},
      {"%2 %{Zip} %1:3", "Leeds LS1 Smi", RenderError::none},
      {"\\%{City}", "%{City}", RenderError::none},          // the percent escaped
      {"\\\\%{City}", "\\Leeds", RenderError::none},      // the backslash escaped
      {"\\%%{City}", "%Leeds", RenderError::none},
      {"%{Town}", "Unknown field Town in the template", RenderError::unknownfield},
      {"ab %{Twon:12} cd", "Unknown field Twon in the template", RenderError::unknownfield},
      {"%{}", "Unknown field  in the template", RenderError::unknownfield},
      {"%{City", "Bad field reference in template -- report stopped", RenderError::badreference},
      {"%{City\n}", "Bad field reference in template -- report stopped", RenderError::badreference},
      {"\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-\\99-%{City:68}",
       "Rendering buffer overflow -- report stopped", RenderError::overflow},
  };
  static const char* const names[] = {"Name", "City", "Ratio 1:2", "city", "Zip", nullptr};
  const char* fields[kMaxFields] = {"Smith", "Leeds", "1/2", "York", "LS1", "", "", "", "",
                                    "", "", "", "", "", "", ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dbstate.fieldcount = 5;
    // Six entries for five fields: the null pointer that ends the list is copied too.
    for (int i = 0; i < 6; ++i) dbstate.fieldnames[i] = names[i];
    Refusal why;
    int n = render(c.text, fields, renderbuffer, kRenderBufferSize, &why);
    EXPECT_EQ(static_cast<RenderError>(why.code), c.error);
    if (c.error == RenderError::none)
      EXPECT_EQ(std::string(renderbuffer, static_cast<size_t>(n)), c.expected);
    else
      EXPECT_EQ(why.text, c.expected);
  }
  // Empties the list of names again, so the names of this test do not stay behind in the shared
  // state.
  dbstate.fieldnames[0] = nullptr;
}

// The length ":5" is not part of the name reported. render returns the text in the Refusal, and
// showing it is left to the caller.
TEST(Render, AnUnknownFieldIsShownInAnErrorBox) {
  TempDir dir;
  runwith("Esc", [] {
    static const char* const names[] = {"Name", "City", nullptr};
    dbstate.fieldcount = 2;
    for (int i = 0; i < 3; ++i) dbstate.fieldnames[i] = names[i];
    const char* fields[kMaxFields] = {"Smith", "Leeds"};
    Refusal why;
    EXPECT_EQ(render("%{Town:5}", fields, renderbuffer, kRenderBufferSize, &why), 0);
    errorbox(why.text.c_str());
  });
  const std::string message = "Unknown field Town in the template";
  EXPECT_EQ(errorline(message), message);
  EXPECT_EQ(attr(boxcolumn(message), 12), msgtextattr);
}

}  // namespace
}  // namespace kimo
