// The audio output path on real clips: resampling and format conversion, drift handling with
// "async", volume, and how the FIFO cuts encoder frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "output_path_fixture.h"

namespace {

using AudioPathTest = OutputPathJobTest;

int Peak(const std::vector<int16_t>& samples) {
  int peak = 0;
  for (int16_t s : samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
  return peak;
}

// Rising zero crossings of one channel per second: the tone's frequency.
double Frequency(const TDecodedAudio& audio, int channel) {
  int crossings = 0;
  for (int64_t i = 1; i < audio.Frames(); ++i)
    if (audio.Samples[(i - 1) * audio.Channels + channel] < 0 &&
        audio.Samples[i * audio.Channels + channel] >= 0)
      ++crossings;
  return crossings * static_cast<double>(audio.SampleRate) / static_cast<double>(audio.Frames());
}

struct TConvertCase {
  const char* Name;
  std::vector<std::string> Options;
  int Rate, Channels;
  int Peak;  // of the 16-bit view; the source tone peaks at 16384
};

class AudioConvertTest : public OutputPathJobTest,
                         public ::testing::WithParamInterface<TConvertCase> {};

TEST_P(AudioConvertTest, KeepsToneLengthAndLevel) {
  const TConvertCase& c = GetParam();
  const std::string out = Dir.File("out.wav");
  std::vector<std::string> args = {"-i", MediaFile("tone48k.wav")};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  args.push_back(out);
  ASSERT_TRUE(Run(args)) << Job.ErrorText;
  const TDecodedAudio audio = DecodeAudio(out);
  EXPECT_EQ(audio.SampleRate, c.Rate);
  EXPECT_EQ(audio.Channels, c.Channels);
  EXPECT_NEAR(static_cast<double>(audio.Frames()), 3.0 * c.Rate,
              1);  // nothing left in the resampler
  EXPECT_NEAR(Peak(audio.Samples), c.Peak, c.Peak * 0.03);
  EXPECT_NEAR(Frequency(audio, 0), c.Channels == 2 ? 440 : 880, 5);
}

// Mono takes half of each side (440 Hz + 880 Hz): its peak and crossings follow the sum.
INSTANTIATE_TEST_SUITE_P(
    Formats, AudioConvertTest,
    ::testing::Values(
        TConvertCase{"Stereo48To44", {"-ar", "44100", "-ac", "2"}, 44100, 2, 16384},
        TConvertCase{"Stereo48ToMono48", {"-ar", "48000", "-ac", "1"}, 48000, 1, 14419},
        TConvertCase{
            "ToUnsigned8", {"-ar", "48000", "-ac", "2", "-acodec", "pcm_u8"}, 48000, 2, 16384}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AudioPathTest, VolumeScalesAndClipsEverySample) {
  const TDecodedAudio source = DecodeAudio(MediaFile("tone48k.wav"));
  for (const int volume : {512, 1024, 128}) {
    TTestJob job(4);
    job.Reset();
    const std::string out = Dir.File("vol" + std::to_string(volume) + ".wav");
    ASSERT_TRUE(job.OpenInputFile(MediaFile("tone48k.wav")));
    job.SetOption("vol", std::to_string(volume));
    job.SetOption("ar", "48000");
    job.SetOption("ac", "2");
    ASSERT_GE(job.OpenOutputFile(out), 0);
    job.Start(false);
    ASSERT_TRUE(job.Finished) << job.ErrorText;
    const TDecodedAudio audio = DecodeAudio(out);
    ASSERT_EQ(audio.Samples.size(), source.Samples.size());
    int wrong = 0;
    for (size_t i = 0; i < audio.Samples.size(); ++i) {
      const int expected = std::clamp((source.Samples[i] * volume + 128) >> 8, -32768, 32767);
      wrong += audio.Samples[i] != expected;
    }
    EXPECT_EQ(wrong, 0) << "volume " << volume;
    EXPECT_EQ(Peak(audio.Samples), volume == 128 ? 8192 : 32768) << "volume " << volume;
    EXPECT_EQ(*std::max_element(audio.Samples.begin(), audio.Samples.end()),
              volume == 128 ? 8192 : 32767);
  }
}

struct TDriftCase {
  const char* Name;
  const char* Offset;  // of the sound against the clock
  int64_t Silence;     // leading samples of silence written
  int64_t Skipped;     // source samples discarded
  const char* Logged;
};

class AudioDriftTest : public OutputPathJobTest,
                       public ::testing::WithParamInterface<TDriftCase> {};

TEST_P(AudioDriftTest, FirstPacketIsAlignedToTheClock) {
  const TDriftCase& c = GetParam();
  const std::string source = Dir.File("tone44.nut");
  WriteTonePackets(source, 44100, 2, 2.0, 1024, 440);
  const TDecodedAudio in = DecodeAudio(source);
  const std::string out = Dir.File("out.wav");
  ASSERT_TRUE(
      Run({"-itsoffset", c.Offset, "-i", source, "-async", "1", "-v", "3", "-ar", "44100", out}))
      << Job.ErrorText;
  EXPECT_TRUE(Logged(c.Logged, llVerbose));
  const TDecodedAudio audio = DecodeAudio(out);
  ASSERT_EQ(audio.Frames(), in.Frames() + c.Silence - c.Skipped);
  for (int64_t i = 0; i < c.Silence * 2; ++i) ASSERT_EQ(audio.Samples[i], 0) << i;
  // What follows is the source from the first kept sample on.
  for (int64_t i = 0; i < 2000; ++i)
    ASSERT_EQ(audio.Samples[c.Silence * 2 + i], in.Samples[c.Skipped * 2 + i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Offsets, AudioDriftTest,
                         ::testing::Values(TDriftCase{"HalfSecondLate", "0.5", 22050, 0,
                                                      "adding 22050 audio samples of silence"},
                                           TDriftCase{"HalfSecondEarly", "-0.5", 0, 22050,
                                                      "discarding 22050 audio samples"},
                                           // More silence than one piece of the FIFO takes.
                                           TDriftCase{"TwoSecondsLate", "2", 88200, 0,
                                                      "adding 88200 audio samples of silence"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A start far from the clock would need more silence than the audio buffers can address (and
// more samples than an int counts): the run is refused before anything is allocated.
TEST_F(AudioPathTest, SilenceBeyondTheBufferLimitIsRefused) {
  const std::string source = Dir.File("tone44.nut");
  WriteTonePackets(source, 44100, 2, 1.0, 1024, 440);
  EXPECT_FALSE(Run({"-itsoffset", "100000", "-i", source, "-async", "1", "-ar", "44100",
                    Dir.File("out.wav")}));
  EXPECT_EQ(Job.ErrorText, "Buffer sizes too large in do_audio_out");
}

// A source in step at the start whose times jump half-way by Jump samples (threshold 0.1 s =
// 4410 samples): Inserted samples of silence are written at the jump.
struct TJumpCase {
  const char* Name;
  const char* FirstOffset;  // of the first packet, seconds
  int64_t Jump;
  int64_t Inserted;
};

class AudioLaterDriftTest : public OutputPathJobTest,
                            public ::testing::WithParamInterface<TJumpCase> {};

TEST_P(AudioLaterDriftTest, OnlyDriftBeyondTheThresholdIsCorrected) {
  const TJumpCase& c = GetParam();
  const std::string source = Dir.File("tone44.nut");
  WriteTonePackets(source, 44100, 2, 1.0, 1024, 440, 22528, c.Jump);
  const std::string out = Dir.File("out.wav");
  ASSERT_TRUE(Run(
      {"-itsoffset", c.FirstOffset, "-i", source, "-async", "1", "-v", "3", "-ar", "44100", out}))
      << Job.ErrorText;
  EXPECT_EQ(Logged("audio samples of silence"), c.Inserted > 0);
  EXPECT_EQ(DecodeAudio(out).Frames(), 44100 + c.Inserted);
}

// A first packet 40 samples late lies in the dead zone: it ends the start all the same, so
// the later jump of 100 samples is not taken for a first packet.
INSTANTIATE_TEST_SUITE_P(Jumps, AudioLaterDriftTest,
                         ::testing::Values(TJumpCase{"Small", "0", 100, 0},
                                           TJumpCase{"SmallAfterStartInDeadZone", "0.0009", 100, 0},
                                           TJumpCase{"Large", "0", 5000, 5000}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AudioPathTest, ResamplerStretchesAtMostByTheMethodValue) {
  // "async" 200: a jump of 1000 samples (below the threshold) is taken up by the resampler,
  // at most 200 samples per packet.
  const std::string source = Dir.File("tone44.nut");
  WriteTonePackets(source, 44100, 2, 1.0, 1024, 440, 22528, 1000);
  const std::string out = Dir.File("out.wav");
  ASSERT_TRUE(Run({"-i", source, "-async", "200", "-v", "3", "-ar", "44100", out}))
      << Job.ErrorText;
  EXPECT_TRUE(Logged("compensation:200 in:44100", llVerbose));
  EXPECT_FALSE(Logged("compensation:201"));
  EXPECT_FALSE(Logged("audio samples of silence"));
  const int64_t frames = DecodeAudio(out).Frames();
  EXPECT_GT(frames, 44100 + 50);  // 200 per 44100 samples over the second half
  EXPECT_LE(frames, 44100 + 1000);
}

TEST_F(AudioPathTest, FixedFrameEncoderIsFedThroughTheFifo) {
  // MP2 takes 1152 samples per frame; the input brings 1000 per packet. After the first packet
  // nothing is written, after the second one frame, and the end writes a zero-padded last one.
  const std::string source = Dir.File("packets1000.nut");
  WriteTonePackets(source, 44100, 2, 1.0, 1000, 440);
  std::vector<int64_t> times;
  Job.ReportInterval = -1;  // a report after every packet
  Job.ProgressCallback = [&](TCustomFFmpeg*, const TProgressInfo& info) {
    if (info.FileIndex >= 0) times.push_back(info.CurrentTime);
  };
  const std::string out = Dir.File("out.mka");
  ASSERT_TRUE(Run({"-i", source, "-acodec", "mp2", "-ar", "44100", "-ab", "128000", out}))
      << Job.ErrorText;
  ASSERT_GE(times.size(), 3u);
  EXPECT_EQ(times[0], 10000);  // nothing written yet
  EXPECT_EQ(times[1], 1152LL * 1000000 / 44100);
  EXPECT_EQ(times[2], 2 * 1152LL * 1000000 / 44100);
  const auto streams = SummarizeFile(out);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].Packets(), (44100 + 1151) / 1152);
}

TEST_F(AudioPathTest, PcmEncoderWritesOnePacketPerInputPacket) {
  const std::string source = Dir.File("packets1000.nut");
  WriteTonePackets(source, 44100, 2, 1.0, 1000, 440);
  const std::string out = Dir.File("out.mka");
  ASSERT_TRUE(Run({"-i", source, "-acodec", "pcm_s16le", "-ar", "44100", out})) << Job.ErrorText;
  const auto streams = SummarizeFile(out);
  ASSERT_EQ(streams.size(), 1u);
  ASSERT_EQ(streams[0].Packets(), 45);
  EXPECT_EQ(DecodeAudio(out).Samples, DecodeAudio(source).Samples);
}

// 1 s at 44.1 kHz is not a whole number of frames: an encoder that takes a short last frame
// ends exactly, another one gets the last frame filled with silence.
struct TLastFrameCase {
  const char* Encoder;
  const char* Container;
  int64_t Decoded;
};

class AudioLastFrameTest : public OutputPathJobTest,
                           public ::testing::WithParamInterface<TLastFrameCase> {};

TEST_P(AudioLastFrameTest, EndsWithShortOrPaddedFrame) {
  const TLastFrameCase& c = GetParam();
  const std::string source = Dir.File("tone44.nut");
  WriteTonePackets(source, 44100, 2, 1.0, 1000, 440);
  const std::string out = Dir.File(std::string("out.") + c.Container);
  ASSERT_TRUE(Run({"-i", source, "-acodec", c.Encoder, "-ar", "44100", out})) << Job.ErrorText;
  const TDecodedAudio audio = DecodeAudio(out);
  EXPECT_EQ(audio.Frames(), c.Decoded);
}

INSTANTIATE_TEST_SUITE_P(Encoders, AudioLastFrameTest,
                         ::testing::Values(TLastFrameCase{"flac", "flac", 44100},
                                           TLastFrameCase{"mp2", "nut", 39 * 1152}),
                         [](const auto& info) { return std::string(info.param.Encoder); });

}  // namespace
