// Memory and number conversions.
#include "terminal/memtext.h"

#include <cstring>

namespace kimo {

void movemem(void* dest, const void* src, int count) {
  if (count > 0) std::memmove(dest, src, static_cast<size_t>(count));
}

int comparemem(const void* first, const void* second, int count) {
  const auto* a = static_cast<const uint8_t*>(first);
  const auto* b = static_cast<const uint8_t*>(second);
  // The difference is cut to 8 bits before it takes its sign: 0xC8 against 0x20 leaves 0xA8,
  // returned as -88. A count of zero or less compares equal.
  for (int i = 0; i < count; ++i)
    if (a[i] != b[i]) return static_cast<int8_t>(static_cast<uint8_t>(a[i] - b[i]));
  return 0;
}

int16_t texttonum(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '-' || *p == '%') {
    negative = true;
    ++p;
  } else if (*p == '+') {
    ++p;
  }
  // Unsigned 16-bit arithmetic wraps without undefined behaviour: "40000" comes back as -25536.
  uint16_t value = 0;
  while (*p >= '0' && *p <= '9') value = static_cast<uint16_t>(value * 10 + (*p++ - '0'));
  if (negative) value = static_cast<uint16_t>(-value);
  return static_cast<int16_t>(value);
}

const char* numtotext(int16_t value, int width) {
  static char out[40];
  char digits[8];
  int n = 0;
  // Widened to int first, since 32768 does not fit in int16_t.
  int v = value < 0 ? -static_cast<int>(value) : value;
  // Digits are collected last one first; the do loop gives 0 its one digit.
  do digits[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) != 0);
  if (value < 0) digits[n++] = '-';
  // Keeps the padded text and its end mark within out.
  if (width > 32) width = 32;
  int len = 0;
  for (int pad = width - n; pad > 0; --pad) out[len++] = ' ';
  while (n > 0) out[len++] = digits[--n];
  out[len] = 0;
  return out;
}

}  // namespace kimo
