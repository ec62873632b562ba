// Templates and rendering: the template file layout and the small template
// language that turns one record into report text. Keeps no state; the
// rendering buffer is the program's workbuffer (db/records.h), so whoever
// renders accepts that workbuffer is overwritten.
//
// Template file (title + ".tp"), always kBlockSize bytes, no header:
//   0     n         16 lines, each ended by LF; n is just behind the 16th LF
//   n     1023 - n  "-" filler, up to and including offset 1022
//   1023  1         LF
// The text as rendered is the block with its trailing run of "-" removed,
// counted back from offset 1022: it ends with the 16th LF.
//
// The language, read byte by byte up to the text's terminating zero:
//   LF        dropped (lines only arrange the template in the editor)
//   %N %N:M   field N (1 or 2 digits), or exactly M characters of it
//             (cut or padded with blanks); "%N:" and "%N:0" give the whole field
//   %{NAME} %{NAME:M}
//             the first field named NAME (A to Z in either case), whole or
//             in M characters as above; a name no field has is refused
//             (the name is looked up when the template is rendered, so a
//             reference follows its field when fields are inserted or
//             removed, and an old name after a rename is unknown)
//   \c        e ESC, f FF, n LF, r CR, s blank, t HT, any other c itself
//   \nnc      c (decoded as above when it is "\" followed by a character,
//             otherwise as it stands) written nn times, nn 0 to 99
//   other     copied
// An escape cut off by the end of the text ("\" or "\" and digits with
// nothing behind them) writes nothing: there is no character to write.
#pragma once

#include "db/records.h"
#include "db/refusal.h"

namespace kimo {

constexpr int kTemplateLines = 16;
constexpr int kRenderBufferSize = 2 * kBlockSize;
// The rendering buffer: workbuffer serves as it.
inline constexpr char* renderbuffer = workbuffer;

// Why a rendering stopped (a Refusal's code); rendermessage gives the text
// the report shows, except for an unknown field, whose Refusal names it:
// "Unknown field NAME in the template", NAME as the template writes it.
enum class RenderError { none, badreference, overflow, unknownfield };
const char* rendermessage(RenderError error);

// Expands the zero-terminated template text for one record into buffer.
// fields[0] is field 1; every entry up to fieldcount must be a valid text.
// Returns the number of bytes written (not zero-terminated), or 0 when a
// field reference names no field or the buffer would overflow; *why
// (when given) then says which, for the caller to show. Names are those of
// the open database (db.fieldnames).
int render(const char* text, const char* const* fields, char* buffer, int size,
           Refusal* why = nullptr);
// The record in recordbuffer (a block of the open database; its fields are
// cut in place) rendered through the template text into renderbuffer, as a
// report writes it; the length, or 0 as render gives it.
int renderrecord(const char* text, Refusal* why = nullptr);
// True when count more bytes fit behind position (position + count < size).
bool checkroom(int position, int size, int count);
// The number of LFs among the first length bytes of text.
int countlines(const char* text, int length);

// Cuts the trailing "-" run off a template block read from its file and
// zero-terminates what remains (block has room for kBlockSize + 1 bytes).
// Returns the length of the text.
int templatetext(char* block);
// Reads a template file from its start into block (kBlockSize + 1 bytes).
// A file shorter than a block (one the user wrote) is read like a foreign
// one: filler behind its text and the line ends it lacks (templatelayout).
// 0, or -1 when the read fails or gives less than the file holds.
int readtemplate(int handle, char* block);
// Puts a block back into the template file layout: the bytes up to and
// including the 16th LF, "-" up to offset 1022, LF at 1023. A block that
// holds fewer than 16 LFs in front of offset 1022 gets the missing line ends
// at the end of its text, cutting the text where it must.
void templatelayout(char* block);

}  // namespace kimo
