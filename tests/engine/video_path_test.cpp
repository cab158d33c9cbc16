// The video output path on real clips: the custom hook, frame-rate sync, frame limit, a
// mid-stream size change, deinterlacing, previews and pass-1 statistics.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "frame_pattern.h"
#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"
#include "output_path_fixture.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

using VideoPathTest = OutputPathJobTest;

// Small, nearly lossless MPEG-4 without sound: frame numbers read back reliably.
std::vector<std::string> Mpeg4Output(const std::string& in, const std::string& out,
                                     std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-i",    in,        "-an", "1",  "-vcodec",
                                   "mpeg4", "-qscale", "2",   "-s", "160x120"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(out);
  return args;
}

TEST_F(VideoPathTest, HookThatChangesNothingKeepsPicturesIdentical) {
  // Lossless in and out, odd width: the bitmap goes through the scaler both ways.
  const std::string source = MediaFile("odd321x241.mkv");
  const std::string out = Dir.File("hooked.mkv");
  int calls = 0;
  Job.HookCallback = [&](TCustomFFmpeg*, TBitmap& bitmap, int, int64_t, bool& update, bool&) {
    EXPECT_EQ(bitmap.Width(), 321);
    EXPECT_EQ(bitmap.Height(), 241);
    EXPECT_TRUE(update);
    ++calls;
  };
  ASSERT_TRUE(Run({"-i", source, "-vcodec", "ffv1", "-pix_fmt", "yuv420p", out})) << Job.ErrorText;
  const auto expected = DecodePictures(source);
  const auto actual = DecodePictures(out);
  EXPECT_EQ(calls, 50);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i)
    EXPECT_TRUE(actual[i] == expected[i]) << "picture " << i;
}

TEST_F(VideoPathTest, StopHookEndsHookingAfterThatFrame) {
  std::vector<int> numbers;
  Job.HookCallback = [&](TCustomFFmpeg*, TBitmap&, int frameNumber, int64_t, bool&, bool& stop) {
    numbers.push_back(frameNumber);
    stop = frameNumber == 10;
  };
  ASSERT_TRUE(Run(Mpeg4Output(MediaFile("video_only.mkv"), Dir.File("out.mkv")))) << Job.ErrorText;
  ASSERT_EQ(numbers.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(numbers[i], i + 1);
  EXPECT_FALSE(Job.HookCallback);
}

TEST_F(VideoPathTest, RaisingHookLeavesThatFrameAndGoesOn) {
  // The hook paints every picture white (all bits of the number set) and fails on picture 5.
  int calls = 0;
  int64_t lastPts = -1;
  bool ptsRise = true;
  Job.HookCallback = [&](TCustomFFmpeg*, TBitmap& bitmap, int frameNumber, int64_t pts, bool&,
                         bool&) {
    ++calls;
    ptsRise = ptsRise && pts > lastPts;
    lastPts = pts;
    for (int y = 0; y < bitmap.Height(); ++y)
      std::fill_n(bitmap.ScanLine(y), bitmap.Width() * 3, 255);
    if (frameNumber == 5) throw std::runtime_error("boom");
  };
  const std::string out = Dir.File("out.mkv");
  ASSERT_TRUE(Run(Mpeg4Output(MediaFile("video_only.mkv"), out))) << Job.ErrorText;
  EXPECT_TRUE(Logged("Error occurs OnCustomHook: boom", llError));
  EXPECT_EQ(calls, 75);
  EXPECT_TRUE(ptsRise);
  const std::vector<int> numbers = ReadFrameNumbers(out, 75);
  ASSERT_EQ(numbers.size(), 75u);
  for (int i = 0; i < 75; ++i) EXPECT_EQ(numbers[i], i == 4 ? 4 : 0xFFFF) << "picture " << i;
}

// Source: 75 pictures at 25 fps. Written: how many packets the output gets, and how often
// each picture appears in it.
struct TSyncCase {
  const char* Name;
  std::vector<std::string> Options;
  const char* Container;
  int Written;
  bool Doubled;  // every picture but the first two written twice, else each once
};

class VideoSyncTest : public OutputPathJobTest, public ::testing::WithParamInterface<TSyncCase> {};

TEST_P(VideoSyncTest, DuplicatesOrKeepsPictures) {
  const TSyncCase& c = GetParam();
  const std::string out = Dir.File(std::string("out.") + c.Container);
  std::vector<std::string> options = c.Options;
  options.insert(options.end(), {"-v", "3"});
  ASSERT_TRUE(Run(Mpeg4Output(MediaFile("video_only.mkv"), out, options))) << Job.ErrorText;
  const auto streams = SummarizeFile(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].Packets(), c.Written);
  const std::vector<int> numbers = ReadFrameNumbers(out, 1000);
  ASSERT_EQ(static_cast<int>(numbers.size()), c.Written);
  // Each picture appears in order; with doubling (the output runs one picture behind until the
  // gap passes 1.1 frames) the third picture on appears twice.
  std::vector<int> expected;
  for (int picture = 0; picture < 75; ++picture) {
    expected.push_back(picture);
    if (c.Doubled && picture >= 2) expected.push_back(picture);
  }
  EXPECT_EQ(numbers, expected);
  EXPECT_EQ(Logged("*** 1 dup!", llVerbose), c.Doubled);
  EXPECT_EQ(Logged("dup=73 drop=0"), c.Doubled);
  EXPECT_FALSE(Logged("*** drop!"));
}

INSTANTIATE_TEST_SUITE_P(
    Rates, VideoSyncTest,
    ::testing::Values(TSyncCase{"Sync1At50", {"-vsync", "1", "-r", "50"}, "mkv", 148, true},
                      TSyncCase{"Sync0At50", {"-vsync", "0", "-r", "50"}, "mkv", 75, false},
                      TSyncCase{"AutoVariableRateContainer", {"-r", "50"}, "mkv", 75, false},
                      TSyncCase{"AutoFixedRateContainer", {"-r", "50"}, "avi", 148, true},
                      TSyncCase{"Deinterlaced", {"-deinterlace", "1"}, "mkv", 75, false}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(VideoPathTest, HalfRateDropsEveryOtherPicture) {
  const std::string out = Dir.File("out.avi");
  ASSERT_TRUE(
      Run(Mpeg4Output(MediaFile("video_only.mkv"), out, {"-vsync", "1", "-r", "12.5", "-v", "3"})))
      << Job.ErrorText;
  // The output runs one picture ahead until the lead passes 1.1 frames: 0, 1, 2, then every
  // second picture.
  std::vector<int> expected = {0, 1};
  for (int picture = 2; picture < 75; picture += 2) expected.push_back(picture);
  EXPECT_EQ(ReadFrameNumbers(out, 1000), expected);
  EXPECT_TRUE(Logged("*** drop!", llVerbose));
}

TEST_F(VideoPathTest, FrameLimitStopsAtTheHundredth) {
  const std::string out = Dir.File("out.mkv");
  ASSERT_TRUE(Run({"-i", MediaFile("long60.mp4"), "-an", "1", "-vcodec", "mpeg4", "-qscale", "2",
                   "-vframes", "100", out}))
      << Job.ErrorText;
  const auto streams = SummarizeFile(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].Packets(), 100);
  const std::vector<int> numbers = ReadFrameNumbers(out, 1000);
  ASSERT_EQ(numbers.size(), 100u);
  EXPECT_EQ(numbers.back(), 99);
}

// 10-bit sources into encoders that code 8 bits only: each codes the nearest format it has (the
// source's layout at 8 bits, else its first) and is told that depth, not the source's (MPEG-4
// refused "Specified bit depth 10"); every picture arrives.
TEST_F(VideoPathTest, TenBitSourcesAreCodedInTheNearestFormatTheEncoderHas) {
  const struct {
    const char* Source;
    const char* Encoder;
    AVPixelFormat Coded;
  } cases[] = {
      {"yuv420p10le", "mpeg4", AV_PIX_FMT_YUV420P},
      {"yuv422p10le", "mpeg2video", AV_PIX_FMT_YUV422P},  // was 4:2:0, its first
      {"yuv444p10le", "mjpeg", AV_PIX_FMT_YUVJ444P},      // its full-range 4:4:4
      {"gbrp10le", "mpeg4", AV_PIX_FMT_YUV420P},          // no RGB format: its first
  };
  const auto codedAs = [](const std::string& file, int& depth) {
    AVFormatContext* raw = nullptr;
    if (OpenLibraryInput(&raw, ToLibraryFileName(file), nullptr, nullptr) < 0) return -1;
    {
      std::lock_guard lock(CodecLock());
      ff::avformat_find_stream_info(raw, nullptr);
    }
    const int format = raw->streams[0]->codecpar->format;
    depth = raw->streams[0]->codecpar->bits_per_raw_sample;
    CloseLibraryInput(&raw);
    return format;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " -> " + c.Encoder);
    const std::string source = Dir.File(std::string(c.Source) + ".mkv");
    Job.Reset();
    ASSERT_TRUE(
        Run({"-i", MediaFile("video_only.mkv"), "-vcodec", "ffv1", "-pix_fmt", c.Source, source}))
        << Job.ErrorText;
    int depth = 0;
    EXPECT_EQ(codedAs(source, depth), ff::av_get_pix_fmt(c.Source));
    EXPECT_EQ(depth, 10);
    Job.Reset();
    Lines.clear();
    const std::string out = Dir.File(std::string(c.Source) + "_" + c.Encoder + ".mkv");
    ASSERT_TRUE(Run({"-i", source, "-an", "1", "-vcodec", c.Encoder, "-qscale", "2", "-s",
                     "160x120", out}))
        << Job.ErrorText;
    EXPECT_FALSE(Logged("bit depth")) << "the encoder was handed the source's depth";
    EXPECT_EQ(codedAs(out, depth), c.Coded);
    std::vector<int> expected(75);
    for (int i = 0; i < 75; ++i) expected[i] = i;
    EXPECT_EQ(ReadFrameNumbers(out, 1000), expected);
  }
}

// Our bit-flipped AVI (its idx1 index sends the reader past the end after a packet) converts
// into nearly all of its pictures and sound, read in order without the index.
TEST_F(VideoPathTest, AviWithADamagedIndexKeepsItsPicturesAndSound) {
  const std::string out = Dir.File("out.mkv");
  ASSERT_TRUE(Run(
      {"-i", MediaDir() + "/hostile/bitflipped.avi", "-vcodec", "mpeg4", "-acodec", "mp2", out}))
      << Job.ErrorText;
  EXPECT_TRUE(Logged("the AVI index is damaged; the file is read in order without it"));
  const auto streams = SummarizeFile(out);
  ASSERT_EQ(streams.size(), 2u);
  for (const TStreamSummary& stream : streams) {
    ASSERT_FALSE(stream.Pts.empty());
    const double last =
        static_cast<double>(stream.Pts.back()) * stream.TimeBaseNum / stream.TimeBaseDen;
    EXPECT_GT(last, 2.7) << "stream of type " << stream.Type;
    EXPECT_LT(last, 3.1) << "stream of type " << stream.Type;
  }
  // 72 of the 75 pictures are read (three chunk headers are spoiled), 61 of them decode.
  EXPECT_GE(streams[0].Packets(), 55);
}

TEST_F(VideoPathTest, SizeChangeMidStreamIsScaledToTheEncoderSize) {
  const std::string source = Dir.File("sizes.nut");
  WriteSizeChangeClip(source, 160, 120, 240, 180, 10);
  const std::string out = Dir.File("out.mkv");
  ASSERT_TRUE(Run({"-i", source, "-vcodec", "mpeg4", "-qscale", "2", out})) << Job.ErrorText;
  EXPECT_TRUE(Logged("Input Stream #0.0 frame size changed to 240x180, gray", llQuiet));
  const auto streams = SummarizeFile(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].Width, 160);
  EXPECT_EQ(streams[0].Height, 120);
  std::vector<int> expected(20);
  for (int i = 0; i < 20; ++i) expected[i] = i;
  EXPECT_EQ(ReadFrameNumbers(out, 100), expected);
}

// Pictures that only change size are converted without the filter library (with its
// dependencies about 11 MiB of a conversion's memory): it is not even mapped. The first job that
// needs a filter, here a deinterlacer, loads it and converts every picture. In a process of its
// own: earlier tests of this program build graphs.
TEST_F(VideoPathTest, FilterLibraryComesWithTheFirstJobThatNeedsAFilter) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto mapped = [] {
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>()};
    return text.find("/libavfilter.so") != std::string::npos;
  };
  std::vector<int> all(75);
  for (int i = 0; i < 75; ++i) all[i] = i;
  EXPECT_EXIT(
      {
        const std::string scaled = Dir.File("scaled.avi");
        const std::string deinterlaced = Dir.File("deinterlaced.avi");
        int failed = 0;
        if (mapped())
          failed = 2;
        else if (!Run(Mpeg4Output(MediaFile("video_only.mkv"), scaled)))
          failed = 3;
        else if (mapped() || TFFmpegLoader::Instance().IsLoaded(TLibraryKind::LibAVFilter))
          failed = 4;
        else if (ReadFrameNumbers(scaled, 1000) != all)
          failed = 5;
        if (!failed) {
          Job.Reset();
          if (!Run(Mpeg4Output(MediaFile("video_only.mkv"), deinterlaced, {"-deinterlace", "1"})))
            failed = 6;
          else if (!mapped())
            failed = 7;
          else if (ReadFrameNumbers(deinterlaced, 1000) != all)
            failed = 8;
        }
        std::_Exit(failed);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(VideoPathTest, PreviewPicturesAreRateLimited) {
  // Interval 0: every encoded picture; a long interval: only the first.
  for (const int64_t interval : {int64_t{0}, int64_t{3600} * AV_TIME_BASE}) {
    TTestJob job(4);
    job.Reset();
    std::vector<int> numbers;
    job.PreviewInterval = interval;
    job.PreviewCallback = [&](TCustomFFmpeg*, const TBitmap& bitmap, int frameNumber, int64_t) {
      EXPECT_EQ(bitmap.Width(), 160);
      EXPECT_EQ(bitmap.Height(), 120);
      numbers.push_back(frameNumber);
    };
    job.SetPreviewFlags(2);
    ASSERT_TRUE(job.OpenInputFile(MediaFile("video_only.mkv")));
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"an", "1"}, {"vcodec", "mpeg4"}, {"s", "160x120"}})
      job.SetOption(name, value);
    ASSERT_GE(job.OpenOutputFile(Dir.File("preview.mkv")), 0);
    job.Start(false);
    ASSERT_TRUE(job.Finished) << job.ErrorText;
    if (interval == 0) {
      ASSERT_EQ(numbers.size(), 75u);
      EXPECT_EQ(numbers.front(), 1);
      EXPECT_EQ(numbers.back(), 75);
    } else {
      EXPECT_EQ(numbers, std::vector<int>{1});
    }
  }
}

TEST_F(VideoPathTest, PreviewWindowThatCannotOpenIsSwitchedOff) {
  // No window factory is registered: the first preview fails and bit 0 is cleared.
  Job.SetPreviewFlags(1);
  ASSERT_TRUE(Run(Mpeg4Output(MediaFile("video_only.mkv"), Dir.File("out.mkv")))) << Job.ErrorText;
  EXPECT_EQ(Job.PreviewFlags(), 0);
}

TEST_F(VideoPathTest, PassOneWritesStatistics) {
  const std::string prefix = Dir.File("stats");
  ASSERT_TRUE(Run(Mpeg4Output(MediaFile("video_only.mkv"), Dir.File("out.mkv"),
                              {"-b", "200000", "-pass", "1", "-passlogfile", prefix})))
      << Job.ErrorText;
  EXPECT_GT(std::filesystem::file_size(prefix + "-0.log"), 75u * 10);
}

}  // namespace
