// The SQL text of a table: quoting of names and values, and the column
// names that SQL would take as the same. (The sqlite3 shell itself loads
// it in tests/scenario/formatsoutside_test.cpp.)
#include "maint/sqlfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kimo {
namespace {

TEST(SqlWriting, OneTransactionThatCreatesAndFillsTheTable) {
  std::unique_ptr<RecordFormat> sql = sqlformat();
  std::string out = writetable(*sql, {"Name", "", "name", "Say \"hi\""}, "Bob's \"list\"",
                               {{"O'Brien", "a\nb", "", "x"}, {"short"}});
  EXPECT_EQ(out,
            "BEGIN TRANSACTION;\n"
            "CREATE TABLE \"Bob's \"\"list\"\"\" (\"Name\" TEXT, \"field 2\" TEXT, \"name_2\" TEXT, "
            "\"Say \"\"hi\"\"\" TEXT);\n"
            "INSERT INTO \"Bob's \"\"list\"\"\" VALUES ('O''Brien', 'a\nb', '', 'x');\n"
            "INSERT INTO \"Bob's \"\"list\"\"\" VALUES ('short', '', '', '');\n"
            "COMMIT;\n");
}

TEST(SqlWriting, EdgesOfTheTable) {
  std::unique_ptr<RecordFormat> sql = sqlformat();
  EXPECT_EQ(writetable(*sql, {}, "", {{}}),
            "BEGIN TRANSACTION;\nCREATE TABLE \"records\" (\"field 1\" TEXT);\n"
            "INSERT INTO \"records\" VALUES ('');\nCOMMIT;\n");
}

TEST(SqlLiteral, ACarriageReturnIsAnExpressionSoTheShellCannotDropIt) {
  struct Case {
    const char* value;
    const char* literal;
  };
  const Case cases[] = {
      {"", "''"},
      {"it's", "'it''s'"},
      {"''", "''''''"},
      {"a\r\nb", "'a' || char(13) || '\nb'"},
      {"\r", "'' || char(13) || ''"},
      {"tab\there;--", "'tab\there;--'"},
  };
  for (const Case& c : cases) EXPECT_EQ(sqlliteral(c.value), c.literal);
}

}  // namespace
}  // namespace kimo
