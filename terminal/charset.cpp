// Conversions between code page 437 and the host's encoding: the program's
// own code page table both ways, iconv for transliteration and for other
// character sets.
#include "terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "terminal/cp437.h"
#include "terminal/translit.h"

namespace kimo {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Code page 437 as text outside the screen: bytes 0 to 127 are ASCII, 128 to
// 255 the characters of kCp437 (which are glibc's IBM437 there too). Built
// once from the constant table; nothing in it depends on the locale.
struct Cp437Text {
  std::array<std::string, 128> utf8;   // the bytes 0x80 to 0xFF in UTF-8
  // Their code points with their bytes, sorted for lookup.
  std::array<std::pair<char32_t, unsigned char>, 128> reverse;
};

const Cp437Text& cp437text() {
  static const Cp437Text text = [] {
    Cp437Text t;
    for (int b = 0x80; b < 0x100; ++b) {
      auto i = static_cast<size_t>(b - 0x80);
      appendutf8(t.utf8[i], kCp437[b]);
      t.reverse[i] = {kCp437[b], static_cast<unsigned char>(b)};
    }
    std::sort(t.reverse.begin(), t.reverse.end());
    return t;
  }();
  return text;
}

// A converter kept for the rest of the run (iconv_open is dear, loads a
// gconv module, and the conversions run once per value), opened on first
// use and tried only once.
struct Kept {
  iconv_t cd = kNoConverter;
  bool tried = false;
};

struct State {
  bool decided = false;
  HostCharset charset = HostCharset::utf8;
  bool forced = false;            // KIMO_CHARSET=cp437
  std::string codeset;            // the locale's, for HostCharset::other
  Kept translit;                  // UTF-8 to IBM437 with transliteration
  Kept tocodeset;                 // UTF-8 to the locale's codeset (other)
  Kept fromcodeset;               // the locale's codeset to UTF-8 (other)
  std::string inputname;          // the character set of input last asked for
  Kept input;                     // that character set to UTF-8
  int opened = 0;
};

State state;

bool sameword(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

iconv_t converter(Kept& kept, const char* to, const char* from) {
  if (!kept.tried) {
    kept.tried = true;
    kept.cd = iconv_open(to, from);
    ++state.opened;
  }
  return kept.cd;
}

void closekept(Kept& kept) {
  if (kept.cd != kNoConverter) iconv_close(kept.cd);
  kept = Kept{};
}

void decide() {
  if (state.decided) return;
  state.decided = true;
  state.forced = false;
  if (const char* forced = std::getenv("KIMO_CHARSET"); forced && *forced) {
    if (sameword(forced, "utf-8") || sameword(forced, "utf8")) {
      state.charset = HostCharset::utf8;
      return;
    }
    if (sameword(forced, "cp437") || sameword(forced, "ibm437")) {
      state.charset = HostCharset::cp437;
      state.forced = true;
      return;
    }
  }
  const char* codeset = nl_langinfo(CODESET);
  if (!codeset) codeset = "";
  // The C and POSIX locales name ASCII, which is UTF-8's first half: a
  // program started without a locale (by cron, a service manager, in a
  // container) reads and writes UTF-8 then, not the stored bytes.
  if (sameword(codeset, "UTF-8") || sameword(codeset, "ANSI_X3.4-1968") || sameword(codeset, "ASCII") ||
      sameword(codeset, "US-ASCII") || !*codeset) {
    state.charset = HostCharset::utf8;
  } else if (sameword(codeset, "IBM437")) {
    state.charset = HostCharset::cp437;
  } else {
    state.charset = HostCharset::other;
    state.codeset = codeset;
  }
}

// Runs a whole text through a converter; false when it stops on input it
// cannot convert or that is not complete. *done (when given) is then the
// count of input bytes taken before that place.
bool convert(iconv_t cd, std::string_view in, std::string& out, size_t* done = nullptr) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      if (done) *done = in.size() - left;
      return false;
    }
  }
  char* dst = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return true;
}

// The C.UTF-8 locale's character type, looked for once in the run: glibc's
// transliteration reads the thread's LC_CTYPE while it converts, and gives
// "?" for "Ł" in the C locale but "L" in a UTF-8 one; under this locale it
// is the same whatever the user's. Null when the system has none (the
// thread's own then serves).
locale_t translitlocale() {
  static const locale_t kept = [] {
    locale_t found = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return found ? found : newlocale(LC_CTYPE_MASK, "C.utf8", locale_t{});
  }();
  return kept;
}

// convert, with iconv's transliteration taken from the C.UTF-8 locale.
bool convertfixed(iconv_t cd, std::string_view in, std::string& out) {
  locale_t fixed = translitlocale();
  locale_t before = fixed ? uselocale(fixed) : locale_t{};
  bool ok = convert(cd, in, out);
  if (fixed) uselocale(before);
  return ok;
}

// The code point of a character given in UTF-8 (valid, complete).
char32_t codepoint(std::string_view utf8) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
  if (utf8.empty()) return 0;
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  if (b(0) < 0xF0) return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
  return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

// The byte code page 437 has for a code point, or -1.
int cp437of(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  const auto& reverse = cp437text().reverse;
  auto it = std::lower_bound(reverse.begin(), reverse.end(), std::pair<char32_t, unsigned char>{ch, 0});
  if (it != reverse.end() && it->first == ch) return it->second;
  return -1;
}

// The spelling in code page 437 bytes of a character it lacks: true with
// the text (empty for one that is left out), false when there is none
// (iconv can only render it as "?").
bool transliterate(char32_t ch, std::string& text) {
  text.clear();
  if (const char* own = transliteration(ch)) {
    text = own;
    return true;
  }
  iconv_t cd = converter(state.translit, "IBM437//TRANSLIT", "UTF-8");
  if (cd == kNoConverter) return false;
  std::string in;
  appendutf8(in, ch);
  if (!convertfixed(cd, in, text) || text == "?" || text.find('\0') != std::string::npos) {
    text.clear();
    return false;
  }
  return true;
}

// One decoded character into code page 437 bytes.
void putcp437(char32_t ch, std::string& out, int& changed) {
  int b = cp437of(ch);
  if (b >= 0) {
    out += static_cast<char>(b);
    return;
  }
  ++changed;
  std::string t;
  if (transliterate(ch, t))
    out += t;
  else
    out += '?';
}

// The length of a UTF-8 sequence from its lead byte, 0 for a byte that
// cannot lead one.
int sequencelength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether a continuation byte may follow the lead byte at the second place
// (overlong forms, surrogates and code points past U+10FFFF are refused).
bool secondbyteok(unsigned char lead, unsigned char second) {
  if ((second & 0xC0) != 0x80) return false;
  if (lead == 0xE0) return second >= 0xA0;
  if (lead == 0xED) return second < 0xA0;
  if (lead == 0xF0) return second >= 0x90;
  if (lead == 0xF4) return second < 0x90;
  return true;
}

// The length of the valid UTF-8 sequence at text[i], or 0 when there is
// none there.
int validsequence(std::string_view text, size_t i) {
  auto lead = static_cast<unsigned char>(text[i]);
  int n = sequencelength(lead);
  if (n == 0 || i + static_cast<size_t>(n) > text.size()) return 0;
  if (n > 1 && !secondbyteok(lead, static_cast<unsigned char>(text[i + 1]))) return 0;
  for (int k = 2; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return 0;
  return n;
}

// The character sets of input that need no converter.
enum class Builtin { none, utf8, cp437 };

// A character set's name as its ASCII letters and digits in lower case, so
// that "ISO-8859-1", "iso8859_1" and "iso 8859-1" are one name (whatever
// the locale's idea of a letter).
std::string nameletters(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z')
      key += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      key += c;
  }
  return key;
}

Builtin builtin(const std::string& key) {
  if (key == "utf8") return Builtin::utf8;
  if (key == "cp437" || key == "ibm437" || key == "437") return Builtin::cp437;
  return Builtin::none;
}

// The name iconv is given for a spelling it may not take as it stands.
std::string iconvname(std::string_view given, const std::string& key) {
  static constexpr std::pair<const char*, const char*> kSpellings[] = {
      {"latin1", "ISO-8859-1"},    {"iso88591", "ISO-8859-1"}, {"l1", "ISO-8859-1"},
      {"windows1252", "CP1252"},   {"cp1252", "CP1252"},       {"win1252", "CP1252"},
      {"latin9", "ISO-8859-15"},   {"iso885915", "ISO-8859-15"},
  };
  for (const auto& [spelt, name] : kSpellings)
    if (key == spelt) return name;
  return std::string(given);
}

// The converter from a character set of input to UTF-8, the one for the
// last name asked for kept for the next text.
iconv_t inputconverter(std::string_view charset) {
  std::string key = nameletters(charset);
  if (!state.input.tried || state.inputname != key) {
    closekept(state.input);
    state.inputname = key;
    if (key.empty()) {
      state.input.tried = true;
      return kNoConverter;
    }
    converter(state.input, "UTF-8", iconvname(charset, key).c_str());
  }
  return state.input.cd;
}

}  // namespace

void appendutf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

HostCharset hostcharset() {
  decide();
  return state.charset;
}

bool cp437forced() {
  decide();
  return state.forced;
}

void resetcharset() {
  for (Kept* kept : {&state.translit, &state.tocodeset, &state.fromcodeset, &state.input})
    closekept(*kept);
  state = State{};
}

int convertersopened() { return state.opened; }

std::string toutf8(std::string_view cp437) {
  // Runs of ASCII, most of any text, go over whole; the first is found
  // eight bytes at a time.
  size_t first = 0;
  for (uint64_t word; first + 8 <= cp437.size(); first += 8) {
    std::memcpy(&word, cp437.data() + first, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (first < cp437.size() && static_cast<unsigned char>(cp437[first]) < 0x80) ++first;
  if (first == cp437.size()) return std::string(cp437);
  const auto& utf8 = cp437text().utf8;
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  out.append(cp437.data(), first);
  for (size_t i = first; i < cp437.size();) {
    auto b = static_cast<unsigned char>(cp437[i]);
    if (b >= 0x80) {
      out += utf8[b - 0x80];
      ++i;
      continue;
    }
    size_t run = i;
    while (run < cp437.size() && static_cast<unsigned char>(cp437[run]) < 0x80) ++run;
    out.append(cp437.data() + i, run - i);
    i = run;
  }
  return out;
}

std::string tohost(std::string_view text) {
  switch (hostcharset()) {
    case HostCharset::cp437:
      return std::string(text);
    case HostCharset::utf8:
      return toutf8(text);
    case HostCharset::other:
      break;
  }
  iconv_t cd = converter(state.tocodeset, (state.codeset + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == kNoConverter) return std::string(text);
  std::string out;
  if (!convertfixed(cd, toutf8(text), out)) out = std::string(text);
  return out;
}

std::string utf8tohost(std::string_view utf8) {
  std::string out;
  switch (hostcharset()) {
    case HostCharset::utf8:
      return std::string(utf8);
    case HostCharset::cp437:
      fromutf8(utf8, out);
      return out;
    case HostCharset::other:
      break;
  }
  iconv_t cd = converter(state.tocodeset, (state.codeset + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == kNoConverter || !convertfixed(cd, utf8, out)) out = std::string(utf8);
  return out;
}

bool fromutf8(std::string_view text, std::string& out, int* changed) {
  out.clear();
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    int n = validsequence(text, i);
    if (n == 0) {
      out.assign(text);
      return false;
    }
    if (n == 1)
      out += text[i];
    else
      putcp437(codepoint(text.substr(i, static_cast<size_t>(n))), out, count);
    i += static_cast<size_t>(n);
  }
  if (changed) *changed += count;
  return true;
}

bool fromhost(std::string_view text, std::string& out, int* changed) {
  switch (hostcharset()) {
    case HostCharset::cp437:
      out.assign(text);
      return true;
    case HostCharset::utf8:
      return fromutf8(text, out, changed);
    case HostCharset::other: {
      iconv_t cd = converter(state.fromcodeset, "UTF-8", state.codeset.c_str());
      std::string utf8;
      bool ok = cd != kNoConverter && convert(cd, text, utf8);
      if (!ok) {
        out.assign(text);
        return false;
      }
      return fromutf8(utf8, out, changed);
    }
  }
  return false;
}

std::string typedtext(char32_t ch) {
  int b = cp437of(ch);
  if (b >= 0) return std::string(1, static_cast<char>(b));
  std::string t;
  if (!transliterate(ch, t)) t.clear();
  return t;
}

bool knowncharset(std::string_view charset) {
  if (builtin(nameletters(charset)) != Builtin::none) return true;
  return inputconverter(charset) != kNoConverter;
}

bool charsettoutf8(std::string_view charset, std::string_view in, std::string& out, std::string* why) {
  out.clear();
  auto refuse = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  auto invalid = [&](size_t at) {
    return refuse("not valid " + std::string(charset) + " at byte " + std::to_string(at + 1));
  };
  switch (builtin(nameletters(charset))) {
    case Builtin::cp437:
      out = toutf8(in);
      return true;
    case Builtin::utf8:
      for (size_t i = 0; i < in.size();) {
        int n = validsequence(in, i);
        if (n == 0) {
          out.assign(in.substr(0, i));
          return invalid(i);
        }
        i += static_cast<size_t>(n);
      }
      out.assign(in);
      return true;
    case Builtin::none:
      break;
  }
  iconv_t cd = inputconverter(charset);
  if (cd == kNoConverter) return refuse("unknown character set " + std::string(charset));
  size_t done = 0;
  if (!convert(cd, in, out, &done)) return invalid(done);
  return true;
}

void Utf8Scan::feed(const char* bytes, int count) {
  for (int i = 0; i < count && valid_; ++i) {
    // Between characters, eight ASCII bytes at a time go by unlooked at.
    if (pending_ == 0) {
      while (i + 8 <= count) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
        i += 8;
      }
      if (i >= count) break;
    }
    auto b = static_cast<unsigned char>(bytes[i]);
    if (pending_ > 0) {
      bool ok = seen_ == 0 ? secondbyteok(static_cast<unsigned char>(lead_), b) : (b & 0xC0) == 0x80;
      if (!ok) {
        valid_ = false;
        return;
      }
      ++seen_;
      --pending_;
      continue;
    }
    int n = sequencelength(b);
    if (n == 0) {
      valid_ = false;
      return;
    }
    if (n > 1) {
      multibyte_ = true;
      lead_ = b;
      seen_ = 0;
      pending_ = n - 1;
    }
  }
}

void Utf8Decoder::feed(const char* bytes, int count, std::string& out) {
  for (int i = 0; i < count; ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (pending_ > 0) {
      if ((b & 0xC0) == 0x80) {
        ch_ = (ch_ << 6) | (b & 0x3F);
        if (--pending_ == 0) {
          if (!started_ && ch_ == 0xFEFF) {
            started_ = true;
            continue;
          }
          started_ = true;
          putcp437(ch_, out, changed_);
        }
        continue;
      }
      // A sequence cut short: it stands for one character that is lost.
      pending_ = 0;
      out += '?';
      ++changed_;
    }
    int n = sequencelength(b);
    if (n == 1) {
      started_ = true;
      out += static_cast<char>(b);
    } else if (n == 0) {
      started_ = true;
      out += '?';
      ++changed_;
    } else {
      ch_ = b & (0x3F >> (n - 1));
      pending_ = n - 1;
    }
  }
}

}  // namespace kimo
