// What a typed character enters: its own byte, its transliteration when the
// text has room for it, or nothing, with the bell when a text is being edited.
#include "terminal/typing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/driver.h"
#include "support/hostlocale.h"
#include "terminal/screen.h"

namespace kimo {
namespace {

using testing::HostLocale;
using testing::keys;
using testing::RunResult;
using testing::runwith;
using testing::TempDir;

TEST(TypedKeys, OwnBytesTransliterationsThatFitOrNothingUnderEveryLocale) {
  struct Case {
    const char* what;
    char32_t ch;
    int room;
    const char* codes;
    bool bell;
  };
  const Case cases[] = {
      {"ASCII in a text", U'a', 5, "a", false},
      {"ASCII outside a text", U'o', -1, "o", false},
      {"a control key", 0x1B, -1, "\x1B", false},
      {"e acute has its byte", U'é', 5, "\x82", false},
      {"the pound sign has its byte, also outside a text", U'£', -1, "\x9C", false},
      {"u umlaut has its byte", U'ü', 1, "\x81", false},
      {"e diaeresis has its byte", U'ë', 1, "\x89", false},
      {"an own byte arrives in a full text too: the editor ignores it silently", U'é', 0, "\x82",
       false},
      {"a Greek letter has its byte", U'α', 1, "\xE0", false},
      {"a box-drawing line has its byte", U'─', 1, "\xC4", false},
      {"O stroke is O", U'Ø', 5, "O", false},
      {"O stroke with one place left", U'Ø', 1, "O", false},
      {"O stroke in a full text", U'Ø', 0, "", true},
      {"O stroke outside a text is no hot key O", U'Ø', -1, "", false},
      {"l stroke is l", U'ł', 3, "l", false},
      {"L stroke is L", U'Ł', 3, "L", false},
      {"the euro sign is EUR where three fit", U'€', 3, "EUR", false},
      {"the euro sign where two fit", U'€', 2, "", true},
      {"the euro sign outside a text", U'€', -1, "", false},
      {"a Han character has none", U'漢', 50, "", true},
      {"a Han character outside a text", U'漢', -1, "", false},
      {"the picture of a control byte is not that control key", U'☺', 5, ":)", false},
  };
  for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
    HostLocale host(locale);
    for (const Case& c : cases) {
      TypedKeys t = typedkeys(c.ch, c.room);
      EXPECT_EQ(t.codes, c.codes) << locale << ": " << c.what << " (U+" << std::hex
                                  << static_cast<unsigned>(c.ch) << ")";
      EXPECT_EQ(t.bell, c.bell) << locale << ": " << c.what << " (U+" << std::hex
                                << static_cast<unsigned>(c.ch) << ")";
    }
  }
}

// The test backend turns a script's typed characters into codes when they
// are read, with the room in force for that read, and counts the bells.
TEST(TypedKeys, TheTestBackendTypesThroughTheSameConversion) {
  HostLocale host("C.UTF-8");
  TempDir dir;
  std::string read;
  RunResult r = runwith("u\"€Ø\" x u\"€é漢\" y", [&] {
    read += static_cast<char>(readkey());   // outside a text
    {
      TypingRoom room(3);
      for (int i = 0; i < 4; ++i) read += static_cast<char>(readkey());
    }
    EXPECT_EQ(typingroom, -1);
    TypingRoom room(1);
    read += static_cast<char>(readkey());
    bell();      // the terminal operation rings the same bell
    readkey();   // the script ends here
  });
  // €, Ø and then x outside; E, U, R, é in the text; 漢 rings and y follows.
  EXPECT_EQ(read, "xEUR\x82y");
  EXPECT_EQ(r.bells, 2);
  EXPECT_EQ(r.keysleft, 0u);
  EXPECT_TRUE(r.scriptdone);
  EXPECT_EQ(typingroom, -1) << "the script's end put the room back";
}

TEST(TypedKeys, ScriptTokensForTypedText) {
  std::vector<ScriptKey> k = keys("u\"Zoë\" ~u\"\\\"€\" \"é\" u");
  ASSERT_EQ(k.size(), 8u);
  const char32_t typed[] = {U'Z', U'o', U'ë', U'"', U'€'};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(static_cast<uint32_t>(k[i].typed), static_cast<uint32_t>(typed[i])) << i;
    EXPECT_EQ(k[i].typedahead, i >= 3) << i;
  }
  // A plain text token stays bytes, and a lone u is the key u.
  EXPECT_EQ(static_cast<uint32_t>(k[5].typed), 0u);
  EXPECT_EQ(k[5].code, 0xC3);
  EXPECT_EQ(k[6].code, 0xA9);
  EXPECT_EQ(static_cast<uint32_t>(k[7].typed), 0u);
  EXPECT_EQ(k[7].code, 'u');
  EXPECT_THROW(keys("u\"\xFF\""), std::invalid_argument);
}

}  // namespace
}  // namespace kimo
