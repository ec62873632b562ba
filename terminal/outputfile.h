// The one writer of every output file: a file on a disk is replaced only by
// a complete output, a device or a FIFO is written where it stands. Every
// step goes through the file layer (osfiles), so the fault hook reaches each
// one. Its users own their OutputFile; nothing here is shared.
#pragma once
#include <memory>
#include <string>

#include "terminal/osfiles.h"

namespace kimo {

// Output to a host file name, or to a handle opened elsewhere.
//
// A regular file, or a name where nothing is, is written under a scratch
// name in the file's own folder (".NAME.XXXXXX", made exclusively, never
// through a link) and renamed over the name by commit; so an existing file
// is replaced only by a whole output, and a failure or abandon leaves it
// exactly as it was (a new file that fails leaves nothing behind). The
// rename breaks a hard link: the other names keep the old bytes.
//
// A symbolic link at the name is written through: the scratch is made
// beside the file the link leads to and renamed over that file; the link
// stays a link (one that leads where nothing is makes the file there).
//
// A character device, a FIFO or any other special file at the name is
// opened for writing and written directly, never emptied or renamed over.
// A FIFO that no one reads fails the open with ENXIO at once.
//
// Permissions: a new file gets 0666 less the umask. A replaced file keeps
// its permission bits (07777) and, where the process may, its owner and
// group; where it may not, access is narrowed, never widened, by the rule
// of filetakeattributes (terminal/osfiles.h). For example a file of mode
// 0640 and group mail, replaced by a user who is not in mail, becomes 0600
// of the user's group.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile() { abandon(); }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Starts the output to name (relative or absolute), giving up any output
  // started before. False when it cannot be made: EISDIR for a folder (or a
  // name ending in "/"), else the errno of the step that failed.
  bool open(const std::string& name);
  // Starts the output to a handle opened elsewhere (standard output, a pipe
  // to another program), which stays the caller's: commit flushes it and
  // nothing ever closes it. gather as for GatheredWriter.
  bool attach(int handle, const std::string& name, bool gather);

  // Writes count bytes: gathered into pieces of GatheredWriter::kGatherPiece
  // for a file (written as each fills), at once for a device or a FIFO (a
  // printer sees each record as it comes). False when they did not all go
  // out, or nothing is open; the output is then given up (as abandon).
  bool write(const void* bytes, int count);
  // Writes what is gathered now (a part that is to go out on its own, such
  // as a header before the records). False as for write.
  bool flush();
  // The output is complete. A replaced or new file: the rest written, the
  // owner and permissions set, the data synced (a replaced file only: a new
  // one has nothing at its name to lose), the scratch closed and renamed
  // over the name, the folder synced (a replaced file only; its failure does not undo
  // the commit: the file is whole and in place). A device: the rest written
  // and closed. An attached handle: the rest written. False when a step
  // failed; the output is then given up and the old file stands.
  bool commit();
  // Gives up: the gathered bytes are dropped, the scratch file goes, the
  // named file stays as it was. Nothing after a commit; also run by the
  // destructor.
  void abandon();

  bool isopen() const { return handle_ >= 0; }
  // The output goes (or went, until the next open) to a character device
  // or a FIFO, also an attached pipe.
  bool isdevice() const { return device_; }
  // The errno of the failure that made open, write or commit return false;
  // 0 for a write that came up short without one (say "short write"). A
  // step that failed without saying why (only a test's fault does) is EIO.
  int error() const { return error_; }
  // The name given to open or attach.
  const std::string& name() const { return name_; }

 private:
  enum class Way {
    none,       // nothing open
    replace,    // a scratch file, renamed over target_ at commit
    direct,     // a device or FIFO at target_
    attached,   // the caller's handle
  };
  bool start(int handle, Way way, bool gather);
  bool makescratch();
  bool opendirect();
  bool keepattributes();
  bool fail(int error);

  Way way_ = Way::none;
  int handle_ = -1;
  bool device_ = false;
  int error_ = 0;
  std::string name_;
  std::string target_;    // the file written: name_, or where its links lead
  std::string scratch_;   // the scratch file while it exists
  FileStatus old_;        // the file replaced (kind missing for a new one)
  std::unique_ptr<GatheredWriter> writer_;
};

}  // namespace kimo
