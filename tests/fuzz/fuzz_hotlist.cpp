// A hot list file of any bytes: it is refused, or offers entries; choosing
// the last one hands back a title that fits the name buffer.
#include <cstring>

#include "fuzz/fuzzsupport.h"
#include "report/hotlist.h"
#include "terminal/keys.h"
#include "ui/text.h"

using namespace kimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::run(
      [] {
        scopy(namebuffer, kDatabaseHotlist);
        if (hotlist(namebuffer, 0x07))
          fuzzing::check(std::memchr(namebuffer, 0, kNameBufferSize) != nullptr, "title ends in the buffer");
      },
      {{kDatabaseHotlist, input}}, {kEnd, kPgUp, kDown, kEnter});
  return 0;
}
