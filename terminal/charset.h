// Text where it crosses the program's edges. Inside, every text is code page
// 437 bytes (records, titles, templates, hot list entries); what other
// programs read and write is in the host's encoding: the codeset of the
// locale (LC_CTYPE), or KIMO_CHARSET ("utf-8" or "cp437") when that is set.
// The conversions are the C library's iconv; code page 437 is glibc's
// IBM437 table here (the screen keeps its own, terminal/cp437 glyphs).
// Keeps the decision about the host encoding, made on first use.
#pragma once
#include <string>
#include <string_view>

namespace kimo {

enum class HostCharset {
  cp437,   // the bytes as they are: the C locale, or KIMO_CHARSET=cp437
  utf8,    // a UTF-8 locale, or KIMO_CHARSET=utf-8
  other,   // another codeset of the locale, converted through iconv
};

// The host encoding, decided on first use from KIMO_CHARSET and the locale
// in effect then (main sets the locale from the environment first).
HostCharset hostcharset();
// True when KIMO_CHARSET=cp437 asks for the stored bytes everywhere.
bool cp437forced();
// Forgets the decision, for a test that changes the locale or KIMO_CHARSET.
void resetcharset();

// Code page 437 text in the host encoding: in UTF-8, bytes 0 to 127 as
// ASCII and 128 to 255 as their characters; in another codeset what iconv
// makes of it (with transliteration); for cp437 the bytes as they are.
std::string tohost(std::string_view text);

// Host text as code page 437: every character its byte, or its
// transliteration (glibc's, as iconv's //TRANSLIT gives it: "Ø" as "O", "€"
// as "EUR"), or "?" when it has none. *changed (when given) grows by one
// for every character that code page 437 lacks. False when the text is not
// valid in the host encoding; out then holds the bytes as they are.
bool fromhost(std::string_view text, std::string& out, int* changed = nullptr);

// The same for UTF-8 text, whatever the host encoding.
bool fromutf8(std::string_view text, std::string& out, int* changed = nullptr);

// A code point appended to out as UTF-8.
void appendutf8(std::string& out, char32_t ch);

// The code page 437 bytes a typed character is entered as: its byte, its
// transliteration, or "" when it has none (iconv can only give "?").
std::string typedtext(char32_t ch);

// Whether bytes are UTF-8, fed piece by piece: a file is UTF-8 for import
// when it is valid over its whole length and holds at least one multi-byte
// sequence (a byte order mark counts as one).
class Utf8Scan {
 public:
  void feed(const char* bytes, int count);
  // After the last piece: valid UTF-8 with a multi-byte sequence.
  bool multibyteutf8() const { return valid_ && pending_ == 0 && multibyte_; }

 private:
  bool valid_ = true;
  bool multibyte_ = false;
  int pending_ = 0;        // continuation bytes still expected
  unsigned lead_ = 0;      // the lead byte of the sequence being read
  int seen_ = 0;           // continuation bytes seen of it
};

// A decoder of UTF-8 text into code page 437 fed piece by piece (a
// sequence may be cut between pieces); a byte order mark at the very start
// is dropped. Bytes that are not UTF-8 become "?", each counted as changed.
class Utf8Decoder {
 public:
  void feed(const char* bytes, int count, std::string& out);
  int changed() const { return changed_; }

 private:
  char32_t ch_ = 0;
  int pending_ = 0;
  bool started_ = false;
  int changed_ = 0;
};

}  // namespace kimo
