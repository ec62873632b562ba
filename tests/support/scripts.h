// Builders of key scripts (see keys() in driver.h) for texts and counts
// that a test computes.
#pragma once
#include <string>
#include <string_view>

namespace kimo::testing {

// The token that types text: in double quotes, with " and \ escaped.
std::string typed(std::string_view text);

// The token that presses key n times ("Down*3"); empty for none.
std::string pressed(std::string_view key, int n);

}  // namespace kimo::testing
