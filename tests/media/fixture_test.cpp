// The clips of tools/mkfixture are what the other tests take them for.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include "frame_pattern.h"
#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"
#include "test_support.h"

namespace {

// CloseLibraryInput takes a pointer to the pointer, so this deleter lets unique_ptr call it.
struct InputClose {
  void operator()(AVFormatContext* context) const { CloseLibraryInput(&context); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;

// On failure it records a non-fatal failure and returns null, so callers follow up with
// ASSERT_TRUE.
InputPtr OpenClip(const std::string& name) {
  AVFormatContext* raw = nullptr;
  const int rc = OpenLibraryInput(&raw, ToLibraryFileName(MediaFile(name)), nullptr, nullptr);
  EXPECT_GE(rc, 0) << name << ": " << ff::ErrorText(rc);
  // raw is adopted only on success, so a failed open is never passed to the deleter.
  InputPtr input(rc >= 0 ? raw : nullptr);
  if (input) {
    // CodecLock is held for the whole of avformat_find_stream_info, which opens decoders to probe
    // the streams.
    std::lock_guard lock(CodecLock());
    EXPECT_GE(ff::avformat_find_stream_info(input.get(), nullptr), 0) << name;
  }
  return input;
}

struct PacketInfo {
  // NAN when the packet carries no decoding time.
  double Dts;  // seconds
  bool Key;
  std::vector<uint8_t> Data;
};

// Every packet of the clip, per stream, in file order.
std::vector<std::vector<PacketInfo>> ReadPackets(const std::string& name, bool keepData = false) {
  InputPtr input = OpenClip(name);
  // Sized by nb_streams and indexed by stream_index; when the open fails the result is empty, so
  // callers' size checks fail.
  std::vector<std::vector<PacketInfo>> streams(input ? input->nb_streams : 0);
  if (!input) return streams;
  AVPacket* packet = ff::av_packet_alloc();
  while (ff::av_read_frame(input.get(), packet) >= 0) {
    const AVRational base = input->streams[packet->stream_index]->time_base;
    // The DTS is scaled by the stream time base, e.g. dts 3600 with base 1/90000 gives 0.04 s.
    PacketInfo info{packet->dts == AV_NOPTS_VALUE ? NAN : packet->dts * av_q2d(base),
                    (packet->flags & AV_PKT_FLAG_KEY) != 0,
                    {}};
    // Bytes are copied only on request, because the packet is unreferenced right after.
    if (keepData) info.Data.assign(packet->data, packet->data + packet->size);
    streams[packet->stream_index].push_back(std::move(info));
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  return streams;
}

struct ClipCase {
  const char* Name;
  // Matched as a substring, because a demuxer's name can be a comma-separated list.
  const char* Demuxer;  // contained in the demuxer's name list
  AVCodecID Video;
  std::vector<AVCodecID> Audio;
  // Checked within ±0.15 s of the container duration.
  double Seconds;
  int Width, Height;
  AVRational FrameRate;
};

const ClipCase Clips[] = {
    {"mpeg4_mp3.avi", "avi", AV_CODEC_ID_MPEG4, {AV_CODEC_ID_MP3}, 3, 320, 240, {25, 1}},
    {"h264_aac.mp4", "mp4", AV_CODEC_ID_H264, {AV_CODEC_ID_AAC}, 3, 320, 240, {25, 1}},
    {"pal_mpeg2.mpg", "mpeg", AV_CODEC_ID_MPEG2VIDEO, {AV_CODEC_ID_MP2}, 2, 720, 576, {25, 1}},
    {"ntsc_mpeg2.mpg",
     "mpeg",
     AV_CODEC_ID_MPEG2VIDEO,
     {AV_CODEC_ID_MP2},
     2,
     720,
     480,
     {30000, 1001}},
    {"ts_jump.ts", "mpegts", AV_CODEC_ID_MPEG2VIDEO, {AV_CODEC_ID_MP2}, 34, 320, 240, {25, 1}},
    {"tone48k.wav", "wav", AV_CODEC_ID_NONE, {AV_CODEC_ID_PCM_S16LE}, 3, 0, 0, {}},
    {"tone44k.mp3", "mp3", AV_CODEC_ID_NONE, {AV_CODEC_ID_MP3}, 3, 0, 0, {}},
    {"video_only.mkv", "matroska", AV_CODEC_ID_MPEG4, {}, 3, 320, 240, {25, 1}},
    {"two_audio.mkv",
     "matroska",
     AV_CODEC_ID_MPEG4,
     {AV_CODEC_ID_MP2, AV_CODEC_ID_AAC},
     3,
     320,
     240,
     {25, 1}},
    {"long60.mp4", "mp4", AV_CODEC_ID_MPEG4, {AV_CODEC_ID_AAC}, 60, 64, 48, {5, 1}},
    {"long90.mp4", "mp4", AV_CODEC_ID_MPEG4, {AV_CODEC_ID_AAC}, 90, 64, 48, {5, 1}},
    {"odd321x241.mkv", "matroska", AV_CODEC_ID_FFV1, {}, 2, 321, 241, {25, 1}},
    {"sar16x15.mp4", "mp4", AV_CODEC_ID_MPEG4, {AV_CODEC_ID_AAC}, 1, 720, 576, {25, 1}},
    {"vcd.dat", "mpeg", AV_CODEC_ID_MPEG1VIDEO, {AV_CODEC_ID_MP2}, 2, 352, 288, {25, 1}},
};

}  // namespace

TEST(FixtureClips, ContainersStreamsAndDurations) {
  LoadConversionLibraries();
  for (const ClipCase& clip : Clips) {
    SCOPED_TRACE(clip.Name);
    InputPtr input = OpenClip(clip.Name);
    ASSERT_TRUE(input);
    EXPECT_NE(std::string(input->iformat->name).find(clip.Demuxer), std::string::npos)
        << input->iformat->name;
    // duration is in AV_TIME_BASE units, so it is divided to get seconds.
    EXPECT_NEAR(input->duration / double(AV_TIME_BASE), clip.Seconds, 0.15);
    std::vector<AVCodecID> audio;
    int videoStreams = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
      AVStream* stream = input->streams[i];
      const AVCodecParameters* par = stream->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) audio.push_back(par->codec_id);
      if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      ++videoStreams;
      EXPECT_EQ(par->codec_id, clip.Video);
      EXPECT_EQ(par->width, clip.Width);
      EXPECT_EQ(par->height, clip.Height);
      // The frame rate must match exactly, e.g. 30000/1001 for NTSC rather than 29.97.
      EXPECT_EQ(av_cmp_q(ff::av_guess_frame_rate(input.get(), stream, nullptr), clip.FrameRate), 0);
    }
    // Audio-only clips use AV_CODEC_ID_NONE and must have no video stream; every other clip has
    // exactly one.
    EXPECT_EQ(videoStreams, clip.Video == AV_CODEC_ID_NONE ? 0 : 1);
    // Audio codecs are compared in stream order, so two_audio.mkv must list MP2 before AAC.
    EXPECT_EQ(audio, clip.Audio);
  }
}

TEST(FixtureClips, SampleAspectIs16To15) {
  LoadConversionLibraries();
  InputPtr input = OpenClip("sar16x15.mp4");
  ASSERT_TRUE(input);
  const int index = ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(index, 0);
  const AVStream* stream = input->streams[index];
  EXPECT_EQ(av_cmp_q(stream->sample_aspect_ratio, {16, 15}), 0);
  EXPECT_EQ(av_cmp_q(stream->codecpar->sample_aspect_ratio, {16, 15}), 0);
}

// Exactly one forward jump of about 30 s in every stream, none backwards.
TEST(FixtureClips, TransportStreamJumpsForward30Seconds) {
  LoadConversionLibraries();
  const auto streams = ReadPackets("ts_jump.ts");
  ASSERT_EQ(streams.size(), 2u);
  for (const auto& packets : streams) {
    int jumps = 0;
    // Compares neighbouring packets within each stream. Any step over 1 s counts as a jump and
    // must be near 30 s; every step must be non-negative.
    for (size_t i = 1; i < packets.size(); ++i) {
      const double step = packets[i].Dts - packets[i - 1].Dts;
      EXPECT_GE(step, 0);
      if (step > 1) {
        ++jumps;
        EXPECT_NEAR(step, 30, 0.2);
      }
    }
    EXPECT_EQ(jumps, 1);
  }
}

TEST(FixtureClips, H264HasAKeyFrameEvery12Frames) {
  LoadConversionLibraries();
  const auto streams = ReadPackets("h264_aac.mp4");
  ASSERT_EQ(streams.size(), 2u);
  const auto& video = streams[0];
  ASSERT_EQ(video.size(), 75u);
  // Key frames must fall exactly at 0, 12, 24 … 72, which is 7 of the 75.
  for (size_t i = 0; i < video.size(); ++i) EXPECT_EQ(video[i].Key, i % 12 == 0) << i;
}

TEST(FixtureClips, SecondAudioStreamHasFewerFrames) {
  LoadConversionLibraries();
  const auto streams = ReadPackets("two_audio.mkv");
  ASSERT_EQ(streams.size(), 3u);
  EXPECT_EQ(streams[1].size(), 125u);             // 3 s of MP2 at 48 kHz, 1152 samples a frame
  EXPECT_NEAR(double(streams[2].size()), 65, 2);  // 1.5 s of AAC at 44.1 kHz, 1024 a frame
}

TEST(FixtureClips, FrameNumbersReadBack) {
  LoadConversionLibraries();
  const struct {
    const char* Name;
    int Frames;
  } cases[] = {{"mpeg4_mp3.avi", 75},  {"h264_aac.mp4", 75},   {"pal_mpeg2.mpg", 50},
               {"ntsc_mpeg2.mpg", 60}, {"ts_jump.ts", 100},    {"video_only.mkv", 75},
               {"long90.mp4", 450},    {"odd321x241.mkv", 50}, {"sar16x15.mp4", 25},
               {"vcd.dat", 50}};
  for (const auto& clip : cases) {
    SCOPED_TRACE(clip.Name);
    // Each decoded frame's number must equal its position, so none may be dropped, duplicated or
    // reordered.
    const std::vector<int> numbers = ReadFrameNumbers(MediaFile(clip.Name), 1000);
    ASSERT_EQ(numbers.size(), size_t(clip.Frames));
    for (int i = 0; i < clip.Frames; ++i) ASSERT_EQ(numbers[i], i);
  }
}

// Left 440 Hz, right 880 Hz, both at half of full scale.
TEST(FixtureClips, WaveToneLevelsAndFrequencies) {
  LoadConversionLibraries();
  const auto streams = ReadPackets("tone48k.wav", true);
  ASSERT_EQ(streams.size(), 1u);
  std::vector<int16_t> samples;
  for (const PacketInfo& packet : streams[0]) {
    // Samples are 16-bit and interleaved left/right, so the sample count is the byte count divided
    // by 2.
    const auto* data = reinterpret_cast<const int16_t*>(packet.Data.data());
    samples.insert(samples.end(), data, data + packet.Data.size() / 2);
  }
  // 2 channels × 3 s × 48000 Hz.
  ASSERT_EQ(samples.size(), 2u * 3 * 48000);
  const double frequency[2] = {440, 880};
  for (int channel = 0; channel < 2; ++channel) {
    int peak = 0, crossings = 0;
    // Stepping by 2 stays in one channel; a crossing compares each sample with the one two places
    // back, which is the same channel's previous sample.
    for (size_t i = channel; i < samples.size(); i += 2) {
      peak = std::max(peak, std::abs(int(samples[i])));
      if (i >= 2 && (samples[i - 2] < 0) != (samples[i] < 0)) ++crossings;
    }
    // Half of full scale is 16384.
    EXPECT_NEAR(peak, 16384, 20) << channel;
    // A sine crosses zero twice a cycle: 440 Hz × 3 s × 2 = 2640 crossings.
    EXPECT_NEAR(crossings, 2 * frequency[channel] * 3, 2) << channel;
  }
}
