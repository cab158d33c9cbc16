#pragma once
// Reading back what a job wrote, and writing the few special clips the output-path tests need
// (libraries loaded). Every function throws std::runtime_error naming the file on failure.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct TStreamSummary {
  int Type = -1;  // AVMediaType
  int CodecId = 0;
  int Width = 0, Height = 0;
  int SampleRate = 0, Channels = 0;
  std::vector<int64_t> Pts;        // per packet, in read order, stream time base
  std::vector<int64_t> Durations;  // per packet, stream time base
  std::vector<int64_t> Dts;        // per packet, stream time base
  int TimeBaseNum = 0, TimeBaseDen = 1;
  int FrameRateNum = 0, FrameRateDen = 1;  // average rate the container states
  bool Cover = false;                      // a picture attached to the file (cover art)
  int Packets() const { return static_cast<int>(Pts.size()); }
};

// Every stream of a file with its packets.
std::vector<TStreamSummary> SummarizeFile(const std::string& file);

// The first audio stream decoded to interleaved signed 16-bit samples at its own rate and
// channel count.
struct TDecodedAudio {
  int SampleRate = 0;
  int Channels = 0;
  std::vector<int16_t> Samples;  // interleaved
  int64_t Frames() const { return Channels ? static_cast<int64_t>(Samples.size()) / Channels : 0; }
};
TDecodedAudio DecodeAudio(const std::string& file);

// A NUT file (sample-exact times) of signed 16-bit PCM in packets of samplesPerPacket samples: a
// sine of frequency Hz at half of full scale on every channel. The packets from jumpAt (a sample
// index) on carry times jumpSamples later than their place in the tone.
void WriteTonePackets(const std::string& file, int sampleRate, int channels, double seconds,
                      int samplesPerPacket, double frequency, int64_t jumpAt = 0,
                      int64_t jumpSamples = 0);

// The tags a reader sees on a file: its own and, where a container keeps them with the sound
// (Ogg), those of its first stream; keys in lower case.
std::map<std::string, std::string> FileTags(const std::string& file);

// The streams of source remuxed into file (container format) with the first picture of picture
// added after them as cover art (an attached picture, as taggers store album art), and the file
// tagged with tags.
void AddCoverPicture(const std::string& source, const std::string& picture, const std::string& file,
                     const char* format,
                     const std::vector<std::pair<std::string, std::string>>& tags = {});

// The streams of source remuxed into a Matroska file whose picture times jump jumpSeconds ahead
// from jumpAt (seconds) on, while its header states statedSeconds as its length.
void WriteJumpingClip(const std::string& source, const std::string& file, double jumpAt,
                      double jumpSeconds, double statedSeconds);

// A NUT file of lossless gray PNG pictures at 25 fps showing the frame-number pattern: the
// first `frames` at width1 x height1, the next `frames` at width2 x height2 (one stream).
void WriteSizeChangeClip(const std::string& file, int width1, int height1, int width2, int height2,
                         int frames);

// The first video stream decoded: each picture's planes packed row after row (no padding).
std::vector<std::vector<uint8_t>> DecodePictures(const std::string& file);

// Per picture of the first video stream: how combed it is (the mean distance of each luma row
// below the top quarter from the mean of its two neighbours; 0 for a picture without horizontal
// detail there) and whether the decoder flagged it interlaced.
struct TPictureFields {
  double Combing = 0;
  bool Interlaced = false;
};
std::vector<TPictureFields> MeasureFields(const std::string& file);
