#include <gtest/gtest.h>

#include <filesystem>

#include "engine/custom_ffmpeg.h"
#include "fuzz/routines.h"
#include "output_probe.h"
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

namespace {

// Found by the job fuzzer: a program stream whose pictures carry only decoding times and begin
// hours after its sound. With a recording time of half a second the job must not decode them
// and fill the gap with hundreds of thousands of duplicated pictures.
TEST(FuzzFindingsTest, RecordingTimeJudgesPacketsWithOnlyADecodingTime) {
  ASSERT_TRUE(fuzz::Prepare(false));
  TempDir dir;
  TCustomFFmpeg job(4);
  job.Reset();
  ASSERT_TRUE(
      job.OpenInputFile(std::string(VOD_FINDINGS_DIR) + "/job/video_hours_after_audio.mpg"));
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"t", "0.5"}, {"vcodec", "mpeg4"}, {"s", "64x48"}, {"acodec", "mp2"}})
    job.SetOption(name, value);
  ASSERT_GE(job.OpenOutputFile(dir.File("out.avi")), 0) << job.LastErrMsg;
  job.Start(false);
  const outputprobe::TFileSummary summary = outputprobe::SummariseFile(dir.File("out.avi"));
  ASSERT_TRUE(summary.Opened);
  for (const auto& stream : summary.Streams) {
    if (stream.Type == AVMEDIA_TYPE_VIDEO) {
      EXPECT_LT(stream.Packets, 50);
    }
  }
}

}  // namespace
