// TSV lines: writing and splitting.
#include "maint/tsvfile.h"

namespace kimo {

namespace {

// Joins values into tab-separated lines and splits such text back into values. The writer's begin
// notes the field count, which record then uses for every line, so begin comes first. Tabs and
// line breaks inside a value are written as blanks, which keeps the columns intact but cannot be
// undone on reading.
constexpr char kTab = '\t';
constexpr char kLF = '\n';
constexpr char kCR = '\r';

class TsvWriter : public RecordFormat {
 public:
  explicit TsvWriter(bool header) : header_(header) {}

  std::string begin(const std::vector<std::string>& names, std::string_view) override {
    fields_ = names.size();
    return header_ ? tsvline(names) : std::string();
  }

  std::string record(const std::vector<std::string>& values) override {
    std::vector<std::string> line;
    for (size_t f = 0; f < fields_; ++f) line.emplace_back(valueat(values, f));
    return tsvline(line);
  }

  std::string end() override { return ""; }

 private:
  bool header_;
  size_t fields_ = 0;
};

}  // namespace

std::string tsvline(const std::vector<std::string>& values) {
  std::string line;
  // One byte per value covers the tabs and the line feed; the extra one leaves room for the line
  // feed when there are no values.
  size_t size = values.size() + 1;
  for (const std::string& v : values) size += v.size();
  line.reserve(size);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += kTab;
    // The value whole, then a blank for each tab, LF or CR in it.
    size_t at = line.size();
    line += values[i];
    for (size_t j = at; j < line.size(); ++j)
      if (line[j] == kTab || line[j] == kLF || line[j] == kCR) line[j] = ' ';
  }
  line += kLF;
  return line;
}

std::unique_ptr<RecordFormat> tsvformat(bool header) { return std::make_unique<TsvWriter>(header); }

std::vector<TsvLine> tsvread(std::string_view text) {
  std::vector<TsvLine> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(kLF, at);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    // A CR is dropped only in front of a line feed; a last line without one keeps it.
    if (end == std::string_view::npos)
      end = text.size();
    else if (end > at && text[end - 1] == kCR)
      --end;
    TsvLine line{static_cast<int>(lines.size()) + 1, {}};
    std::string_view rest = text.substr(at, end - at);
    // Empty values count: a, tab, tab, b gives three values, and an empty line gives one empty
    // value.
    for (;;) {
      size_t tab = rest.find(kTab);
      line.values.emplace_back(rest.substr(0, tab));
      if (tab == std::string_view::npos) break;
      rest.remove_prefix(tab + 1);
    }
    lines.push_back(std::move(line));
    at = next;
  }
  return lines;
}

}  // namespace kimo
