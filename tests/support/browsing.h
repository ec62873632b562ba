// A database opened and browsed on the test screen: the scenario tests'
// way of reaching a command from the browser with a key script.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "support/driver.h"

namespace kimo::testing {

struct Browsed {
  RunResult run;
  bool returned = false;   // the browser returned (with 0, as expected)
};

// Opens title and runs the browser on the script. setup runs before the
// opening; after runs once the browser has returned, before the database
// is closed. When the script runs out in the browser, the data file is
// closed without an index, as after an abrupt end.
Browsed browsedb(const std::string& title, std::string_view script,
                 const std::function<void()>& setup = {},
                 const std::function<void()>& after = {});

}  // namespace kimo::testing
