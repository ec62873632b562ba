// The transliterations the program keeps itself, for the characters that
// text from outside brings most (the letters of European names, typographic
// punctuation, the euro sign) and that code page 437 lacks. Each is spelt
// as glibc's C.UTF-8 locale spells it ("Ł" as "L", "€" as "EUR"), so the
// table and iconv agree; with the table these need no converter, no gconv
// module and no C.UTF-8 locale on the system. Part of the charset unit:
// only terminal/charset.cpp asks it.
#pragma once

namespace kimo {

// The code page 437 spelling (ASCII) of a character that code page 437
// lacks: "" for a combining accent (U+0300 to U+036F), which belongs to the
// letter before it and goes without a trace; null when the table has none.
const char* transliteration(char32_t ch);

}  // namespace kimo
