// Shared parts of the fuzz targets: each input runs in one scratch folder
// (made once per process), on the test screen, with the program's state
// reset, and every way the program may end a run is caught.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kimo::fuzzing {

// Splits an input into n parts at the separator bytes "\xFF\xFE\xFD" (the
// last part takes the rest); missing parts are empty.
std::string part(std::string_view input, int n);

// Clears the scratch folder, writes the given files, and runs fn on the test
// screen with a script of Esc keys (the fatal screen and boxes that wait end
// there).
void run(const std::function<void()>& fn,
         std::initializer_list<std::pair<const char*, std::string_view>> files);
// The same with the given keys first, then the Esc keys.
void run(const std::function<void()>& fn,
         std::initializer_list<std::pair<const char*, std::string_view>> files,
         std::initializer_list<uint16_t> keys);

// Aborts (so the fuzzer reports it) when the condition does not hold.
void check(bool condition, const char* what);

// Checks the open database: counts in range, the data file whole blocks,
// the index naming live, distinct blocks in range and in key order (an
// index file is sorted when it is loaded, whatever order it came in), the
// tag count. With ownrecords (records the program wrote itself) also that
// each record holds its fields and no zero byte.
void checkopendatabase(bool ownrecords);

}  // namespace kimo::fuzzing
