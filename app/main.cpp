// Program entry: runs the main sequence on the real terminal.
#include <clocale>
#include <cstdio>

#include "app/startup.h"
#include "terminal/cursesbackend.h"
#include "terminal/screen.h"

int main() {
  std::setlocale(LC_ALL, "");
  if (const char* problem = kimo::terminalproblem()) {
    std::fprintf(stderr, "kimo: %s\n", problem);
    return 1;
  }
  kimo::CursesBackend backend;
  kimo::setbackend(&backend);
  return kimo::runprogram();
}
