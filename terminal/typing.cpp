// Typed characters into the program's key codes.
#include "terminal/typing.h"

#include "terminal/charset.h"
#include "terminal/cp437.h"

namespace kimo {

int typingroom = -1;

namespace {

// Each byte of a transliteration arrives as a key: a control code among
// them would be a command, not text.
bool printable(const std::string& text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

TypedKeys typedkeys(char32_t ch, int room) {
  if (ch < 0x80) return {std::string(1, static_cast<char>(ch)), false};
  if (int byte = cp437byte(ch); byte >= 0) return {std::string(1, static_cast<char>(byte)), false};
  if (room < 0) return {"", false};
  std::string text = typedtext(ch);
  if (text.empty() || !printable(text) || static_cast<int>(text.size()) > room) return {"", true};
  return {text, false};
}

}  // namespace kimo
