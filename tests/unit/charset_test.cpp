// Code page 437 and the host's encoding: the program's table against
// glibc's, one transliteration under every locale, the "?" for characters
// with none, the C locale as UTF-8, KIMO_CHARSET over the locale, text in a
// named character set, UTF-8 detection and decoding in pieces.
#include "terminal/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

#include "terminal/cp437.h"

namespace kimo {
namespace {

// Runs a test in the given locale and KIMO_CHARSET (null: unset), and puts
// both back afterwards.
class Charset : public ::testing::Test {
 protected:
  void use(const char* locale, const char* forced = nullptr) {
    ASSERT_TRUE(tryuse(locale, forced)) << locale;
  }
  // The same for a locale the system may lack; false when it does.
  static bool tryuse(const char* locale, const char* forced = nullptr) {
    if (!std::setlocale(LC_ALL, locale)) return false;
    if (forced)
      setenv("KIMO_CHARSET", forced, 1);
    else
      unsetenv("KIMO_CHARSET");
    resetcharset();
    return true;
  }
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("KIMO_CHARSET");
    resetcharset();
  }
  static std::string host(const std::string& cp437) { return tohost(cp437); }
  static std::string cp437(const std::string& text, int* changed = nullptr, bool* valid = nullptr) {
    std::string out;
    bool ok = fromhost(text, out, changed);
    if (valid) *valid = ok;
    return out;
  }
  static std::string utf8(char32_t ch) {
    std::string s;
    appendutf8(s, ch);
    return s;
  }
};

// The locales a conversion must not depend on: the two that every system
// has, C.UTF-8, and whichever others are installed here.
const char* const kLocales[] = {"C",           "POSIX",           "C.UTF-8",          "en_US.UTF-8",
                                "de_DE.UTF-8", "en_US.ISO-8859-1", "de_DE.ISO-8859-1", "en_US",
                                "de_DE",       "fr_FR@euro"};

// glibc's own answers: a conversion of text by iconv, or false when iconv
// has no such converter. With translit, in the C.UTF-8 locale's
// transliteration (false when the system has no C.UTF-8 either).
bool glibc(const char* to, const char* from, const std::string& text, std::string& out,
           bool translit = false) {
  locale_t fixed = translit ? newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{}) : locale_t{};
  if (translit && !fixed) return false;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (fixed) freelocale(fixed);
    return false;
  }
  locale_t before = fixed ? uselocale(fixed) : locale_t{};
  char buffer[64];
  char* src = const_cast<char*>(text.data());
  size_t left = text.size();
  char* dst = buffer;
  size_t room = sizeof buffer;
  bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) &&
            iconv(cd, nullptr, nullptr, &dst, &room) != static_cast<size_t>(-1);
  if (fixed) {
    uselocale(before);
    freelocale(fixed);
  }
  iconv_close(cd);
  out.assign(buffer, static_cast<size_t>(dst - buffer));
  return ok;
}

TEST_F(Charset, AUtf8LocaleWritesTheCodePageAsItsCharacters) {
  use("C.UTF-8");
  EXPECT_EQ(hostcharset(), HostCharset::utf8);
  EXPECT_EQ(host("M\x81ller"), "Müller");
  EXPECT_EQ(host("\x8E\x99\x9A \xE1 \x9C"), "ÄÖÜ ß £");
  EXPECT_EQ(host("a\tb\x01\x7F"), "a\tb\x01\x7F") << "bytes 0 to 127 stay ASCII";
  EXPECT_EQ(host("\xC9\xCD\xBB"), "╔═╗");
}

TEST_F(Charset, TheCAndPosixLocalesAreUtf8AndKimoCharsetOverridesEitherWay) {
  struct Case {
    const char* locale;
    const char* forced;
    HostCharset charset;
    bool cp437forced;
    const char* host;   // "M\x81ller" in the host encoding, and back
  };
  const Case cases[] = {
      {"C", nullptr, HostCharset::utf8, false, "Müller"},
      {"POSIX", nullptr, HostCharset::utf8, false, "Müller"},
      {"C.UTF-8", nullptr, HostCharset::utf8, false, "Müller"},
      {"C", "cp437", HostCharset::cp437, true, "M\x81ller"},
      {"C.UTF-8", "cp437", HostCharset::cp437, true, "M\x81ller"},
      {"C.UTF-8", "IBM437", HostCharset::cp437, true, "M\x81ller"},
      {"C", "utf-8", HostCharset::utf8, false, "Müller"},
      {"POSIX", "UTF8", HostCharset::utf8, false, "Müller"},
  };
  for (const Case& c : cases) {
    use(c.locale, c.forced);
    std::string what = std::string(c.locale) + " KIMO_CHARSET=" + (c.forced ? c.forced : "");
    EXPECT_EQ(hostcharset(), c.charset) << what;
    EXPECT_EQ(cp437forced(), c.cp437forced) << what;
    EXPECT_EQ(host("M\x81ller"), c.host) << what;
    bool valid = false;
    EXPECT_EQ(cp437(c.host, nullptr, &valid), "M\x81ller") << what;
    EXPECT_TRUE(valid) << what;
  }
}

TEST_F(Charset, HostTextThatIsNotUtf8IsTakenAsTheCodePageBytesItHolds) {
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    use(locale);
    for (const char* text : {"M\x81ller", "\xC9\xCD\xBB", "cut \xE2\x82", "\xC0\xAF"}) {
      int changed = 0;
      bool valid = true;
      EXPECT_EQ(cp437(text, &changed, &valid), text) << locale << ": " << text;
      EXPECT_FALSE(valid) << locale << ": " << text;
      EXPECT_EQ(changed, 0) << locale << ": " << text;
    }
  }
}

TEST_F(Charset, TextBecomesTheSameCodePageBytesUnderEveryLocale) {
  struct Case {
    const char* text;
    const char* cp437;
    int changed;
  };
  const Case cases[] = {
      {"Müller", "M\x81ller", 0},
      {"Ørsted, Hans Christian", "Orsted, Hans Christian", 1},
      {"Łukasz", "Lukasz", 1},
      {"Tromsø", "Tromso", 1},
      {"Ø ø Ł ł", "O o L l", 4},
      {"Zoë", "Zo\x89", 0},
      {"5 €", "5 EUR", 1},
      {"Dvořák", "Dvor\xA0k", 1},
      {"Ștefan Țiriac", "Stefan Tiriac", 2},
      {"„Anführung“ – …", ",,Anf\x81hrung\" - ...", 4},
      {"Ǎ Ǹ", "A N", 2},                       // beyond the program's own table
      {"漢字", "??", 2},
      {"e\xCC\x81t\xC3\xA9", "et\x82", 1},    // a combining accent goes, counted
      {"zero\xE2\x80\x8Bwidth", "zerowidth", 1},
      {"plain ASCII, \"quoted\"", "plain ASCII, \"quoted\"", 0},
  };
  int tried = 0;
  for (const char* locale : kLocales) {
    if (!tryuse(locale)) continue;
    ++tried;
    for (const Case& c : cases) {
      int changed = 0;
      std::string out;
      EXPECT_TRUE(fromutf8(c.text, out, &changed)) << locale << ": " << c.text;
      EXPECT_EQ(out, c.cp437) << locale << ": " << c.text;
      EXPECT_EQ(changed, c.changed) << locale << ": " << c.text;
      if (hostcharset() != HostCharset::utf8) continue;
      changed = 0;
      EXPECT_EQ(cp437(c.text, &changed), c.cp437) << locale << ": " << c.text;
      EXPECT_EQ(changed, c.changed) << locale << ": " << c.text;
    }
  }
  EXPECT_GE(tried, 3) << "C, POSIX and C.UTF-8 at least";
}

// The program's own transliterations and what it leaves to iconv must
// together be glibc's C.UTF-8 transliteration, asked for in the C locale.
TEST_F(Charset, TheTransliterationIsGlibcsInTheCUtf8LocaleWhateverTheLocale) {
  use("C");
  std::string probe;
  if (!glibc("IBM437//TRANSLIT", "UTF-8", "x", probe, true)) GTEST_SKIP() << "no C.UTF-8 or IBM437 here";
  const std::pair<char32_t, char32_t> ranges[] = {
      {0x80, 0x24F}, {0x300, 0x36F}, {0x2000, 0x206F}, {0x20A0, 0x20CF}, {0x2100, 0x215F}, {0x6F22, 0x6F22},
  };
  for (auto [first, last] : ranges) {
    for (char32_t ch = first; ch <= last; ++ch) {
      std::string expected;
      ASSERT_TRUE(glibc("IBM437//TRANSLIT", "UTF-8", utf8(ch), expected, true));
      std::string out;
      EXPECT_TRUE(fromutf8(utf8(ch), out));
      EXPECT_EQ(out, expected) << "U+" << std::hex << static_cast<unsigned>(ch);
    }
  }
}

TEST_F(Charset, ATypedCharacterIsItsByteItsTransliterationOrNothingUnderEveryLocale) {
  struct Case {
    char32_t ch;
    const char* typed;
  };
  const Case cases[] = {
      {U'a', "a"},   {U'ü', "\x81"}, {U'Ø', "O"},  {U'ø', "o"}, {U'Ł', "L"},
      {U'ł', "l"},   {U'€', "EUR"},  {U'Ǎ', "A"},  {U'?', "?"},
      {U'漢', ""},   // iconv can only render it as ?
      {0x301, ""},   // a combining accent alone is spelt as nothing
  };
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    use(locale);
    for (const Case& c : cases)
      EXPECT_EQ(typedtext(c.ch), c.typed) << locale << ": U+" << std::hex << static_cast<unsigned>(c.ch);
  }
}

// The program's table is glibc's IBM437 for the text of files, where bytes
// 0 to 127 are ASCII (a control byte stays a control byte).
TEST_F(Charset, TheCodePageTableIsGlibcsIbm437BothWays) {
  use("C");
  for (int b = 0; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    std::string expected;
    if (b < 0x80)
      expected = byte;
    else
      appendutf8(expected, kCp437[b]);
    EXPECT_EQ(toutf8(byte), expected) << "byte " << b;
    EXPECT_EQ(tohost(byte), expected) << "byte " << b;
    std::string back;
    int changed = 0;
    EXPECT_TRUE(fromutf8(expected, back, &changed)) << "byte " << b;
    EXPECT_EQ(back, byte) << "byte " << b;
    EXPECT_EQ(changed, 0) << "byte " << b;
    std::string theirs;
    if (glibc("UTF-8", "IBM437", byte, theirs)) {
      EXPECT_EQ(theirs, expected) << "glibc, byte " << b;
    }
  }
}

// The first run of ASCII is looked at eight bytes at a time: a code page
// byte at any place of a word or of the tail is still turned into UTF-8.
TEST_F(Charset, ACodePageByteAnywhereInARunOfAsciiIsConverted) {
  use("C");
  for (int length = 1; length <= 27; ++length) {
    for (int at = 0; at < length; ++at) {
      std::string text(static_cast<size_t>(length), 'x');
      text[static_cast<size_t>(at)] = '\x81';   // u with diaeresis
      std::string want = std::string(static_cast<size_t>(at), 'x') + "\xC3\xBC" +
                         std::string(static_cast<size_t>(length - at - 1), 'x');
      EXPECT_EQ(toutf8(text), want) << "length " << length << ", at " << at;
    }
  }
}

TEST_F(Charset, PlainCodePageTextNeedsNoConverterAndOneServesEveryValue) {
  use("C");
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string out;
  EXPECT_EQ(toutf8(all), tohost(all));
  EXPECT_TRUE(fromhost(tohost(all), out));
  EXPECT_EQ(out, all);
  EXPECT_TRUE(fromutf8("Łukasz, Tromsø, Dvořák, 5 €, „quoted“, Mu\xCC\x88ller", out));
  EXPECT_EQ(typedtext(U'Ø'), "O");
  EXPECT_EQ(convertersopened(), 0) << "the code page and the own transliterations";

  // Values converted one at a time, each with a count of its own, tell the
  // caller which ones changed; a character beyond the own table opens one
  // converter for all of them.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"Łukasz", "Lukasz"}, {"Müller", "M\x81ller"}, {"Ǎ", "A"}, {"Ǹ", "N"}, {"plain", "plain"}, {"漢", "?"},
  };
  std::vector<std::string> named;
  for (int round = 0; round < 3; ++round) {
    named.clear();
    for (const auto& [value, stored] : values) {
      int changed = 0;
      EXPECT_TRUE(fromhost(value, out, &changed));
      EXPECT_EQ(out, stored) << value;
      if (changed) named.push_back(value + " stored as " + out);
    }
  }
  EXPECT_EQ(named, (std::vector<std::string>{"Łukasz stored as Lukasz", "Ǎ stored as A", "Ǹ stored as N",
                                             "漢 stored as ?"}));
  EXPECT_EQ(convertersopened(), 1);
}

TEST_F(Charset, TextInANamedCharacterSetBecomesUtf8OrIsRefusedWithItsPlace) {
  use("C");
  struct Case {
    const char* charset;
    bool known;
    std::string in;
    bool ok;
    const char* utf8;
    const char* why;
  };
  const Case cases[] = {
      {"windows-1252", true, "\xE9t\xE9 \x80 \x93x\x94", true, "été € “x”", ""},
      {"cp1252", true, "caf\xE9", true, "café", ""},
      {"Windows_1252", true, "caf\xE9", true, "café", ""},
      {"latin1", true, "caf\xE9 \xD8", true, "café Ø", ""},
      {"Latin-1", true, "caf\xE9", true, "café", ""},
      {"iso-8859-1", true, "caf\xE9", true, "café", ""},
      {"ISO8859-1", true, "caf\xE9", true, "café", ""},
      {"utf-8", true, "café", true, "café", ""},
      {"UTF8", true, "", true, "", ""},
      {"cp437", true, "caf\x82 \xC9\xCD\xBB\t", true, "café ╔═╗\t", ""},
      {"IBM437", true, "M\x81ller", true, "Müller", ""},
      {"UTF-16LE", true, std::string("a\0\xE9\0", 4), true, "aé", ""},
      {"klingon-8", false, "caf\xE9", false, "", "unknown character set klingon-8"},
      {"", false, "caf\xE9", false, "", "unknown character set "},
      {"windows-1252", true, "ab\x81", false, "ab", "not valid windows-1252 at byte 3"},
      {"utf-8", true, "caf\xC3(", false, "caf", "not valid utf-8 at byte 4"},
      {"utf-8", true, "cut \xE2\x82", false, "cut ", "not valid utf-8 at byte 5"},
      {"UTF-16LE", true, std::string("a\0b", 3), false, "a", "not valid UTF-16LE at byte 3"},
  };
  for (const Case& c : cases) {
    std::string out = "left over";
    std::string why;
    EXPECT_EQ(charsettoutf8(c.charset, c.in, out, &why), c.ok) << c.charset << ": " << c.in;
    EXPECT_EQ(out, c.utf8) << c.charset << ": " << c.in;
    EXPECT_EQ(why, c.why) << c.charset << ": " << c.in;
    EXPECT_EQ(knowncharset(c.charset), c.known) << c.charset;
  }
  // A Windows-1252 é is stored as code page 437's.
  std::string utf8;
  std::string stored;
  ASSERT_TRUE(charsettoutf8("windows-1252", "\xE9", utf8, nullptr));
  ASSERT_TRUE(fromutf8(utf8, stored));
  EXPECT_EQ(stored, "\x82");
}

TEST_F(Charset, Utf8IsDetectedOverTheWholeTextInPieces) {
  struct Case {
    std::string text;
    bool utf8;
  };
  // Plain ASCII is reported as false although it is valid UTF-8: the scan asks for a multibyte
  // sequence or a byte order mark, and one bad byte anywhere overrules earlier good sequences.
  const Case cases[] = {
      {"plain ascii\n", false},
      {"\xEF\xBB\xBF" "plain ascii\n", true},   // a byte order mark
      {"S\xC3\xB8ren\n", true},
      {"M\x81ller\n", false},
      {"S\xC3\xB8ren, M\x81ller\n", false},    // a code page byte later on
      {"\xC0\xAF", false},                      // overlong
      {"\xED\xA0\x80", false},                  // a surrogate
      {"cut \xE2\x82", false},                  // the file ends inside a sequence
  };
  for (const Case& c : cases) {
    // Pieces of one byte cut through every sequence, and the full length is the uncut case to
    // compare with.
    for (size_t piece : {size_t{1}, size_t{3}, c.text.size()}) {
      Utf8Scan scan;
      for (size_t i = 0; i < c.text.size(); i += piece)
        scan.feed(c.text.data() + i, static_cast<int>(std::min(piece, c.text.size() - i)));
      EXPECT_EQ(scan.multibyteutf8(), c.utf8) << c.text << " in pieces of " << piece;
    }
  }
}

TEST_F(Charset, TheDecoderTakesSequencesCutBetweenPiecesAndDropsAByteOrderMark) {
  for (const char* locale : {"C", "C.UTF-8"}) {
    use(locale);
    const std::string text = "\xEF\xBB\xBF" "Søren Dvořák \xEF\xBB\xBF 5 € \xFF";
    for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, text.size()}) {
      Utf8Decoder d;
      std::string out;
      for (size_t i = 0; i < text.size(); i += piece)
        d.feed(text.data() + i, static_cast<int>(std::min(piece, text.size() - i)), out);
      // The leading mark goes without a count; one inside the text is an
      // invisible character that code page 437 lacks: left out, counted.
      EXPECT_EQ(out, "Soren Dvor\xA0k  5 EUR ?") << locale << ", pieces of " << piece;
      EXPECT_EQ(d.changed(), 5) << locale << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace kimo
