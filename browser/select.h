// Selection by criteria, the Selections menu and quick locate. No state of
// its own: the criteria live in workbuffer for one search only, and tags
// change through db/tags.h (settags) or directly with tagcount kept equal
// to the tags set.
#pragma once

#include "db/match.h"

namespace kimo {

// The Selections menu; returns the current record (changed by "Limited
// view on/off" and "Quick locate").
int selectmenu(int current);

// Both false: new selection (all tags cleared first); add: the matches are
// tagged as well; remove: the matches are untagged. Returns 0.
int selectrecords(bool add, bool remove);

// Moves to the first record whose key field begins with the answer typed;
// while the view is ordered by a field, to the first record in that order
// whose sort field begins with it. Returns its position, or current.
int quicklocate(int current);

// "Limited view on/off": toggleview, with its refusal shown in an error
// box. Returns the current record in the new view.
int togglelimited();

}  // namespace kimo
