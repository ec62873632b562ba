// Terminal output: the real curses backend in a pseudo terminal of 80 by 25
// (xterm-256color, UTF-8), driven key by key; for each measured key the
// bytes the backend sent and the cells of the grid that changed.
#pragma once
#include <string>
#include <vector>

namespace bench {

struct KeyOutput {
  std::string name;
  long bytes = 0;       // sent to the terminal for this key (terminalbytes())
  long cells = 0;       // cells whose character or attribute changed
  bool cursormoved = false;
  double wallms = 0;    // from the key's arrival to the next key read
  std::string sent;     // the bytes, as the pty delivered them
};

struct TerminalResult {
  bool ok = false;
  std::string problem;
  std::vector<KeyOutput> keys;
  long masterbytes = 0;   // bytes the pseudo terminal delivered, the whole run
  long countedbytes = 0;  // terminalbytes() at the end of the run
};

// With keepbytes the bytes of every measured key are kept in KeyOutput::sent.
TerminalResult runterminal(bool keepbytes);

}  // namespace bench
