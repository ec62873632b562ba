// Builds data files byte by byte from the file layout, independently of the
// engine, so tests can compare the engine's files with bytes they made.
#pragma once
#include <string>
#include <vector>

namespace kimo::testing {

using Fields = std::vector<std::string>;

// A 1024-byte header block.
std::string headerblock(const std::string& title, const Fields& names, int records, int blocks);
// A 1024-byte record block; deleted sets the status byte to 'D'.
std::string recordblock(const Fields& values, bool deleted = false);
// Writes title.db: header plus one block per record (in the given order,
// all live unless listed in deleted by index). Counts match the blocks.
void writedatabase(const std::string& title, const Fields& names,
                   const std::vector<Fields>& records, const std::vector<int>& deleted = {});
// The records of a block file in block order: live ones only, fields split.
std::vector<Fields> liverecords(const std::string& datafile, int fieldcount);

}  // namespace kimo::testing
