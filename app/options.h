// The options menu: flips one of the four switches of the settings record
// (app/settings.h) and applies and saves the settings at once. Keeps no
// state. Reached from the browser (its key O and both forms of its main menu).
#pragma once

namespace kimo {

// Shows the menu once. After a choice the screen is cleared in screenattr of
// the new palette and the caller redraws; Esc changes and saves nothing.
void optionsmenu();

}  // namespace kimo
