// TSV lines: the writer keeps every value on its line and in its column;
// the reader splits lines as other programs end them.
#include "maint/tsvfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kimo {
namespace {

using Values = std::vector<std::string>;

TEST(TsvWriting, TabsAndLineEndsInAValueBecomeBlanks) {
  struct Case {
    Values values;
    const char* line;
  };
  // Tab, CR and LF are replaced byte for byte, so the CR LF in "crlf\r\nend" leaves two blanks.
  // Empty values keep their tabs: three give two tabs, and a record without values is a lone LF.
  const Case cases[] = {
      {{"Ann", "555 1234"}, "Ann\t555 1234\n"},
      {{"a\tb", "c"}, "a b\tc\n"},
      {{"two\nlines", "crlf\r\nend"}, "two lines\tcrlf  end\n"},
      {{"", "", ""}, "\t\t\n"},
      {{"caf\xC3\xA9"}, "caf\xC3\xA9\n"},
      {{}, "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(tsvline(c.values), c.line);
}

TEST(TsvWriting, RecordsTakeTheTablesFieldCount) {
  std::unique_ptr<RecordFormat> tsv = tsvformat(false);
  // With three names, "1" gains two empty values and the fourth value "4" is dropped.
  EXPECT_EQ(writetable(*tsv, {"A", "B", "C"}, "", {{"1"}, {"1", "2", "3", "4"}}), "1\t\t\n1\t2\t3\n");
}

TEST(TsvReading, SplitsLinesAtLfAndValuesAtEveryTab) {
  struct Case {
    const char* text;
    std::vector<TsvLine> lines;
  };
  // One CR directly before the LF belongs to the line end; in "c\r\r\n" the first CR stays in the
  // value. An empty line holds one empty value, not none.
  const Case cases[] = {
      {"", {}},
      {"a\tb\n", {{1, {"a", "b"}}}},
      {"a\tb\r\nc\n", {{1, {"a", "b"}}, {2, {"c"}}}},
      {"a\nlast", {{1, {"a"}}, {2, {"last"}}}},
      {"a\n\nb\n", {{1, {"a"}}, {2, {""}}, {3, {"b"}}}},
      {"\t\n", {{1, {"", ""}}}},
      {"a\rb\tc\r\r\n", {{1, {"a\rb", "c\r"}}}},
      {"\r\n", {{1, {""}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(tsvread(c.text), c.lines) << c.text;
}

TEST(TsvReading, GivesBackWhatTheWriterWrote) {
  std::unique_ptr<RecordFormat> tsv = tsvformat(true);
  std::string text = writetable(*tsv, {"Name", "Note"}, "", {{"Ann", "x\ty"}, {"", "\xE2\x82\xAC"}});
  // The tab in "x\ty" comes back as a blank, so such a value does not return unchanged.
  EXPECT_EQ(tsvread(text), (std::vector<TsvLine>{{1, {"Name", "Note"}}, {2, {"Ann", "x y"}},
                                                 {3, {"", "\xE2\x82\xAC"}}}));
}

}  // namespace
}  // namespace kimo
