#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/routines.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Every kept input (a crash or hang the fuzzers found, now mended) runs again through its
// routine; the seed clips run too, so the routines themselves stay sound.
TEST(FuzzFindingsTest, KeptInputsRunCleanly) {
  ASSERT_TRUE(fuzz::Prepare(true));
  int ran = 0;
  for (const char* routine : {"probe", "job", "player"}) {
    const fs::path folder = fs::path(VOD_FINDINGS_DIR) / routine;
    if (!fs::is_directory(folder)) continue;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
      SCOPED_TRACE(entry.path().string());
      EXPECT_TRUE(fuzz::RunOnFile(routine, entry.path().string()));
      ++ran;
    }
  }
  for (const char* clip : {"h264_aac.mp4", "tone44k.mp3", "vcd.dat"})
    for (const char* routine : {"probe", "job", "player"})
      EXPECT_TRUE(fuzz::RunOnFile(routine, MediaFile(clip))) << routine << " " << clip;
  RecordProperty("kept_inputs", ran);
}

}  // namespace
