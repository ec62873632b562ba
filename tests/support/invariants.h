// The engine's invariants, checked by the soak, the crash and the fault
// tests: on the open database in memory, and on a database's files on disk.
#pragma once
#include <string>
#include <vector>

#include "support/dbbytes.h"

namespace kimo::testing {

// Empty when the open database (if any) holds together: the data file is
// whole blocks, the header's counts are valid, the index has live,
// distinct block numbers in range and is in key order, the full view's
// record count equals the live blocks, and tagcount equals the tags set.
// Otherwise a description of the first broken rule.
std::string checkopendatabase();

// Empty when title.db on disk is a well-formed data file: a size of whole
// blocks, a valid header whose block count matches the file, live blocks
// with exactly fieldcount line feeds before offset 1022 and the status
// bytes "-" or "D". Otherwise what is wrong.
std::string checkdatafile(const std::string& title);

// The live records of title.db as field lists, in block order.
std::vector<Fields> storedrecords(const std::string& title);

}  // namespace kimo::testing
