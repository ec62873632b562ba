// Temporary folders and small file helpers.
#include "folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace bench {

Folder::Folder() {
  char cwd[4096];
  // If this fails, previous_ stays empty and the destructor doesn't try to change back.
  if (getcwd(cwd, sizeof cwd)) previous_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "kimo-bench-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so it needs a writable buffer ending in a zero
  // byte.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

Folder::~Folder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // The folder is removed by its absolute name below either way.
  }
  // With an error code remove_all reports failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// An empty file gives 0, a failed stat -1.
long filebytes(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string readtextfile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bench
