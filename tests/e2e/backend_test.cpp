// The real backend's tables and its output counter, checked in-process
// (the rest of the backend is proven through tmux in the other files).
#include <unistd.h>

#include <set>

#include <gtest/gtest.h>

#include "terminal/cursesbackend.h"

namespace kimo {
namespace {

TEST(CodePage437, ShowsEveryByteAsItsOwnCharacter) {
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) seen.insert(cp437glyph(static_cast<uint8_t>(b)));
  EXPECT_EQ(seen.size(), 255u);   // all distinct; only NUL shares the blank
  EXPECT_EQ(cp437glyph(0x00), U' ');
  struct Sample {
    uint8_t byte;
    char32_t glyph;
  };
  for (Sample s : {Sample{0x01, 0x263A}, {0x0A, 0x25D9}, {0x1F, 0x25BC}, {0x41, U'A'},
                   {0x7F, 0x2302}, {0x82, 0x00E9}, {0x9E, 0x20A7}, {0xB3, 0x2502},
                   {0xC4, 0x2500}, {0xC9, 0x2554}, {0xD9, 0x2518}, {0xDA, 0x250C},
                   {0xE1, 0x00DF}, {0xFE, 0x25A0}, {0xFF, 0x00A0}})
    EXPECT_EQ(cp437glyph(s.byte), s.glyph) << int(s.byte);
}

TEST(CodePage437, TypedCharactersComeBackAsTheirBytes) {
  for (int b = 0x20; b < 0x7F; ++b) EXPECT_EQ(cp437byte(cp437glyph(static_cast<uint8_t>(b))), b);
  for (int b = 0x80; b < 0x100; ++b) EXPECT_EQ(cp437byte(cp437glyph(static_cast<uint8_t>(b))), b);
  // The pictures of the control bytes and of DEL would arrive as keys:
  // they are not typed characters.
  for (int b : {0x01, 0x08, 0x0D, 0x1B, 0x1F, 0x7F})
    EXPECT_EQ(cp437byte(cp437glyph(static_cast<uint8_t>(b))), -1) << b;
  EXPECT_EQ(cp437byte(0x20AC), -1);   // the euro sign is not in the code page
}

TEST(TerminalBytes, CountsWhatIsWrittenToTheTerminalOnly) {
  size_t before = terminalbytes();
  ASSERT_EQ(write(STDOUT_FILENO, "\r   \r", 5), 5);
  EXPECT_EQ(terminalbytes(), before + 5);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "elsewhere", 9), 9);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(terminalbytes(), before + 5);
}

}  // namespace
}  // namespace kimo
