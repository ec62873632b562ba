// The sizes and byte layout of a database's files: the limits, the header
// block's fields and the record block's status byte. Constants only.
//
// Data file: blocks of kBlockSize bytes; block 0 is the header, blocks 1..
// hold one record each (db/records.h). Header block:
//
//   offset  width  content
//   0       5      magic "KIM00"
//   5       1      LF (not examined when opening)
//   6       2      field count "01".."16"
//   8       3      record count "000".."512"
//   11      3      block count "001".."513", header included
//   14      1      LF
//   15      L      title, LF
//   16+L    ...    field names, each ended by LF
//   ...     ...    "-" up to and including offset 1022
//   1023    1      LF
#pragma once

namespace kimo {

constexpr int kBlockSize = 1024;
constexpr int kStatusOffset = 1022;
constexpr char kLiveMark = '-';
constexpr char kDeletedMark = 'D';
constexpr char kFiller = '-';
constexpr int kMaxRecords = 512;
constexpr int kMaxBlocks = 513;
constexpr int kMaxFields = 16;
constexpr int kTitleMax = 30;          // characters of a title that form its file names
constexpr int kFileExtMax = 8;   // the longest extension a name is formed with (".db-torn")
// Room for a file name formed from a title: kTitleMax characters in the
// host's encoding (at most 4 bytes each in any codeset a locale uses), the
// extension and the terminator.
constexpr int kFileNameMax = kTitleMax * 4 + kFileExtMax + 1;
constexpr const char kMagic[] = "KIM00";
constexpr int kHdrFieldCount = 6;
constexpr int kHdrRecordCount = 8;
constexpr int kHdrBlockCount = 11;
constexpr int kHdrTitle = 15;
// Bytes of a record's text that its index entry keeps.
constexpr int kKeyLength = 29;
// Files a command may have made and not yet put in their place at once.
constexpr int kMaxWorkFiles = 4;

}  // namespace kimo
