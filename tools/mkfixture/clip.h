#pragma once
// Descriptions of the test clips and the one writer that turns a description into a file.
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace mkfixture {

using TCodecOptions = std::vector<std::pair<const char*, const char*>>;

struct TVideoSpec {
  const char* Encoder;
  int Width;
  int Height;
  AVRational FrameRate;
  long BitRate;  // 0: the encoder's own rate control (e.g. x264 CRF)
  int GopSize;
  int MaxBFrames;
  AVRational SampleAspect;    // {0, 1}: unset
  AVPixelFormat PixelFormat;  // AV_PIX_FMT_NONE: the encoder's first format
  TCodecOptions Options;
  bool Textured = false;  // busy moving background, so encoders and decoders do real work
  // Interlaced content: the bottom field is taken later than the top one (the bar has moved on by
  // a quarter of the width). Unflagged codes it as progressive pictures, Flagged as interlaced
  // pictures, top field first.
  enum TFields { Progressive, Unflagged, Flagged } Fields = Progressive;
  bool Flashes = false;  // the picture below the band is white at every whole second
};

struct TAudioSpec {
  const char* Encoder;
  int SampleRate;
  int Channels;
  double Seconds;       // 0: the clip's length
  double Frequency[2];  // Hz, left and right (mono uses the first)
  long BitRate;         // 0: the encoder's default
  bool Clicks = false;  // silent but for 10 ms of tone at every whole second
};

// Rewrites that make a clip look like the output of other programs' muxers.
enum class TPostProcess {
  None,
  // Program stream: PES packets keep their times only when at least SparseTimeGap seconds
  // after the last packet of the stream that kept them (as disc muxers write them).
  SparseTimes,
  // MPEG-2 3:2 pulldown: pictures of a 24000/1001 fps clip in an interlaced 30000/1001 fps
  // sequence, displayed for 3, 2, 3, 2 fields (repeat_first_field), times to match.
  Pulldown,
};
inline constexpr double SparseTimeGap = 0.47;

struct TClipSpec {
  const char* Name;
  const char* Format;  // muxer name
  double Seconds;
  std::vector<TVideoSpec> Video;  // zero or one
  std::vector<TAudioSpec> Audio;
  double JumpSeconds = 0;  // timestamps of the second half shifted forward by this much
  bool Bench = false;      // written only with --bench
  TPostProcess Post = TPostProcess::None;
};

// Tone amplitude of every clip, as a fraction of full scale.
inline constexpr double ToneAmplitude = 0.5;

const std::vector<TClipSpec>& ClipTable();

// Writes one clip to path (the muxer comes from the description, not the file name).
// Throws std::runtime_error with a message naming the failed step.
void WriteClip(const TClipSpec& clip, const std::string& path);

// Draws frame number `frame` into a planar YUV or gray picture (see clip_writer.cpp).
void DrawPattern(uint8_t* const planes[], const int linesizes[], AVPixelFormat format, int width,
                 int height, int frame, bool textured);

}  // namespace mkfixture
