// Tab-separated text: one record a line, its values apart by tabs, as
// `kimo query` prints its matches. Writing and splitting lines only; what
// a first line means (names or a record) is the caller's to decide.
//
//   writing  values joined by TAB, LF at the end; a TAB, LF or CR inside a
//            value is written as a blank, so that every value stays on its
//            line and in its column; a header line, when asked for, is the
//            names in the same form
//   reading  LF ends a line, a CR right before it is dropped; a last line
//            without LF is still a line; every TAB separates two values, so
//            an empty line is one empty value
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "maint/formats.h"

namespace kimo {

// The values as one line, LF at the end.
std::string tsvline(const std::vector<std::string>& values);

// A TSV writer; header: the names as the first line.
std::unique_ptr<RecordFormat> tsvformat(bool header);

struct TsvLine {
  int line = 0;   // from 1
  std::vector<std::string> values;
  bool operator==(const TsvLine&) const = default;
};

// Every line of the text split into its values; no line for an empty text.
std::vector<TsvLine> tsvread(std::string_view text);

}  // namespace kimo
