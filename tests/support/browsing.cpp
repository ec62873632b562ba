// Browsing a database from a key script.
#include "support/browsing.h"

#include <gtest/gtest.h>

#include "browser/browse.h"
#include "db/dbfile.h"
#include "support/opendatabase.h"

namespace kimo::testing {

Browsed browsedb(const std::string& title, std::string_view script,
                 const std::function<void()>& setup, const std::function<void()>& after) {
  Browsed b;
  b.run = runwith(script, [&] {
    if (setup) setup();
    // A failed open leaves only this lambda: browse(), after and dbclose() are skipped and
    // returned stays false, so a test can tell that the browser never came back.
    ASSERT_GE(dbopen(title.c_str()), 0);
    EXPECT_EQ(browse(), 0);
    b.returned = true;
    if (after) after();
    dbclose();
  });
  closedatafile();
  return b;
}

}  // namespace kimo::testing
