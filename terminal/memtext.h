// Memory moves and comparisons and the text/number conversions of the
// terminal layer.
#pragma once
#include <cstdint>

namespace kimo {

void movemem(void* dest, const void* src, int count);    // overlapping areas are fine
// 0 when equal; otherwise first minus second at the first difference, reduced
// to a signed 8-bit value (so 0xC8 compares as less than a blank).
int comparemem(const void* first, const void* second, int count);
// Skips blanks, tabs, LF, CR and FF; "-" or "%" negates, "+" is skipped; then
// decimal digits in 16-bit arithmetic without overflow check. No digits: 0.
int16_t texttonum(const char* text);
// Decimal, "-" in front when negative, right-aligned with blanks to at least
// width characters. The text lives in a static buffer.
const char* numtotext(int16_t value, int width);

}  // namespace kimo
