// Options that are easy to take and then ignore: what each one visibly does to a whole job.
#include <gtest/gtest.h>

#include <functional>

#include "frame_pattern.h"
#include "output_path_fixture.h"
#include "output_probe.h"

namespace {

// Declared ahead so TEffectCase's Check callback can take the fixture by reference before the
// fixture, which is parameterised on TEffectCase, is defined.
class OptionEffectTest;

// One whole job. InputOptions go before "-i Source" and OutputOptions after it, then Output; Check
// then inspects the written file or the log. Name becomes the test's name through the
// instantiation's name generator.
struct TEffectCase {
  const char* Name;
  const char* Source;
  std::vector<std::string> InputOptions;  // before "-i"
  std::vector<std::string> OutputOptions;
  const char* Output;
  // Gets the fixture so it can call Logged, and the full output path made by Dir.File.
  std::function<void(OptionEffectTest& test, const std::string& out)> Check;
};

// The using-declaration makes Logged public so the Check lambdas, which are not members, can call
// it.
class OptionEffectTest : public OutputPathJobTest,
                         public ::testing::WithParamInterface<TEffectCase> {
 public:
  using JobTest::Logged;
};

// The arguments are built in the order InputOptions, "-i", media path, OutputOptions, output path.
// Run reads each word beginning with '-' as a name followed by its value, so every option in a
// case needs a value.
TEST_P(OptionEffectTest, ShowsInTheOutputOrTheLog) {
  const TEffectCase& c = GetParam();
  std::vector<std::string> args = c.InputOptions;
  args.insert(args.end(), {"-i", MediaFile(c.Source)});
  args.insert(args.end(), c.OutputOptions.begin(), c.OutputOptions.end());
  const std::string out = Dir.File(c.Output);
  args.push_back(out);
  // Stops the case before Check when building or running failed, printing the job's error text.
  ASSERT_TRUE(Run(args)) << Job.ErrorText;
  c.Check(*this, out);
}

// Counts key packets in stream 0 of the written file; at(0) throws when the file has no streams.
int KeyPictures(const std::string& file) {
  return outputprobe::SummariseFile(file).Streams.at(0).KeyPackets;
}

INSTANTIATE_TEST_SUITE_P(
    Options, OptionEffectTest,
    ::testing::Values(
        // video_only.mkv: 75 pictures (3 s), read three times over for 7 s.
        TEffectCase{"LoopInputRewindsAtTheEnd",
                    "video_only.mkv",
                    {"-loop_input", "1"},
                    {"-t", "7", "-vcodec", "mpeg4", "-qscale", "4"},
                    "out.mkv",
                    [](OptionEffectTest&, const std::string& out) {
                      // 7 s at 75 pictures per 3 s is 175 pictures, and each rewind restarts the
                      // numbering. i % 75 gives 0..74, 0..74, then 0..24; for example i = 150
                      // yields 0.
                      std::vector<int> expected;
                      for (int i = 0; i < 175; ++i) expected.push_back(i % 75);
                      EXPECT_EQ(ReadFrameNumbers(out, 1000), expected);
                    }},
        TEffectCase{"DumpLogsEveryPacket",
                    "video_only.mkv",
                    {"-loglevel", "debug", "-dump", "1"},
                    {"-t", "0.2", "-vcodec", "copy"},
                    "out.mkv",
                    [](OptionEffectTest& test, const std::string&) {
                      // With -dump the debug log carries a header line and keyframe flag for each
                      // packet. Without -hex the payload line starting "00000000 " must be absent.
                      EXPECT_TRUE(test.Logged("stream #0:", llDebug));
                      EXPECT_TRUE(test.Logged("  keyframe=1", llDebug));
                      EXPECT_FALSE(test.Logged("00000000 "));
                    }},
        TEffectCase{"HexAddsThePayloadToTheDump",
                    "video_only.mkv",
                    {"-loglevel", "debug", "-dump", "1", "-hex", "1"},
                    {"-t", "0.2", "-vcodec", "copy"},
                    "out.mkv",
                    [](OptionEffectTest& test, const std::string&) {
                      EXPECT_TRUE(test.Logged("  keyframe=1", llDebug));
                      EXPECT_TRUE(test.Logged("00000000 ", llDebug));
                    }},
        TEffectCase{"HexAloneDumpsNothing",
                    "video_only.mkv",
                    {"-loglevel", "debug", "-hex", "1"},
                    {"-t", "0.2", "-vcodec", "copy"},
                    "out.mkv",
                    [](OptionEffectTest& test, const std::string&) {
                      // -hex only adds to what -dump prints, so on its own no keyframe line
                      // appears.
                      EXPECT_FALSE(test.Logged("  keyframe="));
                    }},
        // h264_aac.mp4: a key picture every 12 of 75; the encoder alone would make one in 300.
        TEffectCase{"MeThresholdPassesThePictureTypesOn",
                    "h264_aac.mp4",
                    {},
                    {"-an", "1", "-vcodec", "mpeg4", "-g", "300", "-me_threshold", "1"},
                    "out.mkv",
                    [](OptionEffectTest& test, const std::string& out) {
                      // 75 pictures with a key picture every 12 gives keys at 0, 12, 24, 36, 48,
                      // 60 and 72, which is 7. -g 300 would give 1, so the source's picture types
                      // must have reached the encoder, along with the warning.
                      EXPECT_EQ(KeyPictures(out), 7);
                      EXPECT_TRUE(
                          test.Logged("me_threshold 1: the mpeg4 encoder has no "
                                      "motion-estimation threshold",
                                      llWarning));
                    }},
        TEffectCase{"WithoutMeThresholdTheEncoderChooses",
                    "h264_aac.mp4",
                    {},
                    {"-an", "1", "-vcodec", "mpeg4", "-g", "300"},
                    "out.mkv",
                    [](OptionEffectTest& test, const std::string& out) {
                      // Left to -g 300, the 75 pictures get only their first key picture, and no
                      // message names the option.
                      EXPECT_EQ(KeyPictures(out), 1);
                      EXPECT_FALSE(test.Logged("me_threshold"));
                    }}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
