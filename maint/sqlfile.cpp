// SQL writing.
#include "maint/sqlfile.h"

#include <vector>

#include "maint/jsonfile.h"

namespace kimo {

namespace {

// Builds an SQL script in pieces: begin opens the transaction and creates the table, record gives
// one INSERT per call, and end commits. begin has to run first, because it sets the quoted table
// name and the column count that record relies on.
constexpr std::string_view kUntitled = "records";

class SqlWriter : public RecordFormat {
 public:
  std::string begin(const std::vector<std::string>& names, std::string_view title) override {
    table_ = sqlidentifier(title.empty() ? kUntitled : title);
    columns_ = names.empty() ? 1 : names.size();
    std::vector<std::string> keys = jsonkeys(names.empty() ? std::vector<std::string>{""} : names, true);
    std::string out = "BEGIN TRANSACTION;\nCREATE TABLE " + table_ + " (";
    for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", " : "") + sqlidentifier(keys[i]) + " TEXT";
    return out + ");\n";
  }

  std::string record(const std::vector<std::string>& values) override {
    std::string out = "INSERT INTO " + table_ + " VALUES (";
    // Counted by the table's columns and not by values.size(), since an INSERT without a column
    // list needs one value per column.
    for (size_t i = 0; i < columns_; ++i) out += (i ? ", " : "") + sqlliteral(valueat(values, i));
    return out + ");\n";
  }

  std::string end() override { return "COMMIT;\n"; }

 private:
  std::string table_;
  size_t columns_ = 0;
};

// Text between the quote characters, each one doubled.
std::string quoted(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

}  // namespace

std::string sqlidentifier(std::string_view name) { return quoted(name, '"'); }

std::string sqlliteral(std::string_view value) {
  std::string out;
  // A value a, CR, b becomes 'a' || char(13) || 'b', and a CR at the end leaves an empty last
  // literal. The return must precede remove_prefix, as npos + 1 wraps to 0 and the loop would not
  // end.
  for (;;) {
    size_t cr = value.find('\r');
    out += quoted(value.substr(0, cr), '\'');
    if (cr == std::string_view::npos) return out;
    out += " || char(13) || ";
    value.remove_prefix(cr + 1);
  }
}

std::unique_ptr<RecordFormat> sqlformat() { return std::make_unique<SqlWriter>(); }

}  // namespace kimo
