/*
 * Sets headless windows and sound before any test runs, and resolves the clip and fixture paths.
 * It also loads the conversion libraries and makes temporary folders that are removed with their
 * contents.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "media/loader.h"

namespace {
// Every test program runs headless: windows offscreen, sound into the dummy device.
const bool Headless = [] {
  // The 0 keeps any value the environment already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();
}  // namespace

std::string MediaDir() {
  const char* dir = std::getenv("VOD_MEDIA_DIR");
  // An empty variable counts as unset.
  return dir && *dir ? dir : VOD_MEDIA_DIR_DEFAULT;
}

std::string MediaFile(const std::string& name) { return MediaDir() + "/" + name; }

std::string FixtureFile(const std::string& name) {
  return std::string(VOD_FIXTURES_DIR) + "/" + name;
}

void LoadConversionLibraries() {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  ASSERT_TRUE(loader.LoadLibs(ConversionLibraries)) << loader.GetLastErrMsg();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "voderave-XXXXXX").string();
  // mkdtemp fills in the Xs in place; if it fails, path_ stays empty and the destructor removes
  // nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}
