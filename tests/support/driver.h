// Test driver: runs the whole program, or any part of it, in-process on the
// test backend, in a fresh temporary folder, from a key script.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/testbackend.h"

namespace kimo::testing {

// Makes a fresh temporary folder the current folder for the object's life,
// and removes it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// A key script from text: tokens separated by blanks.
//   "text"        types the characters (\" and \\ escape inside)
//   u"text"       types UTF-8 text as a terminal would: each character becomes
//                 its key codes, or the bell, when it is read (terminal/typing.h)
//   Up Down Left Right Home End PgUp PgDn Ins Del F1
//   Enter Esc Tab BTab (Shift-Tab) BS DEL Space   ^A .. ^Z  ^\   #200 (a code by number)
//   x             any other single character stands for itself
//   @132x43       the window takes that size (read as kResize, as a
//                 terminal's resize is)
//   ~TOKEN        the key is typed ahead (key waiting sees it)
//   TOKEN*N       N times
std::vector<ScriptKey> keys(std::string_view script);

// The window the program starts in, for the runs (runprogram, runwith)
// while one lives: its size, and KIMO_WINDOW=classic or none. Without one,
// runs start in an 80 by 25 window with KIMO_WINDOW as the environment has
// it. The size and the variable before come back at its end.
class ScopedWindow {
 public:
  ScopedWindow(int cols, int rows, bool classic = false);
  ~ScopedWindow();
  ScopedWindow(const ScopedWindow&) = delete;
  ScopedWindow& operator=(const ScopedWindow&) = delete;

 private:
  int cols_, rows_;
  bool hadvariable_;
  std::string variable_;
};

struct RunResult {
  int status = -1;        // exit status when the program ended
  bool ended = false;     // the program ended (status valid)
  bool scriptdone = false;  // the script ran out while the program waited for a key
  size_t keysleft = 0;    // keys the program did not read
  long bells = 0;         // times the bell sounded
};

// The whole program from its start-up sequence, in the current folder.
RunResult runprogram(std::string_view script);
RunResult runprogram(std::vector<ScriptKey> script);

// Runs fn on the test screen after the reset of every unit, installshell,
// loadsettings, terminit and
// applysettings, with the given keys; catches the end of the script and
// the end of the program.
RunResult runwith(std::string_view script, const std::function<void()>& fn);

std::string readfile(const std::string& name);           // empty when missing
void writefile(const std::string& name, std::string_view bytes);
bool exists(const std::string& name);

// Screen reading helpers; positions are the grid's.
std::string row(int y);                       // the cells of row y, 80 on the 80 by 25 grid
std::string text(int x, int y, int len);
uint8_t attr(int x, int y);
std::string dump();                           // the whole screen, for messages

}  // namespace kimo::testing
