// SQL text that builds a table of the records, for the sqlite3 shell
// (`sqlite3 new.db < out.sql`) and other databases that take standard
// quoting. One transaction, LF line ends:
//   BEGIN TRANSACTION;
//   CREATE TABLE "People" ("Name" TEXT, "Phone" TEXT);
//   INSERT INTO "People" VALUES ('O''Brien', '555 1234');
//   COMMIT;
// The title and the field names are identifiers in double quotes, a quote
// in them doubled; the column names follow jsonkeys with case folded (the
// identifiers are blind to A-Z case), an empty title is "records". Values
// are literals in single quotes, a quote in them doubled, every other byte
// as it is (line ends and non-ASCII text too), except CR: the sqlite3
// shell drops a CR before a line end even inside a literal, so a CR is
// written as the expression char(13) joined to the literal's pieces. A
// table of no fields gets one column ("field 1") of empty values, since
// SQL has no table without columns.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "maint/formats.h"

namespace kimo {

// The name as a quoted identifier.
std::string sqlidentifier(std::string_view name);
// The value as a text literal (an expression where it holds a CR).
std::string sqlliteral(std::string_view value);

// An SQL writer.
std::unique_ptr<RecordFormat> sqlformat();

}  // namespace kimo
