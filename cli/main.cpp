// Program entry: the locale for text, then the command line (cli/commandline.h).
#include <clocale>

#include "cli/commandline.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return kimo::runcommandline(argc, argv);
}
