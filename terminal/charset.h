// Text where it crosses the program's edges. Inside, every text is code page
// 437 bytes (records, titles, templates, hot list entries); what other
// programs read and write is in the host's encoding: UTF-8 in a UTF-8
// locale and in the C and POSIX locales, another locale's codeset through
// iconv, or what KIMO_CHARSET ("utf-8" or "cp437") asks for. Files in a
// named character set come in through charsettoutf8.
// Code page 437 against Unicode is the program's own table (terminal/cp437,
// the same as glibc's IBM437 for bytes 128 to 255); iconv only transliterates
// and converts other character sets. Keeps the decision about the host
// encoding, made on first use, and the converters opened, for the run.
// The terminal does not ask this unit: the curses backend decides between
// UTF-8 glyphs and its plain fallback from the locale itself.
#pragma once
#include <string>
#include <string_view>

namespace kimo {

enum class HostCharset {
  cp437,   // the bytes as they are: KIMO_CHARSET=cp437, or a code page 437 locale
  utf8,    // a UTF-8 locale, the C and POSIX locales, or KIMO_CHARSET=utf-8
  other,   // another codeset of the locale (ISO-8859-1, say), converted through iconv
};

// The host encoding, decided on first use from KIMO_CHARSET and the locale
// in effect then (main sets the locale from the environment first).
HostCharset hostcharset();
// True when KIMO_CHARSET=cp437 asks for the stored bytes everywhere.
bool cp437forced();
// Forgets the decision and closes the converters, for a test that changes
// the locale or KIMO_CHARSET.
void resetcharset();
// The iconv converters opened since the start or the last resetcharset, so
// that a test or a benchmark can tell that a conversion needed none.
int convertersopened();

// Code page 437 text in the host encoding: in UTF-8 as toutf8 gives it; in
// another codeset what iconv makes of that (with the transliteration
// below); for cp437 the bytes as they are.
std::string tohost(std::string_view text);

// UTF-8 text in the host encoding, for messages that quote text from
// outside as it stood: as it is in UTF-8; in another codeset what iconv
// makes of it (with the transliteration); for cp437 as fromutf8 gives it.
std::string utf8tohost(std::string_view utf8);

// Code page 437 text in UTF-8, whatever the host: bytes 0 to 127 as ASCII
// (a control byte stays that control character; the PC's pictures of them
// are the screen's business) and 128 to 255 as their characters, for the
// outputs that are UTF-8 by their format.
std::string toutf8(std::string_view cp437);

// Host text as code page 437: every character its byte, or its
// transliteration, or "?" when it has none. The transliteration is the same
// under every locale: the program's own table (terminal/translit.h: "Ø" as
// "O", "ł" as "l", "€" as "EUR"), else glibc's as iconv's //TRANSLIT gives
// it in the C.UTF-8 locale; a combining accent or an invisible character
// that it spells as nothing (a zero-width space) is left out. *changed (when
// given) grows by one for every character that code page 437 lacks, the ones
// left out included. False when the text is not valid in the host encoding;
// out then holds the bytes as they are (a name that is not UTF-8 is taken as
// the code page 437 bytes it holds).
// One value at a time is cheap (nothing is opened again for the next), so a
// caller can convert each value with a count of its own that starts at 0,
// and name the values whose count is not 0 ("Łukasz" stored as "Lukasz").
bool fromhost(std::string_view text, std::string& out, int* changed = nullptr);

// The same for UTF-8 text, whatever the host encoding.
bool fromutf8(std::string_view text, std::string& out, int* changed = nullptr);

// A code point appended to out as UTF-8.
void appendutf8(std::string& out, char32_t ch);

// The code page 437 bytes a typed character is entered as: its byte, its
// transliteration (as fromutf8 gives it, under every locale), or "" when it
// has none or is spelt as nothing.
std::string typedtext(char32_t ch);

// Whether a character set can be read by charsettoutf8: utf-8, cp437
// (ibm437) and whatever the C library's iconv knows, in the common spellings
// (case and the dashes aside: windows-1252 or cp1252, latin1 or iso-8859-1).
bool knowncharset(std::string_view charset);

// A whole text in the named character set as UTF-8 (for code page 437 as
// toutf8 gives it). False when the character set is unknown ("unknown
// character set NAME") or the text is not valid in it ("not valid NAME at
// byte N", N counted from 1 in the text given); *why (when given) then
// holds that refusal, NAME as given, and out what came before the fault.
bool charsettoutf8(std::string_view charset, std::string_view in, std::string& out,
                   std::string* why = nullptr);

// Whether bytes are UTF-8, fed piece by piece: a file is UTF-8 for import
// when it is valid over its whole length and holds at least one multi-byte
// sequence (a byte order mark counts as one).
class Utf8Scan {
 public:
  void feed(const char* bytes, int count);
  // After the last piece: valid UTF-8 with a multi-byte sequence.
  bool multibyteutf8() const { return valid_ && pending_ == 0 && multibyte_; }
  // After the last piece: nothing above 127 at all.
  bool ascii() const { return valid_ && pending_ == 0 && !multibyte_; }

 private:
  bool valid_ = true;
  bool multibyte_ = false;
  int pending_ = 0;        // continuation bytes still expected
  unsigned lead_ = 0;      // the lead byte of the sequence being read
  int seen_ = 0;           // continuation bytes seen of it
};

// A decoder of UTF-8 text into code page 437 fed piece by piece (a
// sequence may be cut between pieces), converting characters as fromutf8
// does; a byte order mark at the very start is dropped without a count.
// Bytes that are not UTF-8 become "?", each counted as changed.
class Utf8Decoder {
 public:
  void feed(const char* bytes, int count, std::string& out);
  int changed() const { return changed_; }
  // Inside a character: more of its bytes are still to come.
  bool midsequence() const { return pending_ > 0; }
  // A first character has been read (a byte order mark is dropped only
  // before it).
  bool started() const { return started_; }

 private:
  char32_t ch_ = 0;
  int pending_ = 0;
  bool started_ = false;
  int changed_ = 0;
};

}  // namespace kimo
