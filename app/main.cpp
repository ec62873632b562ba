// Program entry: the locale for text, then the command line (app/cli.h).
#include <clocale>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return kimo::runcommandline(argc, argv);
}
