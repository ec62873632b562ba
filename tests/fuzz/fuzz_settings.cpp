// A settings file of any bytes: the program starts, applies what it read,
// and the layout stays one of the two it knows.
#include "app/settings.h"
#include "fuzz/fuzzsupport.h"
#include "terminal/screen.h"
#include "ui/palette.h"

using namespace kimo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  fuzzing::run(
      [] {
        fuzzing::check((screencols == 80 && screenrows == 25) || (screencols == 64 && screenrows == 18),
                       "layout size");
      },
      {{kSettingsFile, input}});
  return 0;
}
