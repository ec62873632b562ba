// Tags and the limited view. Tags belong to positions and move with their
// records when index entries are inserted or removed. tagcount always
// equals the number of tagged positions 1..reccount.
//
// "_NDXCOPY", present only while the limited view is on:
//   0      16384  all 512 index entries of the full view
//   16384  513    the tag bytes of positions 0..512
#pragma once
#include <cstdint>

#include "db/dbfile.h"

namespace kimo {

constexpr const char* kNdxCopyFile = "_NDXCOPY";
constexpr uint8_t kTagged = 0xFF;

extern uint8_t tags[kMaxRecords + 1];
extern int tagcount;
extern int savedcount;      // full view's record count while the limited view is on
extern int viewsuspended;   // the browser wants the limited view back

int settags(int operation);   // 0 clear, 1 tag all, 2 invert
int counttags();
int limitview();
int unlimitview();
int toggleview();

void resettags();

}  // namespace kimo
