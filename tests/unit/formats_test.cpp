// The list of exchange formats, the writers it makes, and the UTF-8
// sequence test that the codecs share.
#include "maint/formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kimo {
namespace {

TEST(FormatList, NamesEveryFormatOnceAndMakesAWriterForEach) {
  std::vector<std::string> names;
  for (const FormatInfo& f : formatlist()) {
    names.emplace_back(f.name);
    ASSERT_EQ(formatnamed(f.name), f.format) << f.name;
    std::unique_ptr<RecordFormat> writer = recordformat(f.format);
    ASSERT_NE(writer, nullptr) << f.name;
    // Every writer's output of a one-record table holds the value.
    std::string out = writetable(*writer, {"Name"}, "t", {{"Ann"}});
    EXPECT_NE(out.find("Ann"), std::string::npos) << f.name << ": " << out;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"tsv", "json", "jsonl", "vcard", "sql"}));
  EXPECT_EQ(formatnamed("csv"), std::nullopt) << "CSV is not of this family";
  EXPECT_EQ(formatnamed("JSON"), std::nullopt);
}

TEST(FormatList, OnlyTsvWritesAHeaderLineWhenAsked) {
  std::unique_ptr<RecordFormat> tsv = recordformat(Format::tsv, true);
  EXPECT_EQ(writetable(*tsv, {"Name", "Phone"}, "t", {{"Ann", "1"}}), "Name\tPhone\nAnn\t1\n");
  std::unique_ptr<RecordFormat> plain = recordformat(Format::tsv);
  EXPECT_EQ(writetable(*plain, {"Name", "Phone"}, "t", {{"Ann", "1"}}), "Ann\t1\n");
  std::unique_ptr<RecordFormat> jsonl = recordformat(Format::jsonl, true);
  EXPECT_EQ(writetable(*jsonl, {"Name"}, "t", {{"Ann"}}), "{\"Name\": \"Ann\"}\n");
}

TEST(Utf8Sequence, TakesWellFormedSequencesOnly) {
  struct Case {
    const char* text;
    size_t length;
  };
  const Case cases[] = {
      {"a", 1},
      {"\xC3\xA9", 2},            // é
      {"\xE2\x82\xAC", 3},        // €
      {"\xF0\x9F\x98\x80", 4},    // an emoji
      {"\xC3", 0},                // cut short
      {"\xC3" "a", 0},            // no continuation byte
      {"\x80", 0},                // a continuation byte alone
      {"\xC0\xAF", 0},            // overlong "/"
      {"\xE0\x80\xAF", 0},        // overlong, three bytes
      {"\xED\xA0\x80", 0},        // a surrogate
      {"\xF4\x90\x80\x80", 0},    // past U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xFF", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8sequence(c.text, 0), c.length) << c.text;
}

}  // namespace
}  // namespace kimo
