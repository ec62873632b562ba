// Shared by the tests that play every command of the walk cases once per
// file operation (crashes, faults): the cases as test parameters, and the
// tally of the runs that went wrong.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kimo::testing {

// The names of the walk cases, one test each.
std::vector<std::string> walkcasenames();

// A case's name as a test name: letters and digits, "_" for the rest.
std::string walktestname(const ::testing::TestParamInfo<std::string>& info);

// The runs of one case over the operations of its command. A run that went
// wrong is a failure; the first few are shown in full, and the verdict
// counts them all.
class RunTally {
 public:
  explicit RunTally(std::string casename) : casename_(std::move(casename)) {}

  // One run: wrong describes what went wrong (empty: nothing); where says
  // which run it was, for the failure.
  void add(const std::string& wrong, const std::string& where);

  // Expects no run to have gone wrong; prints the count of the runs (called
  // runs in the messages) over the operations first to last.
  void finish(const char* runs, long first, long last) const;

 private:
  std::string casename_;
  int runs_ = 0;
  int failures_ = 0;
};

}  // namespace kimo::testing
