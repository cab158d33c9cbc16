// Pictures leaving the filter graph keep the source's timing whatever the filters do to their time
// base, and deinterlacing treats every picture, whether or not the decoder flagged it interlaced.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "frame_pattern.h"
#include "output_path_fixture.h"
#include "output_probe.h"

namespace {

// Each timing case names a filter option set, the container it is written to, and the picture
// count and length the output must keep. The timing test encodes video_only.mkv to MPEG-4 with
// those options and checks the packet count and the span from the first decode time to the last
// end. The deinterlace test measures combing on two 50-picture clips, one flagged interlaced and
// one not, deinterlaces each, and requires every picture's combing to drop while every frame
// number survives in order.
struct TTimingCase {
  const char* Name;
  std::vector<std::string> Options;
  const char* Container;
  int Pictures;           // written
  double PictureSeconds;  // how long one written picture lasts
  double Slack;           // one picture of what the filters give (the last one is written once)
};

class FilterTimingTest : public OutputPathJobTest,
                         public ::testing::WithParamInterface<TTimingCase> {};

// video_only.mkv: 75 pictures, 3 s.
TEST_P(FilterTimingTest, KeepsTheSourceDurationAndPictures) {
  const TTimingCase& c = GetParam();
  const std::string out = Dir.File(std::string("out.") + c.Container);
  std::vector<std::string> args = {"-i", MediaFile("video_only.mkv"), "-vcodec", "mpeg4", "-qscale",
                                   "4"};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  args.push_back(out);
  ASSERT_TRUE(Run(args)) << Job.ErrorText;
  const outputprobe::TFileSummary summary = outputprobe::SummariseFile(out);
  ASSERT_TRUE(summary.Opened);
  ASSERT_EQ(summary.Streams.size(), 1u);
  const outputprobe::TStreamSummary& video = summary.Streams[0];
  // The allowed count error is the slack measured in written pictures, e.g. 0.04 / 0.04 rounds to
  // one picture for the Deinterlace case.
  EXPECT_NEAR(video.Packets, c.Pictures, std::lround(c.Slack / c.PictureSeconds));
  // The end is never taken as earlier than the packet count times one picture's length after the
  // first decode time, so a last packet with a short or missing end still counts in full.
  const double lastEnd = std::max(video.LastEnd, video.FirstDts + video.Packets * c.PictureSeconds);
  // The 1 ms on top of the slack absorbs rounding of container times to whole ticks.
  EXPECT_NEAR(lastEnd - video.FirstDts, 3.0, c.Slack + 0.001);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTimingTest,
    ::testing::Values(
        TTimingCase{"Deinterlace", {"-deinterlace", "1"}, "avi", 75, 0.04, 0.04},
        TTimingCase{"DeinterlaceVariableRate", {"-deinterlace", "1"}, "mkv", 75, 0.04, 0.04},
        TTimingCase{"FpsFixedRate", {"-vf", "fps=10"}, "avi", 75, 0.04, 0.1},
        TTimingCase{"FpsVariableRate", {"-vf", "fps=10"}, "mkv", 30, 0.1, 0.1},
        TTimingCase{"SetPts", {"-vf", "setpts=PTS-STARTPTS"}, "avi", 75, 0.04, 0.04},
        TTimingCase{
            "CropAndPad", {"-vf", "crop=160:120:8:8,pad=192:144:16:12"}, "avi", 75, 0.04, 0.04},
        TTimingCase{"Flips", {"-vf", "hflip,vflip"}, "avi", 75, 0.04, 0.04},
        TTimingCase{"CropBands", {"-croptop", "16", "-cropleft", "16"}, "avi", 75, 0.04, 0.04}),
    [](const auto& info) { return std::string(info.param.Name); });

class DeinterlaceTest : public OutputPathJobTest,
                        public ::testing::WithParamInterface<const char*> {};

// An empty list gives 0, which then fails the combing check below instead of dividing by zero.
double MeanCombing(const std::vector<TPictureFields>& pictures) {
  double sum = 0;
  for (const TPictureFields& picture : pictures) sum += picture.Combing;
  return pictures.empty() ? 0 : sum / static_cast<double>(pictures.size());
}

// The clips' bottom field shows the bar a quarter of the width away from the top field's.
TEST_P(DeinterlaceTest, EveryPictureLosesItsCombing) {
  const std::string source = MediaFile(GetParam());
  // Only the flagged clip may report interlaced pictures, so a pass on the unflagged clip shows
  // deinterlacing does not depend on the decoder's flag.
  const bool flagged = std::string(GetParam()) == "fields_flagged.mkv";
  const std::vector<TPictureFields> before = MeasureFields(source);
  ASSERT_EQ(before.size(), 50u);
  for (const TPictureFields& picture : before) ASSERT_EQ(picture.Interlaced, flagged);
  // Without real combing in the source, the per-picture drop checked below would prove nothing.
  ASSERT_GT(MeanCombing(before), 8.0);

  const std::string out = Dir.File("out.avi");
  ASSERT_TRUE(
      Run({"-i", source, "-an", "1", "-deinterlace", "1", "-vcodec", "mpeg4", "-qscale", "2", out}))
      << Job.ErrorText;
  const std::vector<TPictureFields> after = MeasureFields(out);
  ASSERT_EQ(after.size(), before.size());
  // Each picture is compared with its own source picture, not the mean, so one picture left combed
  // fails on its own.
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_LT(after[i].Combing, before[i].Combing / 4) << "picture " << i;
  // Frame numbers 0 to 49 in order mean deinterlacing dropped, doubled and reordered no picture.
  std::vector<int> numbers(50);
  std::iota(numbers.begin(), numbers.end(), 0);
  EXPECT_EQ(ReadFrameNumbers(out, 100), numbers);
}

INSTANTIATE_TEST_SUITE_P(Clips, DeinterlaceTest,
                         ::testing::Values("fields_flagged.mkv", "fields_unflagged.mkv"),
                         [](const auto& info) {
                           // Test names follow the clip, "Unflagged" being checked first because
                           // "fields_flagged" is not a substring of it.
                           return std::string(info.param).find("unflagged") != std::string::npos
                                      ? std::string("Unflagged")
                                      : std::string("Flagged");
                         });

}  // namespace
