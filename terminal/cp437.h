// Code page 437, the PC's character set, against Unicode: the character the
// PC shows for every byte, the byte for a typed character, and the plainer
// stand-ins for a terminal that cannot show a byte's own character.
//
// The tables are constant and need nothing from the terminal; the curses
// backend and any code that turns file text into Unicode share them.
#pragma once
#include <cstdint>

namespace kimo {

// The character the PC shows for each byte: 0x00 as a blank, 0x01 to 0x1F
// and 0x7F as their PC pictures, 0x20 to 0x7E as ASCII, 0x80 to 0xFF as
// letters, box drawing, Greek and mathematics.
extern const char32_t kCp437[256];

// kCp437[byte].
char32_t cp437glyph(uint8_t byte);

// The byte for a typed character, or -1 when the code page has none (only
// printable ASCII and the bytes 0x80 to 0xFF are ever given back: the
// pictures of the control bytes and of DEL are not typed characters).
int cp437byte(char32_t ch);

// A plain ASCII look-alike for a byte, for a terminal that can show neither
// its character nor a line-drawing substitute.
char cp437lookalike(uint8_t byte);

// The letter of the terminal's line-drawing set (terminfo acsc) that stands
// for a byte, or 0 when none does: the box-drawing range 0xB0 to 0xDF and a
// few symbols.
char cp437acsletter(uint8_t byte);

}  // namespace kimo
