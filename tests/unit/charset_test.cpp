// Code page 437 and the host's encoding: the file table, transliteration,
// the "?" for characters with none, UTF-8 detection and decoding in pieces,
// and KIMO_CHARSET over the locale.
#include "terminal/charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace kimo {
namespace {

// Runs a test in the given locale and KIMO_CHARSET (null: unset), and puts
// both back afterwards.
class Charset : public ::testing::Test {
 protected:
  void use(const char* locale, const char* forced = nullptr) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the test goes on
    // with its checks after a missing locale.
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    if (forced)
      setenv("KIMO_CHARSET", forced, 1);
    else
      unsetenv("KIMO_CHARSET");
    // Must come after locale and variable are both set, so that the charset is chosen anew from
    // them.
    resetcharset();
  }
  // Runs after a failed test too, so its locale and KIMO_CHARSET do not leak into the next one.
  void TearDown() override {
    std::setlocale(LC_ALL, "C");
    unsetenv("KIMO_CHARSET");
    resetcharset();
  }
  static std::string host(const std::string& cp437) { return tohost(cp437); }
  // The bytes are returned even when the text was not valid UTF-8; a test that cares has to pass
  // valid.
  static std::string cp437(const std::string& text, int* changed = nullptr, bool* valid = nullptr) {
    std::string out;
    bool ok = fromhost(text, out, changed);
    if (valid) *valid = ok;
    return out;
  }
};

TEST_F(Charset, AUtf8LocaleWritesTheCodePageAsItsCharacters) {
  use("C.UTF-8");
  EXPECT_EQ(hostcharset(), HostCharset::utf8);
  EXPECT_EQ(host("M\x81ller"), "Müller");
  EXPECT_EQ(host("\x8E\x99\x9A \xE1 \x9C"), "ÄÖÜ ß £");
  EXPECT_EQ(host("a\tb\x01\x7F"), "a\tb\x01\x7F") << "bytes 0 to 127 stay ASCII";
  EXPECT_EQ(host("\xC9\xCD\xBB"), "╔═╗");
}

TEST_F(Charset, TheCLocaleAndKimoCharsetCp437KeepTheBytes) {
  use("C");
  EXPECT_EQ(hostcharset(), HostCharset::cp437);
  EXPECT_EQ(host("M\x81ller"), "M\x81ller");
  // The code page is in use here but comes from the locale, so it does not count as forced; the
  // next setting gives the same bytes and does.
  EXPECT_FALSE(cp437forced());
  use("C.UTF-8", "cp437");
  EXPECT_EQ(host("M\x81ller"), "M\x81ller");
  EXPECT_TRUE(cp437forced());
  use("C", "utf-8");
  EXPECT_EQ(host("M\x81ller"), "Müller") << "KIMO_CHARSET=utf-8 over the C locale";
}

TEST_F(Charset, HostTextBecomesCodePageBytesTransliteratedOrAQuestionMark) {
  use("C.UTF-8");
  struct Case {
    const char* text;
    const char* cp437;
    int changed;
  };
  // The count is of characters that had to be altered, not of bytes: € turns into three letters
  // and counts once, ë has its own byte 0x89 and counts zero, and two characters without any
  // rendering count two.
  const Case cases[] = {
      {"Müller", "M\x81ller", 0},
      {"Ørsted, Hans Christian", "Orsted, Hans Christian", 1},
      {"Łukasz", "Lukasz", 1},
      {"Zoë", "Zo\x89", 0},
      {"5 €", "5 EUR", 1},
      {"Dvořák", "Dvor\xA0k", 1},
      {"漢字", "??", 2},
      {"plain ASCII, \"quoted\"", "plain ASCII, \"quoted\"", 0},
  };
  for (const Case& c : cases) {
    int changed = 0;
    bool valid = false;
    EXPECT_EQ(cp437(c.text, &changed, &valid), c.cp437) << c.text;
    EXPECT_TRUE(valid) << c.text;
    EXPECT_EQ(changed, c.changed) << c.text;
  }
  // Starts as true so that the false below can only come from the call.
  bool valid = true;
  EXPECT_EQ(cp437("M\x81ller", nullptr, &valid), "M\x81ller") << "not UTF-8: the bytes as they are";
  EXPECT_FALSE(valid);
}

TEST_F(Charset, ATypedCharacterIsItsByteItsTransliterationOrNothing) {
  use("C.UTF-8");
  EXPECT_EQ(typedtext(U'a'), "a");
  EXPECT_EQ(typedtext(U'ü'), "\x81");
  EXPECT_EQ(typedtext(U'Ø'), "O");
  EXPECT_EQ(typedtext(U'€'), "EUR");
  // Text from a file gets a "?" for this character, but a key press gives nothing; a question mark
  // really typed must still come through, as the next line checks.
  EXPECT_EQ(typedtext(U'漢'), "") << "iconv can only render it as ?";
  EXPECT_EQ(typedtext(U'?'), "?");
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
  use("C.UTF-8");
  const std::string text = "\xEF\xBB\xBF" "Søren Dvořák \xEF\xBB\xBF 5 €";
  for (size_t piece : {size_t{1}, size_t{2}, size_t{5}, text.size()}) {
    // One decoder per piece size takes all the pieces, since it has to carry an unfinished
    // sequence from one feed to the next.
    Utf8Decoder d;
    std::string out;
    for (size_t i = 0; i < text.size(); i += piece)
      d.feed(text.data() + i, static_cast<int>(std::min(piece, text.size() - i)), out);
    // Only the leading mark goes; one inside the text has no code page form.
    EXPECT_EQ(out, "Soren Dvor\xA0k ? 5 EUR") << "pieces of " << piece;
    // The four are ø, ř, the inner mark and €. The á has the byte 0xA0 and the leading mark is
    // dropped, so neither counts.
    EXPECT_EQ(d.changed(), 4) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace kimo
