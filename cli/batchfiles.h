// The files around a batch command: its output (standard output, or a file
// that is replaced only once the output is complete), its input file
// (standard input kept in a scratch file, since CSV input is read twice),
// and the scratch folder in which an import builds its database. Each
// cleans up after itself when it goes out of scope unfinished, also when
// the command ends through the engine's fatal handler. Messages go to
// standard error as "kimo: NAME: REASON".
#pragma once
#include <string>
#include <string_view>

#include "terminal/outputfile.h"

namespace kimo {

// "kimo: what: why" on standard error.
void complain(std::string_view what, std::string_view why);

// Where the command writes: standard output, gathered into large pieces,
// or a file through OutputFile (terminal/outputfile.h): a file on a disk is
// replaced only by a complete output, a device or a FIFO is written
// directly. Each failure is said as "kimo: SHOWN: REASON" (strerror, or
// "short write") and gives the output up.
class BatchOutput {
 public:
  // name: "-" for standard output, else an absolute file name; shown: the
  // name as the user gave it. False (and said so) when it cannot be made.
  bool open(const std::string& name, const std::string& shown);
  // False (and said so) when the bytes did not all go out.
  bool write(std::string_view bytes);
  // The output is complete: synced and renamed into place. False (and said
  // so) when that failed; the scratch file is then gone.
  bool commit();
  // Gives up: the scratch file goes, the named file stays as it was. Also
  // when the object goes uncommitted.
  void abandon() { file_.abandon(); }

 private:
  bool fail();
  OutputFile file_;
  std::string shown_;
};

// The input file: a regular file of that name, or standard input ("-"),
// a FIFO or a device of that name copied to an unnamed scratch file
// (filetemp), so that it can be read from its start again.
// handle() is -1 (and it was said why) when it cannot be opened.
class BatchInput {
 public:
  BatchInput(const std::string& name, const std::string& shown);
  ~BatchInput();
  BatchInput(const BatchInput&) = delete;
  BatchInput& operator=(const BatchInput&) = delete;
  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// A fresh folder inside the current one ("kimo-import.XXXXXX", for the user
// alone), made the current folder by enter and left again by leave. When
// the object goes it is left and removed with the files it holds, also
// after a failure: only its own entries, never a subfolder's (a folder that
// holds one stays). A folder that could not be left stays too. A signal
// that ends the command removes it as well (terminal/scratch.h).
//
// Its maker keeps the kernel's lock on a file inside it, kScratchLock,
// from just after the folder is made until it is gone. So a folder that a
// killed command left behind (kill -9: no cleanup ran) is known by its
// unlocked lock file, never by a process id, and the next command that
// makes a scratch folder in the same folder removes it, when all of these
// hold: it is a real folder (no link followed) of the user's, it holds
// only the entries a scratch folder holds (the lock file, which its maker
// marked once it held the lock, and plain files named *.db, *.x and *.x$),
// and no one holds its lock. Only those entries and the folder are
// removed; anything else keeps the folder as it is.
class ScratchFolder {
 public:
  ScratchFolder() = default;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  // Makes the folder and changes into it; false (and said so) on failure.
  // Then removes the scratch folders of killed commands beside it.
  bool enter();
  // Back to the folder it was made in.
  void leave();
  // The name of a file inside it, from the folder it was made in.
  std::string inside(const std::string& name) const { return name_ + "/" + name; }

 private:
  std::string name_;
  int parent_ = -1;    // the folder it was made in, open
  int lock_ = -1;      // kScratchLock, open and locked
  bool inside_ = false;
};

constexpr const char* kScratchLock = "kimo-import.lock";

// Removes the scratch folders that killed commands left in the folder open
// as folder, by the rules above; those of running commands, of other users,
// and any holding something else stay.
void sweepscratch(int folder);

}  // namespace kimo
