// Progress records, the status text and byte summary, and vstats lines of real jobs.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>

#include "output_path_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// Fixture that keeps every progress report of one job together with the time it arrived, for tests
// that check how the reported fields change over a run.
class ProgressTest : public OutputPathJobTest {
 protected:
  // Seconds lets a test tell the job's first second apart from the rest, where some fields such as
  // FPS may not have settled yet.
  struct TRecord {
    TProgressInfo Info;
    double Seconds;  // since the job was started
  };
  // Records every report (one after each packet).
  void Record() {
    Job.ReportInterval = -1;
    Job.ProgressCallback = [this](TCustomFFmpeg*, const TProgressInfo& info) {
      // The callback captures this and pushes one record per report; Seconds is measured from
      // Started, so it only means something once RunRecorded has set Started.
      Records.push_back({info, std::chrono::duration<double>(Clock::now() - Started).count()});
    };
  }
  // Returns false without starting when Prepare hit a fatal assertion; otherwise it runs the job
  // inline and succeeds only if it finished without an error.
  bool RunRecorded(const std::vector<std::string>& args) {
    Prepare(args);
    if (HasFatalFailure()) return false;
    // Started is taken after Prepare, so opening the files does not count in any record's Seconds.
    Started = Clock::now();
    Job.Start(false);
    return Job.Finished && !Job.ErrorOccurred;
  }
  Clock::time_point Started;
  std::vector<TRecord> Records;
};

TEST_F(ProgressTest, AudioOnlyJobReportsNoVideoFields) {
  Record();
  const std::string out = Dir.File("out.wav");
  ASSERT_TRUE(RunRecorded({"-i", MediaFile("tone48k.wav"), "-ar", "48000", out})) << Job.ErrorText;
  // Ten reports or more, so the checks in the loop cover more than the first and last report.
  ASSERT_GE(Records.size(), 10u);
  int64_t lastSize = 0, lastTime = 0;
  for (size_t i = 0; i < Records.size(); ++i) {
    const TProgressInfo& info = Records[i].Info;
    // An audio-only job marks the video fields with -1 rather than leaving them at zero.
    EXPECT_EQ(info.FrameNumber, -1);
    EXPECT_EQ(info.FPS, -1);
    EXPECT_EQ(info.Quality, -1.0f);
    EXPECT_GE(info.TotalSize, lastSize);
    // The std::max folds two rules into one check: the time never goes back, and it is at least
    // 10000 even in the first report.
    EXPECT_GE(info.CurrentTime, std::max<int64_t>(lastTime, 10000));
    EXPECT_EQ(info.TotalDuration, Job.TotalDuration);
    // Only the last report carries FileIndex -1; every report before it names file 0.
    EXPECT_EQ(info.FileIndex, i + 1 == Records.size() ? -1 : 0);
    lastSize = info.TotalSize;
    lastTime = info.CurrentTime;
  }
  const TProgressInfo& last = Records.back().Info;
  EXPECT_GT(last.TotalSize, Records.front().Info.TotalSize);
  EXPECT_EQ(last.TotalSize, static_cast<int64_t>(std::filesystem::file_size(out)));
  EXPECT_NEAR(last.CurrentTime, 3000000, 30000);
  EXPECT_NEAR(Job.TotalDuration, 3000000, 30000);
  // BitRate is in kbit/s: for example, a final size of 600000 bytes at CurrentTime 3000000 gives
  // 600000 * 8 / 3 / 1000 = 1600.
  EXPECT_NEAR(last.BitRate, last.TotalSize * 8 / (last.CurrentTime / 1e6) / 1000, 0.01);
}

TEST_F(ProgressTest, VideoJobReportsFramesQualityAndFps) {
  Record();
  ASSERT_TRUE(RunRecorded({"-i", MediaFile("mpeg4_mp3.avi"), "-vcodec", "mpeg4", "-qscale", "5",
                           "-s", "160x120", "-ar", "44100", Dir.File("out.mkv")}))
      << Job.ErrorText;
  ASSERT_GE(Records.size(), 10u);
  int lastFrames = 0;
  for (const TRecord& record : Records) {
    const TProgressInfo& info = record.Info;
    // The frame count never drops, and it is at least 1 in every report.
    EXPECT_GE(info.FrameNumber, std::max(lastFrames, 1));  // nothing before the first picture
    EXPECT_EQ(info.Quality, 5.0f);
    // Only reports from the job's first second must show FPS 0; later values depend on how fast
    // the machine runs, so they are not checked.
    if (record.Seconds < 1.0) {
      EXPECT_EQ(info.FPS, 0);
    }
    EXPECT_GE(info.CurrentTime, 10000);
    lastFrames = info.FrameNumber;
  }
  EXPECT_EQ(Records.back().Info.FileIndex, -1);
  // The source clip yields 75 pictures, so the last report counts all of them.
  EXPECT_EQ(Records.back().Info.FrameNumber, 75);
  for (size_t i = 0; i + 1 < Records.size(); ++i) EXPECT_GE(Records[i].Info.FileIndex, 0);
}

TEST_F(ProgressTest, FinalStatusTextAndByteSummary) {
  // No callback: the status text goes to the log, the last one marked "L", with the quantizer
  // histogram and the PSNR of the encoder's errors (the clips' chroma is flat: no error, inf).
  ASSERT_TRUE(Run({"-i", MediaFile("video_only.mkv"), "-vcodec", "mpeg4", "-qscale", "5", "-s",
                   "160x120", "-qphist", "1", "-psnr", "1", Dir.File("out.mkv")}))
      << Job.ErrorText;
  // One pattern covers the whole final status line: 75 frames, q 5.0, the "L" mark with 32 hex
  // digits, then PSNR per plane, where U and V may read inf, then size, time 3.00 and the start of
  // the bitrate.
  const std::regex status(
      "frame=   75 fps=\\s*\\d+ q=5\\.0 L[0-9A-F]{32}PSNR=Y:\\d+\\.\\d\\d U:(\\d+\\.\\d\\d|inf) "
      "V:(\\d+\\.\\d\\d|inf) "
      "\\*:\\d+\\.\\d\\d size=\\s*\\d+kB time=3\\.00 bitrate=");
  // Searches every logged line (the second member of each Lines entry) for the pattern.
  const auto match = [&](const std::regex& pattern) {
    return std::any_of(Lines.begin(), Lines.end(),
                       [&](const auto& line) { return std::regex_search(line.second, pattern); });
  };
  // On failure, only the lines that contain "frame=" are printed, which keeps the message short.
  EXPECT_TRUE(match(status)) << [&] {
    std::string text;
    for (const auto& line : Lines)
      if (line.second.find("frame=") != std::string::npos) text += line.second + "\n";
    return text;
  }();
  // The byte summary has to start its line; the overhead here is a percentage because something
  // was encoded.
  EXPECT_TRUE(match(
      std::regex("^video:\\d+kB audio:0kB global headers:\\d+kB muxing overhead \\d+\\.\\d+%")));
}

// The -ss 10 lies past the end of the 3 s tone, so nothing is encoded and the summary gives
// "unknown" instead of an overhead percentage.
TEST_F(ProgressTest, NothingEncodedHasNoOverheadFigure) {
  ASSERT_TRUE(
      Run({"-i", MediaFile("tone48k.wav"), "-ss", "10", "-ar", "48000", Dir.File("out.wav")}))
      << Job.ErrorText;
  EXPECT_TRUE(Logged("video:0kB audio:0kB global headers:0kB muxing overhead unknown", llVerbose))
      << [&] {
           std::string text;
           for (const auto& line : Lines) text += line.second + "\n";
           return text;
         }();
}

TEST_F(ProgressTest, VStatsHasOneLinePerEncodedFrame) {
  // B-frames keep pictures in the encoder until the end: their lines come from the drain.
  const std::string stats = Dir.File("vstats.log");
  const std::string out = Dir.File("out.mkv");
  ASSERT_TRUE(Run({"-i", MediaFile("video_only.mkv"), "-vcodec", "mpeg4", "-qscale", "4", "-bf",
                   "2", "-s", "160x120", "-psnr", "1", "-vstats_file", stats, out}))
      << Job.ErrorText;
  std::ifstream file(stats);
  std::string line;
  const std::regex pattern(
      "^frame= +\\d+ q= \\d+\\.\\d PSNR= +\\d+\\.\\d\\d f_size= +\\d+ s_size= +\\d+kB time= "
      "\\d+\\.\\d{3} "
      "br= +\\d+\\.\\dkbits/s avg_br= +\\d+\\.\\dkbits/s type= [IPB]$");
  // lines counts every line of the stats file and bad counts those the pattern does not match in
  // full.
  int lines = 0, bad = 0;
  while (std::getline(file, line)) {
    ++lines;
    bad += !std::regex_match(line, pattern);
  }
  EXPECT_EQ(lines, 75);
  EXPECT_EQ(bad, 0);
  // The output's first stream must hold 75 packets, the same count as the vstats lines.
  EXPECT_EQ(SummarizeFile(out)[0].Packets(), 75);
}

}  // namespace
