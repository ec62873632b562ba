// The menu: a framed vertical list with a highlighted bar, hot keys, hints
// and paging by whole pages. Keeps nothing between calls.
#pragma once
#include <cstdint>

#include "terminal/keys.h"
#include "ui/text.h"

namespace kimo {

// labels: the entries (n = labels.size(), at least 1). hotkeys: one code per
// label or null; a zero entry ends the list early. hints: one per label, or
// empty for none. x, y negative: centred. Returns the chosen index, or -1.
int menu(int x, int y, int initial, Lines labels, const Key* hotkeys, Lines hints,
         uint8_t eraseattr);

}  // namespace kimo
