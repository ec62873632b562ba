// Key codes the program compares with: a character code for keys that give a
// character, 256 plus the PC scan code for the others. Both backends deliver
// exactly these codes; nothing else in the program knows how keys arrive.
#pragma once
#include <cstdint>

namespace kimo {

using Key = uint16_t;

constexpr Key kCtrlA = 1, kCtrlB = 2, kCtrlC = 3, kCtrlD = 4, kCtrlE = 5, kCtrlF = 6;
constexpr Key kBackspace = 8, kTab = 9, kCtrlK = 11, kEnter = 13, kCtrlN = 14, kCtrlO = 15;
constexpr Key kCtrlP = 16, kCtrlQ = 17, kCtrlR = 18, kCtrlS = 19, kCtrlU = 21, kCtrlV = 22;
constexpr Key kCtrlX = 24, kCtrlY = 25, kCtrlZ = 26, kEsc = 27, kCtrlBackslash = 28;
constexpr Key kDelChar = 127;

constexpr Key kShiftTab = 0x10F;   // Shift-Tab (scan code 0x0F), ESC [ Z on most terminals
constexpr Key kF1 = 0x13B;
constexpr Key kHome = 0x147, kUp = 0x148, kPgUp = 0x149, kLeft = 0x14B, kRight = 0x14D;
constexpr Key kEnd = 0x14F, kDown = 0x150, kPgDn = 0x151, kIns = 0x152, kDel = 0x153;

// No key: the window changed its size. Only readkeyorresize gives it
// (terminal/screen.h); backends give it to readkey, which keeps it.
constexpr Key kResize = 0x1FF;

// Ends the program's lists of exit keys.
constexpr Key kKeyListEnd = 0xFFFF;

}  // namespace kimo
