// Key script builders.
#include "support/scripts.h"

namespace kimo::testing {

// The escapes are the ones keys() undoes: a"b becomes "a\"b", and an empty text becomes a pair of
// quotes.
std::string typed(std::string_view text) {
  std::string token = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') token += '\\';
    token += c;
  }
  return token + "\"";
}

// A count of 1 gives the bare token.
std::string pressed(std::string_view key, int n) {
  if (n <= 0) return "";
  std::string token(key);
  return n == 1 ? token : token + "*" + std::to_string(n);
}

}  // namespace kimo::testing
