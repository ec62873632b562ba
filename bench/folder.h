// A fresh temporary folder as the current folder for the object's life;
// removed with everything in it afterwards.
#pragma once
#include <string>

namespace bench {

class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Size of a file in the current folder, or -1.
long filebytes(const std::string& name);
// Contents of a file, empty when it is missing.
std::string readtextfile(const std::string& name);

}  // namespace bench
