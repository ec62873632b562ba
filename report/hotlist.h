// The hot lists: hand-made text files ("HOTLIST" for databases,
// "HOTLIST.tps" for templates) shown as a menu of titles. Owns namebuffer,
// the program's file name buffer; callers put the hot list's file name in it,
// and hotlist leaves the chosen title there.
//
// Hot list file, at most kHotlistMax bytes, read only, a sequence of lines:
//   title       the characters of a title
//   extension   exactly three more characters (".db", ".tp")
//   CR          optional, byte 13
//   LF          byte 10, ends the line
// Every complete line is an entry: the line without its line end and its
// last three characters. A line of exactly three characters is therefore an
// entry with an empty title; a line of fewer than three characters cannot
// hold the extension and is skipped. Bytes after the last LF are no entry.
// The file is text of the host's encoding (made with an editor or from a
// directory listing): each line is read as code page 437 (terminal/
// charset.h: fromhost) before the extension is dropped, so "Müller.db" in
// UTF-8 is the title M\x81ller; a line that is not valid in the host's
// encoding (an old list of stored bytes) is taken as the bytes it holds.
// Labels and the chosen title are code page 437, like every title.
#pragma once
#include <cstdint>

namespace kimo {

constexpr const char* kDatabaseHotlist = "HOTLIST";
constexpr const char* kTemplateHotlist = "HOTLIST.tps";
constexpr int kHotlistMax = 1024;
constexpr int kNameBufferSize = 257;   // a title of up to 256 characters

extern char namebuffer[kNameBufferSize];

// Reads the hot list file named by name and offers its entries in a centred
// menu, erased in eraseattr when it closes. True when an entry was chosen:
// its title (at most 256 characters) is then in name, which must hold
// kNameBufferSize bytes (namebuffer does). False when nothing was chosen;
// a missing, empty or oversized file has been reported in an error box.
bool hotlist(char* name, uint8_t eraseattr);

void resethotlist();

}  // namespace kimo
