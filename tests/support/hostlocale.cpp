// Setting the host's encoding for a test.
#include "support/hostlocale.h"

#include <clocale>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "terminal/charset.h"

namespace kimo::testing {

// The locale comes first, so an unknown one throws before the environment is touched. A null
// forced removes any inherited KIMO_CHARSET, and resetcharset runs once both settings are in
// place.
HostLocale::HostLocale(const char* locale, const char* forced) {
  if (!std::setlocale(LC_ALL, locale)) throw std::runtime_error(std::string("no locale ") + locale);
  if (forced)
    setenv("KIMO_CHARSET", forced, 1);
  else
    unsetenv("KIMO_CHARSET");
  resetcharset();
}

HostLocale::~HostLocale() {
  std::setlocale(LC_ALL, "C");
  unsetenv("KIMO_CHARSET");
  resetcharset();
}

}  // namespace kimo::testing
