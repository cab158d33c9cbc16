// Opening inputs and creating outputs: what the run state takes from a source, what an output
// gets, and the failure texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "job_fixture.h"
#include "media/ff.h"
#include "test_support.h"

namespace {

// Adds a temporary directory for output files to JobTest's shared Job.
class FilesTest : public JobTest {
 protected:
  TempDir Dir;
};

}  // namespace

// A missing file returns false with the path and the system's text, and adds no input. An unknown
// format throws instead of returning false. A missing program id returns false and leaves the
// option at 77.
TEST_F(FilesTest, InputFailuresKeepTheirTexts) {
  EXPECT_FALSE(Job.OpenInputFile(Dir.File("missing.avi")));
  EXPECT_EQ(Job.LastErrMsg, Dir.File("missing.avi") + ": No such file or directory");
  EXPECT_TRUE(Job.InputFiles.empty());

  Job.SetOption("f", "nosuchformat");
  EXPECT_THROW(Job.OpenInputFile(MediaFile("tone48k.wav")), FFmpegException);
  EXPECT_EQ(Job.Opt.FileFormat, "nosuchformat");  // stays set after the refusal
  // Cleared by hand, otherwise the next open would again use the unknown format that stayed set.
  Job.Opt.FileFormat.clear();

  Job.SetOption("programid", "77");
  EXPECT_FALSE(Job.OpenInputFile(MediaFile("ts_jump.ts")));
  EXPECT_EQ(Job.LastErrMsg, "Specified program id not found");
  EXPECT_EQ(Job.Opt.OptProgramId, 77);
}

// After the open, the requested rate and channel count are replaced by the source's own values.
// The second input's aspect comes from its 16/15 sample aspect on a 720x576 picture: 720 × 16 / 15
// / 576 ≈ 1.333.
TEST_F(FilesTest, SourceParametersReachTheRunState) {
  Job.SetOption("ar", "22050");
  Job.SetOption("ac", "1");
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("tone48k.wav")));
  EXPECT_EQ(Job.Opt.AudioSampleRate, 48000);
  EXPECT_EQ(Job.Opt.AudioChannels, 2);
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("sar16x15.mp4")));
  EXPECT_NEAR(Job.Opt.FrameAspectRatio, 720.0 * 16 / 15 / 576, 1e-4);
  EXPECT_EQ(Job.Opt.FrameWidth, 720);
}

// With two inputs the total is the longer one, 90 s. Opening a joined output (true) gives one
// output entry per input and a total of 60 + 90 = 150 s, and a further output is then refused.
TEST_F(FilesTest, TotalDurationIsTheLongestInputOrTheJoinedSum) {
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("long60.mp4")));
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("long90.mp4")));
  EXPECT_NEAR(Job.TotalDuration / 1e6, 90.0, 0.5);
  ASSERT_GE(Job.OpenOutputFile(Dir.File("joined.mp4"), true), 0);
  EXPECT_TRUE(Job.JoinMode);
  EXPECT_EQ(Job.OutputFiles.size(), 2u);
  EXPECT_NEAR(Job.TotalDuration / 1e6, 150.0, 1.0);
  EXPECT_EQ(Job.OpenOutputFile(Dir.File("second.mp4")), -1);
  EXPECT_EQ(Job.LastErrMsg, "Cannot join more than one output file.");
}

// An audio-only source into AVI still opens, with its one audio stream. The "an" switch removes
// audio from the next output only and is then cleared.
TEST_F(FilesTest, OutputKindsFollowInputsAndSwitches) {
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("tone44k.mp3")));
  EXPECT_EQ(Job.OpenOutputFile(Dir.File("x.nosuchextension")), -1);
  EXPECT_EQ(Job.LastErrMsg, "Unable to find a suitable output format for '" + Dir.File("x.nosuchextension") + "'");
  ASSERT_EQ(Job.OpenOutputFile(Dir.File("audio.avi")), 1) << Job.LastErrMsg;
  ASSERT_EQ(Job.OutputFiles[0].Ctx->nb_streams, 1u);  // AVI wants video, the input has none
  EXPECT_EQ(Job.OutputFiles[0].Encoders[0]->codec_type, AVMEDIA_TYPE_AUDIO);

  Job.Reset();
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("mpeg4_mp3.avi")));
  Job.SetOption("an", "1");
  ASSERT_GE(Job.OpenOutputFile(Dir.File("video.avi")), 0);
  EXPECT_EQ(Job.OutputFiles[0].Ctx->nb_streams, 1u);
  EXPECT_FALSE(Job.Opt.AudioDisable);  // consumed by that output
}

// With no input, the video time base falls back to 1/25. A 16:9 frame at 720x576 needs the sample
// aspect 16 × 576 / (9 × 720) = 64/45. Opus moves 44100 to 48000 with a warning, and a repeated
// title keeps its first value.
TEST_F(FilesTest, StreamParametersFromTheRunState) {
  Job.SetOption("acodec", "libopus");
  Job.SetOption("ar", "44100");
  Job.SetOption("ac", "2");
  Job.SetOption("vcodec", "mpeg4");
  Job.SetOption("s", "720x576");
  Job.SetOption("aspect", "16:9");
  Job.SetOption("metadata", "title=first");
  Job.SetOption("metadata", "title=second");
  ASSERT_GE(Job.OpenOutputFile(Dir.File("params.mkv")), 0) << Job.LastErrMsg;
  const TOutputFile& file = Job.OutputFiles[0];
  AVCodecContext* video = file.Encoders[0];
  AVCodecContext* audio = file.Encoders[1];
  EXPECT_EQ(video->time_base.num, 1);  // no rate known: 25 frames per second
  EXPECT_EQ(video->time_base.den, 25);
  EXPECT_EQ(video->sample_aspect_ratio.num, 64);
  EXPECT_EQ(video->sample_aspect_ratio.den, 45);
  EXPECT_EQ(audio->sample_rate, 48000);  // nearest the encoder supports
  EXPECT_TRUE(Logged("Requested sampling rate unsupported using closest supported (48000)", llWarning));
  EXPECT_STREQ(ff::av_dict_get(file.Ctx->metadata, "title", nullptr, 0)->value, "first");
  EXPECT_EQ(file.MuxPreload, 500000);
  EXPECT_EQ(file.Ctx->max_delay, 699999);
}

// Entries are separated by '/' as start,end,value. The value 4 becomes qscale 4, while -50 gives
// qscale 0 and quality factor 0.5. An entry with only two fields fails the output with the
// parser's text.
TEST_F(FilesTest, RateControlOverrides) {
  struct Case {
    const char* text;
    int count;
    int q0;
    float factor0;
  } cases[] = {{"0,100,0", 1, 0, 0.0f}, {"0,100,-50/200,300,4", 2, 0, 0.5f}};
  for (const Case& c : cases) {
    Job.Reset();
    Job.SetOption("vcodec", "mpeg4");
    Job.SetOption("rc_override", c.text);
    ASSERT_GE(Job.OpenOutputFile(Dir.File("rc.avi")), 0) << Job.LastErrMsg;
    AVCodecContext* video = Job.OutputFiles[0].Encoders[0];
    ASSERT_EQ(video->rc_override_count, c.count) << c.text;
    EXPECT_EQ(video->rc_override[0].qscale, c.q0);
    EXPECT_FLOAT_EQ(video->rc_override[0].quality_factor, c.factor0);
    if (c.count == 2) {
      EXPECT_EQ(video->rc_override[1].qscale, 4);
    }
  }
  Job.Reset();
  Job.SetOption("vcodec", "mpeg4");
  Job.SetOption("rc_override", "0,100");
  EXPECT_EQ(Job.OpenOutputFile(Dir.File("rc.avi")), -1);
  EXPECT_EQ(Job.LastErrMsg, "new_video_stream fail: error parsing rc_override");
}

// A path through "/./" still matches input #0. The unchanged size shows the output was refused
// before anything was written.
TEST_F(FilesTest, AnOutputThatIsAnInputIsRefusedAndTheSourceKept) {
  const std::string source = Dir.File("source.wav");
  std::filesystem::copy_file(MediaFile("tone48k.wav"), source);
  const auto size = std::filesystem::file_size(source);
  ASSERT_TRUE(Job.OpenInputFile(source));
  EXPECT_EQ(Job.OpenOutputFile(Dir.Path() + "/./source.wav"), -1);
  EXPECT_EQ(Job.LastErrMsg, "Output file '" + Dir.Path() + "/./source.wav' is input file #0: it would be overwritten");
  EXPECT_EQ(std::filesystem::file_size(source), size);
}
