// Program entry: the locale for text, then the command line (cli/commandline.h).
#include <clocale>

#include "cli/commandline.h"

int main(int argc, char** argv) {
  // Only the character type follows the environment here: it decides how
  // text is read and written outside. The full-screen program takes the
  // whole locale when its terminal starts (terminal/cursesbackend.cpp).
  std::setlocale(LC_CTYPE, "");
  return kimo::runcommandline(argc, argv);
}
