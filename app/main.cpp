// Program entry: runs the main sequence on the real terminal.
#include "app/startup.h"
#include "terminal/cursesbackend.h"
#include "terminal/screen.h"

int main() {
  kimo::CursesBackend backend;
  kimo::setbackend(&backend);
  return kimo::runprogram();
}
