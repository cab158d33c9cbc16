#pragma once
// Helpers shared by the test programs.
#include <string>

// The folder of clips written by tools/mkfixture.
std::string MediaDir();
std::string MediaFile(const std::string& name);
// A file made by another program, kept under tests/fixtures.
std::string FixtureFile(const std::string& name);
// Loads the conversion set from the system libraries; fails the test on error.
void LoadConversionLibraries();

// A fresh temporary folder, removed with its contents at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
