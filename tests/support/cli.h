// Runs a program (the real kimo binary) as a child process in the current
// folder: its arguments, what it reads on standard input, its environment
// beside the test's own, and what it wrote and how it ended.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kimo::testing {

struct ChildRun {
  int status = -1;     // exit status; 128 + N when killed by signal N
  std::string out;     // standard output, byte for byte
  std::string err;     // standard error
};

// binary with args; input goes to its standard input (then closed); env
// holds NAME=value settings on top of the test's environment, in which
// LANG and LC_ALL are "C" unless env sets them.
ChildRun runchild(const std::string& binary, const std::vector<std::string>& args,
                  std::string_view input = {}, const std::vector<std::string>& env = {});

}  // namespace kimo::testing
