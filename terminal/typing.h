// What a character typed on the keyboard enters: the program's key codes
// (each a code page 437 byte), or nothing and the bell. Both backends turn
// every typed character into keys through typedkeys, so the real terminal
// and the test scripts type alike. The room it measures against is
// typingroom, which only the line editor knows and sets around its key reads.
#pragma once
#include <string>

namespace kimo {

// The characters the text being edited can still take (its greatest length
// less its length) while the line editor waits for a key; -1 while no text
// is being edited (menus, questions, "press any key").
extern int typingroom;

// Sets typingroom for the life of the object and puts back -1 afterwards,
// also when the program's end or a test script's end passes through.
class TypingRoom {
 public:
  explicit TypingRoom(int room) { typingroom = room; }
  ~TypingRoom() { typingroom = -1; }
  TypingRoom(const TypingRoom&) = delete;
  TypingRoom& operator=(const TypingRoom&) = delete;
};

struct TypedKeys {
  std::string codes;   // the key codes in order, one byte each
  bool bell;           // the character enters nothing, and the bell says so
};

// What the typed character ch enters with room characters left (-1: no
// text is being edited):
// - ASCII, and every character code page 437 has: its one code, whatever
//   the room (the line editor ignores a key that does not fit, silently);
// - in a text, another character: its transliteration (typedtext, the
//   same under every locale: "Ø" as "O", "€" as "EUR") when that fits in
//   the room;
//   nothing and the bell when it does not fit or there is none;
// - outside a text, another character: nothing and no bell, as for any key
//   a menu has no use for; a transliteration there would turn it into a
//   command letter ("Ø" into the hot key "O").
TypedKeys typedkeys(char32_t ch, int room);

}  // namespace kimo
