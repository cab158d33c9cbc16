// Streams added after an output was created, also to a joined output, and the library options
// that count when an encoder is looked up by name.
#include <gtest/gtest.h>

#include "job_fixture.h"
#include "output_probe.h"

namespace {

class OutputStreamsTest : public JobTest {
 protected:
  TempDir Dir;
};

// two_audio.mkv: video, audio A (mp2, 3 s), audio B (aac, 1.5 s).
TEST_F(OutputStreamsTest, AStreamAddedToAJoinedOutputTakesEachInputsNextStream) {
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("two_audio.mkv"))) << Job.LastErrMsg;
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("two_audio.mkv"))) << Job.LastErrMsg;
  Job.SetOption("vcodec", "mpeg4");
  Job.SetOption("acodec", "mp2");
  const std::string out = Dir.File("joined.mkv");
  ASSERT_EQ(Job.OpenOutputFile(out, true), 2) << Job.LastErrMsg;
  Job.SetOption("acodec", "mp2");
  ASSERT_NO_THROW(Job.SetOption("newaudio", ""));
  // Both entries of the joined output describe the same three streams.
  ASSERT_EQ(Job.OutputFiles[0].Ctx->nb_streams, 3u);
  EXPECT_EQ(Job.OutputFiles[1].Encoders, Job.OutputFiles[0].Encoders);
  EXPECT_TRUE(Job.OutputFiles[1].Shared);

  Job.Start(false);
  ASSERT_TRUE(Job.Finished && !Job.ErrorOccurred) << Job.ErrorText;
  const outputprobe::TFileSummary summary = outputprobe::SummariseFile(out);
  ASSERT_EQ(summary.Streams.size(), 3u);
  EXPECT_EQ(summary.Streams[2].Type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(summary.Streams[2].Codec, AV_CODEC_ID_MP2);
  EXPECT_NEAR(summary.Streams[0].LastEnd, 6.0, 0.1);
  // The added stream carries audio B of the first input, then audio B of the second one.
  EXPECT_GT(summary.Streams[2].LastEnd, 4.4);
}

TEST_F(OutputStreamsTest, AJoinedOutputWithoutASourceForTheAddedStreamRefusesToStart) {
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("mpeg4_mp3.avi"))) << Job.LastErrMsg;
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("mpeg4_mp3.avi"))) << Job.LastErrMsg;
  ASSERT_EQ(Job.OpenOutputFile(Dir.File("joined.mkv"), true), 2) << Job.LastErrMsg;
  Job.SetOption("acodec", "mp2");
  ASSERT_NO_THROW(Job.SetOption("newaudio", ""));
  Job.Start(false);
  EXPECT_TRUE(Job.ErrorOccurred);
  EXPECT_EQ(Job.ErrorText, "Could not find input stream matching output stream #0.2 (Audio)");
}

TEST_F(OutputStreamsTest, NewStreamsNeedAnOutput) {
  for (const char* name : {"newvideo", "newaudio", "newsubtitle"})
    EXPECT_EQ(Refusal(name, ""), "At least one output file must be specified") << name;
}

// Encoders the libraries mark experimental: the video one needs a 720x576 source.
struct TExperimentalCase {
  const char* Name;
  const char* Source;
  const char* Option;  // "vcodec" or "acodec"
  const char* Encoder;
  const char* Output;
};

class ExperimentalEncoderTest : public OutputStreamsTest,
                                public ::testing::WithParamInterface<TExperimentalCase> {};

TEST_P(ExperimentalEncoderTest, IsRefusedUnlessStrictAllowsIt) {
  const TExperimentalCase& c = GetParam();
  const std::string out = Dir.File(c.Output);
  ASSERT_TRUE(Job.OpenInputFile(MediaFile(c.Source))) << Job.LastErrMsg;
  Job.SetOption(c.Option, c.Encoder);
  EXPECT_EQ(Job.OpenOutputFile(out), -1);
  EXPECT_NE(Job.LastErrMsg.find(std::string("'") + c.Encoder + "' is experimental"),
            std::string::npos)
      << Job.LastErrMsg;

  Job.SetOption("strict", "experimental");
  Job.SetOption(c.Option, c.Encoder);
  Job.SetOption("t", "0.5");
  ASSERT_GE(Job.OpenOutputFile(out), 0) << Job.LastErrMsg;
  Job.Start(false);
  ASSERT_TRUE(Job.Finished && !Job.ErrorOccurred) << Job.ErrorText;
  const outputprobe::TFileSummary summary = outputprobe::SummariseFile(out);
  const AVCodecID wanted = ff::avcodec_find_encoder_by_name(c.Encoder)->id;
  bool found = false;
  for (const auto& stream : summary.Streams) found |= stream.Codec == wanted && stream.Packets > 0;
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(
    Encoders, ExperimentalEncoderTest,
    ::testing::Values(TExperimentalCase{"Audio", "tone48k.wav", "acodec", "vorbis", "out.ogg"},
                      TExperimentalCase{"Video", "pal_mpeg2.mpg", "vcodec", "avui", "out.mov"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
