// The substring rule on a block as it is stored gives what the rule gives
// on the block lowered first: random blocks and criteria of every kind of
// byte (letters in both cases, accented bytes, zero bytes, line feeds).
#include "db/match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "db/dbfile.h"
#include "db/forrecords.h"
#include "db/dbstate_private.h"
#include "db/keyindex.h"
#include "db/records.h"

namespace kimo {
namespace {

TEST(MatchBlock, AgreesWithLoweringACopyFirst) {
  std::mt19937 random(20261224u);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const char kBytes[] = {'a', 'b', 'S', 's', 'O', 'o', 'n', 'N', ' ', '\x82', '\x90', '\0', '-'};
  auto byte = [&](int lfchance) {
    if (below(100) < lfchance) return '\n';
    return kBytes[below(sizeof kBytes)];
  };
  long matched = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    dbstate.fieldcount = 1 + below(4);
    char block[kBlockSize + 1] = {};
    emptyrecord(block, 0);
    int textlength = below(60);
    for (int i = 0; i < textlength; ++i) block[i] = byte(15);
    if (below(10) == 0) block[kStatusOffset] = 'D';
    // Criteria: for each field empty, a piece of the block's own text
    // (lowered), or random bytes.
    char criteria[kBlockSize + 1] = {};
    emptyrecord(criteria, 0);
    int c = 0;
    for (int f = 0; f < db.fieldcount; ++f) {
      int kind = below(3);
      if (kind == 1 && textlength > 0) {
        int from = below(static_cast<unsigned>(textlength));
        int n = 1 + below(4);
        for (int i = 0; i < n && from + i < textlength && block[from + i] != '\n'; ++i) {
          char b = block[from + i];
          criteria[c++] = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
        }
      } else if (kind == 2) {
        int n = 1 + below(3);
        for (int i = 0; i < n; ++i) {
          char b = kBytes[below(sizeof kBytes)];
          criteria[c++] = b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
        }
      }
      criteria[c++] = '\n';
    }
    char lowered[kBlockSize + 1];
    std::memcpy(lowered, block, sizeof lowered);
    lowerrecord(lowered);
    bool want = matchrecord(lowered, criteria);
    ASSERT_EQ(matchblock(block, criteria), want)
        << "round " << round << ", " << db.fieldcount << " fields: " << std::string(block, 60)
        << " | " << std::string(criteria, 20);
    ASSERT_EQ(matchprepared(block, preparecriteria(criteria)), want) << "round " << round;
    (want ? matched : refused)++;
  }
  EXPECT_GT(matched, 2000);
  EXPECT_GT(refused, 2000);
}

// lowerrecord folds as the rule says, byte by byte: A to Z up to the
// fieldcount-th line feed, stopping in front of a zero byte; every other
// byte as it was.
TEST(MatchBlock, LowerRecordFoldsAsTheByteRuleDoes) {
  std::mt19937 random(31415u);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const char kBytes[] = {'A', 'Z', 'a', 'z', '@', '[', '`', '{', 'M', '\x82', '\xc1', '\xda', '\0', '\n', '-'};
  for (int round = 0; round < 20000; ++round) {
    dbstate.fieldcount = below(6);
    char block[kBlockSize + 1];
    int dense = below(4);
    for (int i = 0; i < kBlockSize; ++i)
      block[i] = below(40) < dense ? '\n' : below(200) == 0 ? '\0' : kBytes[below(sizeof kBytes - 3) + (below(30) == 0 ? 3 : 0)];
    block[kBlockSize] = 0;
    char want[kBlockSize + 1];
    std::memcpy(want, block, sizeof want);
    int seen = 0;
    for (int i = 0; i < kBlockSize && want[i]; ++i) {
      char c = want[i];
      if (c >= 'A' && c <= 'Z') want[i] = static_cast<char>(c - 'A' + 'a');
      else if (c == '\n' && ++seen == db.fieldcount) break;
    }
    lowerrecord(block);
    ASSERT_EQ(std::memcmp(block, want, sizeof want), 0) << "round " << round;
  }
}

// A text selection looks at a block as the rule says: a copy lowered first
// (lowerrecord), the text (folded) in one of its fieldcount fields, or in
// the field named; random blocks of letters in both cases, line feeds,
// zero bytes and high bytes, texts from the blocks and made up.
TEST(MatchBlock, TextSelectionAgreesWithLoweringACopyFirst) {
  std::mt19937 random(27182u);
  auto below = [&](unsigned n) { return static_cast<int>(random() % n); };
  const char kBytes[] = {'a', 'b', 'S', 's', 'O', 'o', 'N', 'n', ' ', '\x82', '\xe9', '-'};
  long taken = 0, refused = 0;
  for (int round = 0; round < 20000; ++round) {
    dbstate.fieldcount = 1 + below(6);
    char block[kBlockSize + 1];
    int dense = 1 + below(30);
    for (int i = 0; i < kBlockSize; ++i)
      block[i] = below(100) < dense ? '\n' : below(400) == 0 ? '\0' : kBytes[below(sizeof kBytes)];
    if (below(3) == 0) std::memset(block + 60 + below(200), '-', 200);   // filler behind the fields
    block[kBlockSize] = 0;
    std::string text;
    int n = 1 + below(4);
    int from = below(80);
    for (int i = 0; i < n; ++i) text += below(4) == 0 ? kBytes[below(sizeof kBytes)] : block[from + i];
    if (below(10) == 0) text += '\n';
    std::string folded = text;
    lowerkey(folded.data());
    if (folded.empty() || folded.size() != text.size()) continue;   // a zero byte in the text
    int field = below(3) == 0 ? below(static_cast<unsigned>(db.fieldcount)) : -1;
    char lowered[kBlockSize + 1];
    std::memcpy(lowered, block, sizeof lowered);
    lowerrecord(lowered);
    bool want;
    if (field < 0) {
      want = recordholds(lowered, folded.data(), static_cast<int>(folded.size()));
    } else {
      int o = fieldoffset(lowered, field);
      std::string_view value;
      if (o < kBlockSize) {
        const void* lf = std::memchr(lowered + o, '\n', static_cast<size_t>(kBlockSize - o));
        int end = lf ? static_cast<int>(static_cast<const char*>(lf) - lowered) : kBlockSize;
        value = std::string_view(lowered + o, static_cast<size_t>(end - o));
      }
      want = value.find(folded) != std::string_view::npos;
    }
    ASSERT_EQ(selectsblock(Selection::holding(text, field), block), want)
        << "round " << round << ", field " << field << ", text " << text;
    (want ? taken : refused)++;
  }
  EXPECT_GT(taken, 2000);
  EXPECT_GT(refused, 2000);
}

}  // namespace
}  // namespace kimo
