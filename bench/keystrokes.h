// Keystroke cost: a stream of browsing and editing keys on the full
// database, on the test screen, with the CPU time each key takes.
#pragma once
#include <string>
#include <vector>

namespace bench {

struct KeyClass {
  std::string name;
  long count = 0;
  double cpuus = 0;      // mean
  double maxcpuus = 0;
  double wallus = 0;     // mean
  double calls = 0;      // file operations per key, mean
  double syncs = 0;      // per key, mean
};

struct KeystrokeResult {
  bool ok = false;
  std::string problem;
  long keys = 0;
  double cpuusperkey = 0;
  double wallusperkey = 0;
  double totalcpums = 0;
  std::vector<KeyClass> classes;
};

KeystrokeResult runkeystrokes(int keys);

}  // namespace bench
