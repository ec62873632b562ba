// The lines of a CSL file that a reading run did not store as they stood,
// on the screen: their texts as the rows of a box, and the scrollable box
// that the totals box's L opens over the progress screen. Keeps no state;
// the lines are maint/cslfile.h's (CslTotals::named).
#pragma once
#include <string>
#include <vector>

#include "maint/cslfile.h"

namespace kimo {

// One row per discarded line and per value cut or changed, in code page
// 437, field names from the open database: "line 7: 4 values, 3
// expected", "line 3: Note: cut to fit (2000 characters, 1017 kept)",
// "line 4: Name: stored as "Lukasz" (1 character changed)"; and last, when
// the run named more lines than it kept, "... and N more lines".
std::vector<std::string> namedrows(const CslTotals& run);

// The rows in a framed box from row 2, as many as the layout has room for,
// scrolled with Up and Down (^P, ^N), PgUp and PgDn, Home and End; a
// "--more--" on its top or bottom frame line says that rows stand beyond
// it. Esc or Enter leaves it.
void namedlinesbox(const CslTotals& run);

}  // namespace kimo
