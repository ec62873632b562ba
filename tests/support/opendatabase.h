// The open database read back for tests: records by position, the index
// checked against the blocks it names, and the data file closed the way a
// test leaves it when the program did not close it.
#pragma once
#include <string>
#include <vector>

namespace kimo::testing {

// The text of the record at a position, its fields joined by "|".
std::string recordat(int position);

// Checks every index entry against its block (live, the key the block's
// text gives, the index in order); the block numbers by position.
std::vector<int> indexedblocks();

// The same checks; the key fields of the records by position.
std::vector<std::string> indexedkeys();

// Closes the open database's data file, if any, without writing an index.
void closedatafile();

// Block n of a file on disk (block 0 is a data file's header).
std::string fileblock(const std::string& file, int n);

}  // namespace kimo::testing
