// Whole jobs on real clips: stream copy, limits, stream choice and maps, refusals, two-pass
// logs, joining, timestamp jumps, stopping and the start/terminate rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/custom_ffmpeg.h"
#include "job_fixture.h"
#include "media/loader.h"
#include "output_probe.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "test_support.h"

using namespace std::chrono_literals;
using outputprobe::SummariseFile;
using outputprobe::TFileSummary;

namespace {

// Fixture for whole jobs run on the test's own thread; each test sets up a job with Describe, then
// runs it with RunInline, which also checks the terminate notification.
class RunTest : public JobTest {
 protected:
  // Options before the input, the input, options before the output, the output; then runs inline.
  void Describe(const std::vector<std::pair<std::string, std::string>>& inputOptions,
                const std::vector<std::string>& inputs,
                const std::vector<std::pair<std::string, std::string>>& outputOptions,
                const std::string& output, bool join = false) {
    // A failed ASSERT in this void helper only leaves Describe; the test goes on, so a failed open
    // shows up again as later failures.
    for (const auto& [name, value] : inputOptions) Job.SetOption(name, value);
    for (const std::string& input : inputs) ASSERT_TRUE(Job.OpenInputFile(MediaFile(input))) << Job.LastErrMsg;
    for (const auto& [name, value] : outputOptions) Job.SetOption(name, value);
    // OpenOutputFile returns a negative value on failure; join is passed straight through and is
    // used only by the joining test.
    ASSERT_GE(Job.OpenOutputFile(output, join), 0) << Job.LastErrMsg;
  }
  void RunInline() {
    // The counter is reset on each call because tests that loop call RunInline once per Job.Reset.
    Terminations = 0;
    Job.TerminateCallback = [this](TCustomFFmpeg*) { ++Terminations; };
    // An inline start returns no thread. The terminate callback must fire exactly once whether the
    // job finished or was refused, and the refusal and missing-output tests rely on that.
    EXPECT_EQ(Job.Start(false), nullptr);
    EXPECT_EQ(Terminations, 1);
  }
  TempDir Dir;
  int Terminations = 0;
};

}  // namespace

TEST_F(RunTest, StreamCopyToMatroskaKeepsEveryPacketAndTheDuration) {
  // The source is summarised before the run so the copy can be compared with it stream by stream:
  // codec, packet count and overall duration.
  const TFileSummary source = SummariseFile(MediaFile("h264_aac.mp4"));
  Describe({}, {"h264_aac.mp4"}, {{"vcodec", "copy"}, {"acodec", "copy"}}, Dir.File("copy.mkv"));
  RunInline();
  ASSERT_TRUE(Job.Finished) << Job.ErrorText;
  const TFileSummary out = SummariseFile(Dir.File("copy.mkv"));
  ASSERT_TRUE(out.Opened);
  EXPECT_EQ(out.Format, "matroska,webm");
  ASSERT_EQ(out.Streams.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(out.Streams[i].Codec, source.Streams[i].Codec);
    EXPECT_EQ(out.Streams[i].Packets, source.Streams[i].Packets) << i;
  }
  EXPECT_NEAR(out.Duration, source.Duration, 0.1);
  EXPECT_TRUE(Logged("Stream mapping:", llVerbose));
  // The mapping line is logged at verbose level with two leading spaces and the stream's kind.
  EXPECT_TRUE(Logged("  Stream #0.0 -> #0.0 (Video)", llVerbose));
}

TEST_F(RunTest, CopyStartingBetweenKeyFramesWaitsForOneUnlessCopyinkf) {
  // Key frames every 12 frames at 25 fps: a start at 0.2 s lands on frame 5.
  int packets[2] = {};
  // First without copyinkf, then with it; packets is indexed by the bool, so packets[1] is the
  // count with copyinkf.
  for (const bool copyInitial : {false, true}) {
    // Reset between runs so the options of the first run do not carry into the second.
    Job.Reset();
    const std::string name = Dir.File(copyInitial ? "inkf.mkv" : "key.mkv");
    Describe({}, {"h264_aac.mp4"}, {{"vcodec", "copy"}, {"an", "1"}, {"ss", "0.2"}, {"copyinkf", copyInitial ? "1" : "0"}},
             name);
    RunInline();
    ASSERT_TRUE(Job.Finished) << Job.ErrorText;
    const TFileSummary out = SummariseFile(name);
    ASSERT_EQ(out.Streams.size(), 1u);
    // Without copyinkf the output must begin on a key frame; with it, the non-key packets from the
    // start position are kept, so the first is not a key.
    EXPECT_EQ(out.Streams[0].FirstIsKey, !copyInitial);
    packets[copyInitial] = out.Streams[0].Packets;
  }
  // Key frames every 12 frames: waiting for the one at frame 12 skips 5 to 7 packets.
  EXPECT_GE(packets[1] - packets[0], 5);
  // The upper bound of 8 leaves one packet of slack above the 5 to 7 the clip's layout gives.
  EXPECT_LE(packets[1] - packets[0], 8);
}

TEST_F(RunTest, StartTimeShiftsCopiedTimesAndRecordingTimeStopsTheJob) {
  // copyinkf keeps the copied video from waiting for the next key frame after the 10 s start; t
  // then limits the output to 10 s of the 60 s clip.
  Describe({}, {"long60.mp4"}, {{"vcodec", "copy"}, {"acodec", "copy"}, {"ss", "10"}, {"t", "10"}, {"copyinkf", "1"}},
           Dir.File("cut.mp4"));
  RunInline();
  ASSERT_TRUE(Job.Finished) << Job.ErrorText;
  const TFileSummary out = SummariseFile(Dir.File("cut.mp4"));
  ASSERT_EQ(out.Streams.size(), 2u);
  // Copied times are shifted by the start, so the output's first decode time sits near 0 rather
  // than near 10 s.
  EXPECT_NEAR(out.Streams[0].FirstDts, 0.0, 0.25);
  EXPECT_NEAR(out.Duration, 10.0, 0.5);
}

// The job stops only after the size has passed fs, so the file ends over 100000 bytes but less
// than 20000 bytes past it.
TEST_F(RunTest, SizeLimitStopsJustPastIt) {
  Describe({}, {"tone48k.wav"}, {{"acodec", "copy"}, {"fs", "100000"}}, Dir.File("limited.wav"));
  RunInline();
  const int64_t size = platform::WideFileSize(Dir.File("limited.wav"));
  EXPECT_GT(size, 100000);
  EXPECT_LT(size, 100000 + 20000);
}

TEST_F(RunTest, AutomaticChoiceTakesTheAudioStreamWithMoreFrames) {
  // With vn no video goes out, so the only choice left is between the file's two audio streams.
  Describe({}, {"two_audio.mkv"}, {{"vn", "1"}, {"acodec", "mp2"}}, Dir.File("audio.mkv"));
  RunInline();
  ASSERT_TRUE(Job.Finished) << Job.ErrorText;
  const TFileSummary out = SummariseFile(Dir.File("audio.mkv"));
  ASSERT_EQ(out.Streams.size(), 1u);
  EXPECT_NEAR(out.Duration, 3.0, 0.2);  // audio A lasts 3 s, audio B 1.5 s
}

// Each case must end with an error whose text matches exactly, and must leave no output file
// behind.
TEST_F(RunTest, MapAndCopyRefusalsEndTheRunWithTheirTexts) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> options;
    std::string expected;
  } cases[] = {
      {{{"map", "0.0"}}, "Number of stream maps must match number of output streams"},
      {{{"map", "0.0"}, {"map", "0.5"}}, "Could not find input stream #0.5"},
      {{{"map", "0.1"}, {"map", "0.1"}}, "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"},
      {{{"acodec", "copy"}, {"vol", "512"}}, "-acodec copy and -vol are incompatible (frames are not decoded)"},
  };
  for (const Case& c : cases) {
    Job.Reset();
    // The same output name is used in every case; this only works because no refused run leaves
    // the file behind.
    Describe({}, {"mpeg4_mp3.avi"}, c.options, Dir.File("refused.avi"));
    RunInline();
    EXPECT_TRUE(Job.ErrorOccurred);
    EXPECT_EQ(Job.ErrorText, c.expected);
    EXPECT_FALSE(std::filesystem::exists(Dir.File("refused.avi")));  // no empty file left
  }
  Job.Reset();
  Describe({}, {"mpeg4_mp3.avi"}, {{"vcodec", "copy"}}, Dir.File("preview.avi"));
  // Preview flag 1 with a copied video stream is refused with its own text; whether a file is left
  // is not checked for this case.
  Job.SetPreviewFlags(1);
  RunInline();
  EXPECT_EQ(Job.ErrorText, "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
}

TEST_F(RunTest, FirstPassWritesItsLogNamedByThePrefix) {
  const std::string cwd = platform::GetCurrentDirW();
  // The default pass log names have no directory, so the test works from the temporary directory
  // and switches back to the old one at the end.
  ASSERT_TRUE(platform::SetCurrentDirW(Dir.Path()));
  // An empty prefix falls back to the name "ffmpeg2pass"; each log ends in "-0.log" for output
  // stream 0.
  for (const std::string prefix : {"", "abc"}) {
    Job.Reset();
    std::vector<std::pair<std::string, std::string>> options = {{"pass", "1"}, {"an", "1"}, {"vcodec", "mpeg4"}};
    if (!prefix.empty()) options.push_back({"passlogfile", prefix});
    Describe({}, {"mpeg4_mp3.avi"}, options, Dir.File("pass1.avi"));
    RunInline();
    ASSERT_TRUE(Job.Finished) << Job.ErrorText;
    const std::string log = (prefix.empty() ? "ffmpeg2pass" : prefix) + "-0.log";
    EXPECT_GT(platform::WideFileSize(Dir.File(log)), 0) << log;
  }
  // The second pass reads the statistics back.
  Job.Reset();
  // The second pass reads the "abc" statistics written by the first pass, so this run has to come
  // after the loop.
  Describe({}, {"mpeg4_mp3.avi"}, {{"pass", "2"}, {"passlogfile", "abc"}, {"an", "1"}, {"vcodec", "mpeg4"}, {"b", "200000"}},
           Dir.File("pass2.avi"));
  RunInline();
  EXPECT_TRUE(Job.Finished) << Job.ErrorText;
  Job.Reset();
  // No "none-0.log" exists, so the second pass fails, and the error text names the file it could
  // not read.
  Describe({}, {"mpeg4_mp3.avi"},
           {{"pass", "2"}, {"passlogfile", "none"}, {"an", "1"}, {"vcodec", "mpeg4"}},
           Dir.File("pass2.avi"));
  RunInline();
  EXPECT_EQ(Job.ErrorText,
            "Cannot read file: Error reading log file \"none-0.log\" for pass-2 encoding");
  platform::SetCurrentDirW(cwd);
}

// The first stream's statistics are read, the second stream's log is missing: the set-up fails
// half-way and frees what it took (checked by the leak sanitizer), and the empty output goes.
TEST_F(RunTest, SetUpFailingAfterReadingStatisticsFreesThem) {
  // An absolute prefix inside the temporary directory, so this test needs no change of working
  // directory.
  const std::string prefix = Dir.File("stats");
  {
    std::FILE* log = std::fopen((prefix + "-0.log").c_str(), "w");
    ASSERT_NE(log, nullptr);
    // One line of statistics for stream 0 is enough for that stream's set-up to succeed; the
    // failure then comes from the next stream.
    std::fputs(
        "in:0 out:0 type:1 q:236 itex:0 ptex:0 mv:0 misc:0 fcode:1 bcode:1 mc-var:0 var:0 "
        "icount:0 skipcount:0 hbits:0;\n",
        log);
    std::fclose(log);
  }
  const std::string out = Dir.File("pass2.mkv");
  Describe({}, {"mpeg4_mp3.avi"},
           {{"pass", "2"}, {"passlogfile", prefix}, {"an", "1"}, {"vcodec", "mpeg4"}}, out);
  Job.SetOption("vcodec", "mpeg4");
  // newvideo adds a second video stream to the output, coded as mpeg4 per the line before. Its log
  // would be "-1.log", which does not exist, so the set-up fails half-way.
  Job.SetOption("newvideo", "");
  RunInline();
  EXPECT_EQ(Job.ErrorText, "Cannot read file: Error reading log file \"" + prefix +
                               "-1.log\" for pass-2 encoding");
  // After the set-up fails, the empty output file must not remain.
  EXPECT_FALSE(platform::WideFileExists(out));
}

TEST_F(RunTest, JoinedInputsFollowEachOther) {
  // join is true, so the two inputs are written one after the other into one output instead of as
  // separate streams.
  Describe({}, {"long60.mp4", "long60.mp4"}, {{"vcodec", "copy"}, {"acodec", "copy"}},
           Dir.File("joined.mp4"), true);
  EXPECT_TRUE(Job.JoinMode);
  RunInline();
  ASSERT_TRUE(Job.Finished) << Job.ErrorText;
  const TFileSummary out = SummariseFile(Dir.File("joined.mp4"));
  ASSERT_EQ(out.Streams.size(), 2u);
  // Two copies of the 60 s clip give about 120 s.
  EXPECT_NEAR(out.Duration, 120.0, 1.0);
  EXPECT_LT(out.Streams[0].MaxDtsGap, 1.0);  // no hole and no overlap between the two
  // The second input's video goes to the same output stream as the first input's.
  EXPECT_TRUE(Logged("  Stream #1.0 -> #0.0 (Video)", llVerbose));
}

TEST_F(RunTest, TimestampJumpIsClosedUnlessTimestampsAreKept) {
  for (const bool keep : {false, true}) {
    Job.Reset();
    const std::string name = Dir.File(keep ? "kept.ts" : "closed.ts");
    std::vector<std::pair<std::string, std::string>> in;
    // copyts is given in the input options, so it is set before the input is opened.
    if (keep) in.push_back({"copyts", "1"});
    Describe(in, {"ts_jump.ts"}, {{"vcodec", "copy"}, {"acodec", "copy"}}, name);
    RunInline();
    ASSERT_TRUE(Job.Finished) << Job.ErrorText;
    const TFileSummary out = SummariseFile(name);
    ASSERT_FALSE(out.Streams.empty());
    // Kept timestamps keep the jump (a gap over 25 s); otherwise the jump is closed to under 1 s.
    if (keep)
      EXPECT_GT(out.Streams[0].MaxDtsGap, 25.0);
    else
      EXPECT_LT(out.Streams[0].MaxDtsGap, 1.0);
  }
}

TEST_F(RunTest, StopRequestEndsWithAPlayableFileThatIsNotFinished) {
  // Marks this thread as the main one, so that CallInMainThread queues the progress increments
  // here and they run only while this thread drains its queue.
  platform::SetMainThread();
  Describe({}, {"long90.mp4"}, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}}, Dir.File("stopped.mp4"));
  std::atomic<int> progress{0};
  std::atomic<int> terminations{0};
  TFFLogger::Get().OnLog = nullptr;
  Job.ReportInterval = 1000;
  // Progress goes to the main thread, as the component delivers it.
  Job.ProgressCallback = [&](TCustomFFmpeg*, const TProgressInfo&) {
    platform::CallInMainThread([&] { ++progress; });
  };
  Job.TerminateCallback = [&](TCustomFFmpeg*) { ++terminations; };
  // The threaded start hands back the thread, which runs only after the Resume below.
  TConvertThread* thread = Job.Start(true);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(Job.Start(true), nullptr);  // a second start does nothing
  thread->Resume();
  // Processes queued main-thread calls every 5 ms, for up to 20 s, until at least one progress
  // report has arrived.
  platform::WaitWhileDraining([&] { return progress.load() > 0; }, 5ms, 20s);
  // The terminate count is checked right after, so this test expects RequestStop(true) to return
  // only once the terminate callback has run.
  Job.RequestStop(true);
  EXPECT_EQ(terminations.load(), 1);
  EXPECT_FALSE(Job.Finished);
  EXPECT_FALSE(Job.ErrorOccurred) << Job.ErrorText;
  const TFileSummary out = SummariseFile(Dir.File("stopped.mp4"));
  ASSERT_TRUE(out.Opened);  // the trailer was written
  EXPECT_GT(out.Streams.at(0).Packets, 0);
  // Stopped well before the end of the 90 s clip.
  EXPECT_LT(out.Duration, 89.0);
  EXPECT_EQ(Job.Start(false), nullptr);  // a job runs once
  EXPECT_EQ(terminations.load(), 1);
}

TEST_F(RunTest, StartWithoutOutputReportsThroughTheTerminateNotification) {
  // An input but no output: the run is refused, and the refusal still comes through the terminate
  // notification.
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("tone48k.wav")));
  RunInline();
  EXPECT_TRUE(Job.ErrorOccurred);
  EXPECT_EQ(Job.ErrorText, "At least one output file must be specified");
  // The refusal is also logged at quiet level, so it shows even at the lowest log setting.
  EXPECT_TRUE(Logged("At least one output file must be specified", llQuiet));
}

TEST_F(RunTest, RtpOutputsLogTheirSessionDescription) {
  // A 0.2 s video-only stream sent over RTP to a local port; the SDP is logged with CRLF line
  // ends.
  Describe({}, {"mpeg4_mp3.avi"}, {{"an", "1"}, {"vcodec", "mpeg4"}, {"t", "0.2"}, {"f", "rtp"}},
           "rtp://127.0.0.1:45004");
  RunInline();
  EXPECT_TRUE(Job.Finished) << Job.ErrorText;
  EXPECT_TRUE(Logged("SDP:\r\nv=0", llInfo));
}

TEST_F(RunTest, LibraryThreadsLoggingDuringAnInlineRunDoNotBlockIt) {
  // A damaged file makes the decoder's own threads log while the job runs on the main thread;
  // their lines are queued for the main thread instead of waiting for it.
  platform::SetMainThread();
  // Log events from other threads are passed to the main thread rather than handled on the thread
  // that raised them.
  TFFLogger::Get().TriggerEventInMainThread = true;
  const std::string damaged = Dir.File("damaged.avi");
  std::filesystem::copy_file(MediaFile("mpeg4_mp3.avi"), damaged);
  // Cutting the file to 20000 bytes damages it, which makes the decoder log.
  std::filesystem::resize_file(damaged, 20000);
  ASSERT_TRUE(Job.OpenInputFile(damaged)) << Job.LastErrMsg;
  Job.SetOption("vcodec", "mpeg4");
  ASSERT_GE(Job.OpenOutputFile(Dir.File("out.mkv")), 0);
  RunInline();
  // The queued log lines are handled only here, after the run, so that Logged below can find the
  // decoder's line.
  platform::ProcessPendingCalls();
  EXPECT_TRUE(Job.Finished) << Job.ErrorText;
  EXPECT_TRUE(Logged("[mpeg4 @ "));
}

TEST_F(RunTest, TextSubtitlesAreReencodedWithTheirTimes) {
  // The text includes non-ASCII characters, so the round trip also checks that UTF-8 comes back
  // byte for byte.
  const std::string text =
      "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld 你好\n\n";
  const std::string source = Dir.File("in.srt");
  {
    std::FILE* file = std::fopen(source.c_str(), "w");
    std::fputs(text.c_str(), file);
    std::fclose(file);
  }
  // Through Matroska (its own subtitle codec, styles from the decoder) and back to SubRip.
  for (const auto& [from, to] : {std::pair{source, Dir.File("mid.mkv")}, std::pair{Dir.File("mid.mkv"), Dir.File("out.srt")}}) {
    Job.Reset();
    ASSERT_TRUE(Job.OpenInputFile(from)) << Job.LastErrMsg;
    ASSERT_GE(Job.OpenOutputFile(to), 0) << Job.LastErrMsg;
    RunInline();
    ASSERT_TRUE(Job.Finished) << Job.ErrorText;
  }
  std::FILE* file = std::fopen(Dir.File("out.srt").c_str(), "r");
  ASSERT_NE(file, nullptr);
  // The buffer holds at most 511 bytes, more than the text, so a longer output would still fail
  // the comparison.
  char buffer[512] = {};
  const size_t size = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  EXPECT_EQ(std::string(buffer, size), text);
}

TEST_F(RunTest, AnOddSourceSizeIsRoundedForFourTwoZeroEncoders) {
  Describe({}, {"odd321x241.mkv"}, {{"vcodec", "libx264"}}, Dir.File("even.mp4"));
  // The encoder size is already fixed when OpenOutputFile returns, so it can be checked before the
  // run.
  EXPECT_EQ(Job.OutputFiles[0].Encoders[0]->width, 320);
  EXPECT_EQ(Job.OutputFiles[0].Encoders[0]->height, 240);
  EXPECT_TRUE(Logged("Frame size 321x241 rounded to 320x240 for yuv420p", llInfo));
  RunInline();
  EXPECT_TRUE(Job.Finished) << Job.ErrorText;
}

// RealVideo 1 takes whole macroblocks only, fewer than 4096 of them, RealVideo 2 multiples of 4:
// today's common sizes (1080p, 1366x768) failed to open the encoder in the RM format. They are
// fitted instead, in proportion.
TEST_F(RunTest, RealVideoSizesAreFittedToWhatItCodes) {
  struct TCase {
    const char* Codec;
    const char* Size;
    int Width, Height;
  };
  // 1366x768 in rv10 becomes 1360x752, which is 85 x 47 = 3995 macroblocks, under 4096. 320x240 is
  // already 20 x 15 whole macroblocks and stays as it is.
  for (const TCase& c : {TCase{"rv10", "1366x768", 1360, 752}, TCase{"rv10", "1920x1080", 1360, 752},
                         TCase{"rv20", "1366x768", 1360, 760}, TCase{"rv10", "320x240", 320, 240}}) {
    // Names the codec and size in any failure message from this case.
    SCOPED_TRACE(std::string(c.Codec) + " " + c.Size);
    Job.Reset();
    Describe({}, {"h264_aac.mp4"}, {{"s", c.Size}, {"vcodec", c.Codec}, {"t", "0.4"}},
             Dir.File(std::string(c.Codec) + c.Size + ".rm"));
    EXPECT_EQ(Job.OutputFiles[0].Encoders[0]->width, c.Width);
    EXPECT_EQ(Job.OutputFiles[0].Encoders[0]->height, c.Height);
    RunInline();
    EXPECT_TRUE(Job.Finished && !Job.ErrorOccurred) << Job.ErrorText;
  }
}

// Two jobs that need a filter at the same moment both load the filter library from their own
// threads (the loader serialises them) and both convert every picture. In a process of its own,
// where nothing loaded the library before.
TEST_F(RunTest, TwoJobsNeedingTheFilterLibraryAtOnceBothLoadIt) {
  // The child process starts threads, so the "threadsafe" style is needed, which runs the test
  // afresh in a new process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (TFFmpegLoader::Instance().IsLoaded(TLibraryKind::LibAVFilter)) std::_Exit(2);
        std::atomic<int> ready{0};
        std::atomic<int> finished{0};
        auto job = [&](const std::string& output) {
          // Each thread builds and runs its own job, so the two share nothing but the loader.
          TCustomFFmpeg deinterlacing(4);
          deinterlacing.Reset();
          if (!deinterlacing.OpenInputFile(MediaFile("video_only.mkv"))) return;
          // Deinterlacing needs a filter, so this is what makes each job load the filter library.
          deinterlacing.SetOption("deinterlace", "1");
          deinterlacing.SetOption("vcodec", "mpeg4");
          if (deinterlacing.OpenOutputFile(output) < 0) return;
          // Each thread waits until both are ready, so both Start calls, and both library loads,
          // happen at about the same time.
          ++ready;
          while (ready < 2) std::this_thread::yield();
          deinterlacing.Start(false);
          // finished counts only jobs that reached the end, so exit code 3 means at least one did
          // not.
          if (deinterlacing.Finished) ++finished;
        };
        std::thread first(job, Dir.File("first.avi"));
        std::thread second(job, Dir.File("second.avi"));
        first.join();
        second.join();
        bool whole = true;
        for (const char* name : {"first.avi", "second.avi"}) {
          const TFileSummary out = SummariseFile(Dir.File(name));
          // whole holds only if both files have exactly one stream of 75 packets; otherwise the
          // child exits with 4.
          whole = whole && out.Streams.size() == 1 && out.Streams[0].Packets == 75;
        }
        std::_Exit(finished != 2 ? 3 : whole ? 0 : 4);
      },
      ::testing::ExitedWithCode(0), "");
}
