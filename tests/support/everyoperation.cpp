// Walk cases as test parameters, and the tally of their runs.
#include "support/everyoperation.h"

#include <cctype>
#include <cstdio>

#include "support/walkcases.h"

namespace kimo::testing {

namespace {

// Failures shown in full per case; the count of all is given too.
constexpr int kShownFailures = 6;

}  // namespace

std::vector<std::string> walkcasenames() {
  std::vector<std::string> names;
  for (const WalkCase& c : walkcases()) names.push_back(c.name);
  return names;
}

std::string walktestname(const ::testing::TestParamInfo<std::string>& info) {
  std::string out;
  for (char ch : info.param) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return out;
}

void RunTally::add(const std::string& wrong, const std::string& where) {
  ++runs_;
  if (wrong.empty()) return;
  if (++failures_ <= kShownFailures)
    ADD_FAILURE() << casename_ << ", " << where << ":\n  " << wrong;
}

void RunTally::finish(const char* runs, long first, long last) const {
  EXPECT_EQ(failures_, 0) << casename_ << ": " << failures_ << " of " << runs_ << " " << runs
                          << " went wrong";
  std::printf("%s: %d %s over operations %ld to %ld\n", casename_.c_str(), runs_, runs, first,
              last);
}

}  // namespace kimo::testing
