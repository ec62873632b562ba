// JSON and JSON Lines: the keys of a table's fields, the escapes and layout
// of the writer, and the strict reader: what each value gives, and where a
// refusal says the text goes wrong.
#include "maint/jsonfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kimo {
namespace {

using Names = std::vector<std::string>;

// A repeated name takes the first free number from 2 up, and a key already handed out counts as
// taken: in Name, Name, Name_2 the second field becomes Name_2, so the field really called that
// moves on to Name_2_2. An empty name becomes "field" and its position counted from 1, then goes
// through the same check.
TEST(JsonKeys, EmptyAndRepeatedNamesGetKeysOfTheirOwn) {
  struct Case {
    Names names;
    Names keys;
    // With this set, names that differ in case alone count as repeats. Each key still keeps its
    // own spelling, so NAME after Name and name becomes NAME_3.
    bool foldcase;
  };
  const Case cases[] = {
      {{"Name", "Phone"}, {"Name", "Phone"}, false},
      {{"Name", "", "Name", "Name"}, {"Name", "field 2", "Name_2", "Name_3"}, false},
      {{"Name", "Name", "Name_2"}, {"Name", "Name_2", "Name_2_2"}, false},
      {{"field 2", ""}, {"field 2", "field 2_2"}, false},
      {{"Name", "name"}, {"Name", "name"}, false},
      {{"Name", "name", "NAME"}, {"Name", "name_2", "NAME_3"}, true},
      {{}, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonkeys(c.names, c.foldcase), c.keys);
}

// The slash and byte 0x7F pass through unescaped, since JSON demands neither. Bytes that form no
// valid UTF-8 are replaced by U+FFFD (EF BF BD), so the output stays valid: the stray FF and the
// C3 cut off by the end of the text give one each.
TEST(JsonString, EscapesWhatJsonMustAndKeepsUtf8AsItIs) {
  struct Case {
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash/", "\"back\\\\slash/\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {"\x01\x1F\x7F", "\"\\u0001\\u001f\x7F\""},
      {"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80", "\"Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"bad \xFF byte \xC3", "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonstring(c.text), c.json);
  // This case stands outside the table because a const char* would end at the zero byte; the
  // explicit length 3 carries it into the string.
  EXPECT_EQ(jsonstring(std::string("a\0b", 3)), "\"a\\u0000b\"");
}

TEST(JsonWriting, AnArrayWithAnObjectALine) {
  std::unique_ptr<RecordFormat> json = jsonformat(false);
  // Bob's record has one value for three fields. The missing ones are written as empty strings, so
  // each object holds the same keys.
  EXPECT_EQ(writetable(*json, {"Name", "", "Name"}, "t", {{"Ann", "1", "x"}, {"Bob"}}),
            "[\n"
            "  {\"Name\": \"Ann\", \"field 2\": \"1\", \"Name_2\": \"x\"},\n"
            "  {\"Name\": \"Bob\", \"field 2\": \"\", \"Name_2\": \"\"}\n"
            "]\n");
  // Without records the brackets close on one line, while a record without fields, as in the next
  // check, still gets a line of its own as {}.
  EXPECT_EQ(writetable(*json, {"Name"}, "t", {}), "[]\n");
  EXPECT_EQ(writetable(*json, {}, "t", {{}}), "[\n  {}\n]\n");
  std::unique_ptr<RecordFormat> lines = jsonformat(true);
  EXPECT_EQ(writetable(*lines, {"Name"}, "t", {{"Ann"}, {"Bob"}}),
            "{\"Name\": \"Ann\"}\n{\"Name\": \"Bob\"}\n");
  // No records means no text at all, not even a line feed, and jsonlread takes the empty text back
  // as zero records.
  EXPECT_EQ(writetable(*lines, {"Name"}, "t", {}), "");
}

// The values of the records as "name=value" lines, skipped names in [].
std::string shown(const ReadResult& r) {
  std::string out;
  for (const FoundRecord& rec : r.records) {
    out += "#" + std::to_string(rec.number) + "@" + std::to_string(rec.line) + ":";
    for (const NamedValue& v : rec.values) out += " " + v.name + "=" + v.value;
    // Skipped names come after the values wherever they stood in the object, so n and o print
    // behind q=r although they precede it in the text.
    for (const std::string& s : rec.skipped) out += " [" + s + "]";
    out += "\n";
  }
  return out;
}

TEST(JsonReading, EveryKindOfValue) {
  struct Case {
    const char* text;
    const char* records;
  };
  const Case cases[] = {
      {"[]", ""},
      {" \r\n[ ]\n", ""},
      {"[{}]", "#1@1:\n"},
      {"[{\"a\":\"x\",\"b\":12,\"c\":-0.5e+3,\"d\":true,\"e\":false,\"f\":null}]",
       "#1@1: a=x b=12 c=-0.5e+3 d=true e=false f=\n"},
      {"[{\"n\":[1,[2]],\"o\":{\"p\":{}},\"q\":\"r\"}]", "#1@1: q=r [n] [o]\n"},
      {"[{\"a\":\"1\",\"a\":\"2\"}]", "#1@1: a=1 a=2\n"},
      {"[\n  {\"a\": \"1\"},\n\n  {\n\"a\": \"2\"}\n]", "#1@2: a=1\n#2@4: a=2\n"},
      {"\xEF\xBB\xBF[{\"a\":\"1\"}]", "#1@1: a=1\n"},
      {"[{\"k\\u00e9y\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"}]", "#1@1: k\xC3\xA9y=\"\\/\b\f\n\r\t\n"},
      {"[{\"s\":\"\\u20ac \\ud83d\\ude00 \\u00E9 caf\xC3\xA9\"}]",
       "#1@1: s=\xE2\x82\xAC \xF0\x9F\x98\x80 \xC3\xA9 caf\xC3\xA9\n"},
      {"[{\"0\":0,\"1\":1.0,\"2\":1E9,\"3\":-0}]", "#1@1: 0=0 1=1.0 2=1E9 3=-0\n"},
  };
  for (const Case& c : cases) {
    ReadResult r = jsonread(c.text);
    EXPECT_TRUE(r.ok()) << c.text << ": " << r.refusal;
    EXPECT_EQ(shown(r), c.records) << c.text;
  }
}

// The object number moves on after the comma: "[{}, 3]" blames object 2, but "[{} {}]" still
// blames object 1. Before the first object and after the closing bracket no object is named. The
// bytes ED A0 80 encode a surrogate, which UTF-8 does not allow, so they are refused like the
// stray E9.
TEST(JsonReading, RefusalsNameTheLineAndTheObject) {
  struct Case {
    const char* text;
    const char* refusal;
  };
  const Case cases[] = {
      {"", "line 1: expected '[' to open the array of objects"},
      {"{\"a\":1}", "line 1: expected '[' to open the array of objects"},
      {"[{}, 3]", "line 1: object 2: expected an object"},
      {"[{},]", "line 1: object 2: expected an object"},
      {"[\n{\"a\":1},\n{\"b\" 2}]", "line 3: object 2: expected ':' after a key"},
      {"[{a:1}]", "line 1: object 1: expected a key in double quotes"},
      {"[{\"a\":1,}]", "line 1: object 1: expected a key in double quotes"},
      {"[{\"a\":}]", "line 1: object 1: expected a value"},
      {"[{\"a\":tru}]", "line 1: object 1: expected a value"},
      {"[{\"a\":'x'}]", "line 1: object 1: expected a value"},
      {"[{\"a\":1 \"b\":2}]", "line 1: object 1: expected ',' or '}' after a value"},
      {"[{\"a\":[1 2]}]", "line 1: object 1: expected ',' or ']' after a value"},
      {"[{} {}]", "line 1: object 1: expected ',' or ']' after an object"},
      {"[{\"a\":1}", "line 1: object 1: the text ends inside an array"},
      {"[{\"a\":1,\n", "line 2: object 1: the text ends inside an object"},
      {"[{\"a\":\"xy", "line 1: object 1: the text ends inside a string"},
      {"[{\"a\":\"x\ny\"}]", "line 1: object 1: a control character in a string"},
      {"[{\"a\":\"x\ty\"}]", "line 1: object 1: a control character in a string"},
      {"[{\"a\":\"\\x\"}]", "line 1: object 1: an unknown escape \\x"},
      {"[{\"a\":\"\\u12g4\"}]", "line 1: object 1: a \\u escape needs four hex digits"},
      {"[{\"a\":\"\\ud83d\"}]", "line 1: object 1: half a surrogate pair"},
      {"[{\"a\":\"\\ud83d\\u0041\"}]", "line 1: object 1: half a surrogate pair"},
      {"[{\"a\":\"\\ude00\"}]", "line 1: object 1: half a surrogate pair"},
      {"[{\"a\":01}]", "line 1: object 1: a malformed number"},
      {"[{\"a\":1.}]", "line 1: object 1: a malformed number"},
      {"[{\"a\":-}]", "line 1: object 1: a malformed number"},
      {"[{\"a\":1e}]", "line 1: object 1: a malformed number"},
      {"[{\"a\":.5}]", "line 1: object 1: expected a value"},
      {"[{\"a\":\"caf\xE9\"}]", "line 1: object 1: a string that is not UTF-8"},
      {"[{\"a\":\"\xED\xA0\x80\"}]", "line 1: object 1: a string that is not UTF-8"},
      {"[{}]\n]", "line 2: text after the end of the array"},
      {"[{}][]", "line 1: text after the end of the array"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonread(c.text).refusal, c.refusal) << c.text;
}

TEST(JsonReading, ARefusalKeepsTheObjectsBeforeIt) {
  // The third object fails halfway, and nothing of it reaches the records; the two completed ones
  // stay readable beside the refusal.
  ReadResult r = jsonread("[{\"a\":\"1\"},\n{\"a\":\"2\"},\n{\"a\" 3}]");
  EXPECT_EQ(r.refusal, "line 3: object 3: expected ':' after a key");
  EXPECT_EQ(shown(r), "#1@1: a=1\n#2@2: a=2\n");
}

TEST(JsonReading, NestingStopsAtItsLimit) {
  // Depth counts the object and the arrays inside it, but not the outermost array: 3 gives
  // [{"deep":[[]]}]. It must be at least 2, since 1 would leave the key without a value.
  auto nested = [](int depth) {
    std::string inner = std::string(static_cast<size_t>(depth - 1), '[') +
                        std::string(static_cast<size_t>(depth - 1), ']');
    return "[{\"deep\":" + inner + "}]";
  };
  ReadResult deepest = jsonread(nested(kJsonMaxDepth));
  EXPECT_TRUE(deepest.ok()) << deepest.refusal;
  // The nested value is skipped, yet the reader has to walk through it to find its end, so the
  // depth limit holds for skipped values too.
  EXPECT_EQ(shown(deepest), "#1@1: [deep]\n");
  EXPECT_EQ(jsonread(nested(kJsonMaxDepth + 1)).refusal, "line 1: object 1: values nested too deeply");
  // Far past the limit, the reader still stops without running out of stack.
  EXPECT_EQ(jsonread(nested(100000)).refusal, "line 1: object 1: values nested too deeply");
}

TEST(JsonLinesReading, AnObjectOnEveryLineThatIsNotBlank) {
  ReadResult r = jsonlread("{\"a\":\"1\"}\n\n  \r\n{\"a\":2, \"b\":[]}\r\n{}");
  EXPECT_TRUE(r.ok()) << r.refusal;
  EXPECT_EQ(shown(r), "#1@1: a=1\n#2@4: a=2 [b]\n#3@5:\n");
  EXPECT_EQ(shown(jsonlread("")), "");
  // An array is taken as it is.
  EXPECT_EQ(shown(jsonlread("\n [\n{\"a\":\"1\"}]")), "#1@3: a=1\n");
}

TEST(JsonLinesReading, RefusalsNameTheLineAndTheObject) {
  struct Case {
    const char* text;
    const char* refusal;
  };
  const Case cases[] = {
      {"{\"a\":1}\n\n{\"a\":1", "line 3: object 2: the line ends inside an object"},
      {"{\"a\":1}\n{\"a\":\n1}", "line 2: object 2: the line ends inside an object"},
      {"{\"a\":\"x", "line 1: object 1: the line ends inside a string"},
      {"{}\n3", "line 2: object 2: expected an object"},
      {"{} {}", "line 1: object 1: text after the object"},
      {"{}\n{\"a\" 1}", "line 2: object 2: expected ':' after a key"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonlread(c.text).refusal, c.refusal) << c.text;
}

TEST(JsonReading, GivesBackWhatTheWriterWrote) {
  const Names names = {"Name", "", "Name", "Note"};
  std::string awkward;
  for (int c = 1; c < 0x80; ++c) awkward += static_cast<char>(c);
  awkward += "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80";
  const std::vector<Names> records = {{"Ann", "", "x", awkward}, {"", "\"", "\\", "a\r\nb"}};
  for (bool lines : {false, true}) {
    std::unique_ptr<RecordFormat> writer = jsonformat(lines);
    std::string text = writetable(*writer, names, "", records);
    ReadResult r = lines ? jsonlread(text) : jsonread(text);
    ASSERT_TRUE(r.ok()) << r.refusal;
    // The loop below indexes r.records by the positions of records, so a differing count has to
    // stop the test here.
    ASSERT_EQ(r.records.size(), records.size());
    // The reader returns the keys as written, not the field names, so the expected names are Name,
    // field 2, Name_2 and Note.
    Names keys = jsonkeys(names);
    for (size_t i = 0; i < records.size(); ++i) {
      std::vector<NamedValue> expected;
      for (size_t f = 0; f < keys.size(); ++f) expected.push_back({keys[f], records[i][f]});
      EXPECT_EQ(r.records[i].values, expected) << "lines " << lines << ", record " << i;
      EXPECT_EQ(r.records[i].line, lines ? static_cast<int>(i) + 1 : static_cast<int>(i) + 2);
    }
  }
}

}  // namespace
}  // namespace kimo
