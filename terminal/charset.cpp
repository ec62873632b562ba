// Conversions between code page 437 and the host's encoding through iconv.
#include "terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kimo {

namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

struct State {
  bool decided = false;
  HostCharset charset = HostCharset::cp437;
  bool forced = false;            // KIMO_CHARSET=cp437
  std::string codeset;            // the locale's, for HostCharset::other
  bool tables = false;
  std::array<std::string, 256> utf8;   // a code page 437 byte as UTF-8
  // Code points 0x80 and up with a byte of their own, sorted for lookup.
  std::array<std::pair<char32_t, unsigned char>, 128> reverse;
  iconv_t translit = kNoConverter;     // UTF-8 to IBM437 with transliteration
  iconv_t tocodeset = kNoConverter;    // UTF-8 to the locale's codeset (other)
  iconv_t fromcodeset = kNoConverter;  // the locale's codeset to UTF-8 (other)
};

State state;

bool sameword(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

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
  if (sameword(codeset, "UTF-8")) {
    state.charset = HostCharset::utf8;
  } else if (sameword(codeset, "ANSI_X3.4-1968") || sameword(codeset, "ASCII") ||
             sameword(codeset, "IBM437") || !*codeset) {
    state.charset = HostCharset::cp437;
  } else {
    state.charset = HostCharset::other;
    state.codeset = codeset;
  }
}

// Runs a whole text through a converter; false when it stops on input it
// cannot convert or that is not complete.
bool convert(iconv_t cd, std::string_view in, std::string& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  char* dst = buffer;
  size_t room = sizeof buffer;
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, static_cast<size_t>(dst - buffer));
  return true;
}

// A converter kept for the rest of the run (iconv_open is dear and the
// conversions run once per record), opened on first use.
iconv_t converter(iconv_t& kept, const char* to, const char* from) {
  if (kept == kNoConverter) kept = iconv_open(to, from);
  return kept;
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

// glibc's IBM437 table, both ways. Bytes 0 to 127 are ASCII.
void maketables() {
  if (state.tables) return;
  state.tables = true;
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  for (int b = 0; b < 256; ++b) {
    std::string& s = state.utf8[static_cast<size_t>(b)];
    s.clear();
    if (b < 0x80) {
      s = static_cast<char>(b);
      continue;
    }
    char byte = static_cast<char>(b);
    if (cd == kNoConverter || !convert(cd, std::string_view(&byte, 1), s) || s.empty()) s.assign(1, '?');
  }
  if (cd != kNoConverter) iconv_close(cd);
  for (int b = 0x80; b < 0x100; ++b)
    state.reverse[static_cast<size_t>(b - 0x80)] = {codepoint(state.utf8[static_cast<size_t>(b)]),
                                                   static_cast<unsigned char>(b)};
  std::sort(state.reverse.begin(), state.reverse.end());
}

// The byte code page 437 has for a code point, or -1.
int cp437of(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  maketables();
  auto it = std::lower_bound(state.reverse.begin(), state.reverse.end(),
                             std::pair<char32_t, unsigned char>{ch, 0});
  if (it != state.reverse.end() && it->first == ch) return it->second;
  return -1;
}

// glibc's transliteration of a character code page 437 lacks, or "" when
// it has none (iconv can only render it as "?").
std::string transliterate(char32_t ch) {
  iconv_t cd = converter(state.translit, "IBM437//TRANSLIT", "UTF-8");
  if (cd == kNoConverter) return "";
  std::string in;
  appendutf8(in, ch);
  std::string out;
  if (!convert(cd, in, out)) return "";
  if (out.empty() || out == "?" || out.find('\0') != std::string::npos) return "";
  return out;
}

// One decoded character into code page 437 bytes.
void putcp437(char32_t ch, std::string& out, int& changed) {
  int b = cp437of(ch);
  if (b >= 0) {
    out += static_cast<char>(b);
    return;
  }
  ++changed;
  std::string t = transliterate(ch);
  out += t.empty() ? std::string("?") : t;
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
  for (iconv_t cd : {state.translit, state.tocodeset, state.fromcodeset})
    if (cd != kNoConverter) iconv_close(cd);
  state = State{};
}

std::string tohost(std::string_view text) {
  HostCharset cs = hostcharset();
  if (cs == HostCharset::cp437) return std::string(text);
  maketables();
  std::string utf8;
  utf8.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80)
      utf8 += c;
    else
      utf8 += state.utf8[b];
  }
  if (cs == HostCharset::utf8) return utf8;
  std::string out;
  iconv_t cd = converter(state.tocodeset, (state.codeset + "//TRANSLIT").c_str(), "UTF-8");
  if (cd == kNoConverter) return std::string(text);
  if (!convert(cd, utf8, out)) out = std::string(text);
  return out;
}

bool fromutf8(std::string_view text, std::string& out, int* changed) {
  out.clear();
  int count = 0;
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int n = sequencelength(lead);
    bool ok = n > 0 && i + static_cast<size_t>(n) <= text.size() &&
              (n == 1 || secondbyteok(lead, static_cast<unsigned char>(text[i + 1])));
    for (int k = 2; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (!ok) {
      out.assign(text);
      return false;
    }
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
  return transliterate(ch);
}

void Utf8Scan::feed(const char* bytes, int count) {
  for (int i = 0; i < count && valid_; ++i) {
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
