// The scratch files and folders that the running command has made and not
// yet put in their place or removed, named here so that a signal that ends
// the command can remove them (removescratch, which is async-signal-safe).
// Each maker names its scratch when it has made it and takes the name back
// when the scratch is gone or has been renamed into place; nothing else
// keeps state here.
#pragma once

namespace kimo {

// Names a scratch file, or a folder of scratch files; a relative name is
// made absolute now (from the current folder), since the command may
// change folders later. At most kScratchSlots at a time; one more is not
// named (and stays behind after a signal, as it always did).
void scratchmade(const char* name, bool folder);
// The scratch of that name (as given to scratchmade) is gone or in place.
void scratchgone(const char* name);
constexpr int kScratchSlots = 8;

// Removes every named scratch: the files, then each folder with the
// entries it holds (only those, never a folder's subfolders, so that a
// folder that holds one stays). Safe in a signal handler: system calls
// only, no allocation.
void removescratch();

}  // namespace kimo
