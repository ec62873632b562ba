// The one result of an operation that did not do what was asked, for the
// engine and the flows built on it: a code of the refusing layer's own and
// the text the user is told, owned by the layer that knows it (db/ for
// opening and records, maint/ for CSV, report/ for templates). The screens
// show the text and the command line prints it; neither makes up its own.
#pragma once
#include <string>
#include <utility>

namespace kimo {

struct Refusal {
  int code = 0;       // the refusing layer's code; 0 when nothing was refused
  std::string text;   // what the user is told

  Refusal() = default;
  Refusal(int c, std::string t) : code(c), text(std::move(t)) {}
  explicit operator bool() const { return code != 0; }
};

}  // namespace kimo
