// The one writer behind every clip: encoders through send/receive, packets into the muxer with
// av_interleaved_write_frame, streams fed in time order.
//
// Picture (read back by tests/support/frame_pattern.cpp; keep both in step):
//   luma only (chroma planes 128, so the picture is gray in every format);
//   top band = the upper quarter of the picture, split into 2 rows x 8 columns of blocks; block
//   row r spans y in [r*H/8, (r+1)*H/8), column c spans x in [c*W/8, (c+1)*W/8) (integer division);
//   bit i of the frame number (0 = least significant, frames counted from 0) is the block at
//   row i/8, column i%8: luma 235 for 1, 16 for 0 — so numbers up to 65535;
//   below the band: background luma 96 with a vertical bar of luma 235, max(2, W/16) wide, whose
//   left edge is at (frame * max(1, W/40)) % W, so there is motion in every frame;
//   textured clips (benchmark only) replace the flat background by a moving wave pattern with
//   a little deterministic noise.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "clip.h"
#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace mkfixture {

namespace {

using ff::CodecPtr;
using ff::DictFree;
using ff::FramePtr;
using ff::OutputPtr;
using ff::PacketPtr;

// Luma levels of the pattern: set bits and the bar are White, clear bits Black, the rest
// Background.
constexpr uint8_t Black = 16;
constexpr uint8_t White = 235;
constexpr uint8_t Background = 96;

// Every failure throws; with a nonzero libav error code its text follows a colon, so the message
// names both the step and the library's reason.
[[noreturn]] void Fail(const std::string& what, int code = 0) {
  throw std::runtime_error(code ? what + ": " + ff::ErrorText(code) : what);
}


// One output stream and the position of its generator.
struct TStreamState {
  // Exactly one of Video and Audio is set; each points into the clip description, which must
  // outlive the writer.
  const TVideoSpec* Video = nullptr;
  const TAudioSpec* Audio = nullptr;
  AVStream* Stream = nullptr;
  CodecPtr Codec;
  FramePtr Frame;
  // Next and Total count frames for video and samples for audio; the stream is flushed once Next
  // reaches Total.
  int64_t Next = 0;  // frame index (video) or sample index (audio)
  int64_t Total = 0;
  // Audio only: samples per encoder frame, known only after the encoder is open.
  int FrameSamples = 0;
  // Set after the flushing call, which removes the stream from Earliest's choice.
  bool Done = false;

  // Puts every stream on one scale in seconds: frame 30 at 30000/1001 fps is 30 * 1001 / 30000 =
  // 1.001 s, sample 48000 at 48 kHz is 1 s.
  double NextSeconds() const {
    return Video ? Next * av_q2d(av_inv_q(Video->FrameRate))
                 : static_cast<double>(Next) / Audio->SampleRate;
  }
};

void PutSample(AVFrame* frame, AVSampleFormat format, int channels, int channel, int index,
               double value) {
  const bool planar = ff::av_sample_fmt_is_planar(format);
  uint8_t* base = planar ? frame->data[channel] : frame->data[0];
  // Planar formats keep each channel in its own plane indexed by sample; packed ones interleave,
  // so in stereo sample 3 of channel 1 sits at 3 * 2 + 1 = 7.
  const int at = planar ? index : index * channels + channel;
  // Switching on the packed equivalent lets one case serve both layouts of a format.
  switch (ff::av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
      base[at] = static_cast<uint8_t>(128 + std::lrint(value * 127));
      break;
    case AV_SAMPLE_FMT_S16:
      // With ToneAmplitude 0.5 a peak is lrint(16383.5), which rounds half to even and gives
      // 16384.
      reinterpret_cast<int16_t*>(base)[at] = static_cast<int16_t>(std::lrint(value * 32767));
      break;
    case AV_SAMPLE_FMT_S32:
      reinterpret_cast<int32_t*>(base)[at] = static_cast<int32_t>(std::lrint(value * 2147483647.0));
      break;
    case AV_SAMPLE_FMT_FLT:
      reinterpret_cast<float*>(base)[at] = static_cast<float>(value);
      break;
    case AV_SAMPLE_FMT_DBL:
      reinterpret_cast<double*>(base)[at] = value;
      break;
    default:
      Fail(std::string("unsupported sample format ") + ff::av_get_sample_fmt_name(format));
  }
}

// Each sample's time comes from the absolute index Next + i, so the sine continues without a seam
// across frames.
void FillTone(TStreamState& state) {
  AVFrame* frame = state.Frame.get();
  const TAudioSpec& spec = *state.Audio;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  for (int i = 0; i < frame->nb_samples; ++i) {
    const double t = static_cast<double>(state.Next + i) / spec.SampleRate;
    // With Clicks only the first 10 ms of every second carry tone, about 480 samples a second at
    // 48 kHz; the rest are zero.
    const bool silent = spec.Clicks && t - std::floor(t) >= 0.01;
    // Frequency[ch % 2] gives a mono stream the left frequency.
    for (int ch = 0; ch < spec.Channels; ++ch)
      PutSample(frame, format, spec.Channels, ch, i,
                silent ? 0.0 : ToneAmplitude * std::sin(2 * M_PI * spec.Frequency[ch % 2] * t));
  }
}

// Returns a fresh context and hands the found encoder back through codec; a missing encoder names
// itself in the error.
CodecPtr AllocateEncoder(const char* name, const AVCodec** codec) {
  *codec = ff::avcodec_find_encoder_by_name(name);
  if (!*codec) Fail(std::string("encoder ") + name + " is not available");
  CodecPtr context(ff::avcodec_alloc_context3(*codec));
  if (!context) Fail("out of memory");
  return context;
}

void SetUpVideo(TStreamState& state, const AVCodec* codec, AVCodecContext* ctx, bool bench) {
  const TVideoSpec& spec = *state.Video;
  ctx->width = spec.Width;
  ctx->height = spec.Height;
  ctx->time_base = av_inv_q(spec.FrameRate);
  ctx->framerate = spec.FrameRate;
  ctx->gop_size = spec.GopSize;
  ctx->max_b_frames = spec.MaxBFrames;
  ctx->bit_rate = spec.BitRate;
  ctx->sample_aspect_ratio = spec.SampleAspect;
  // Thread count 0 lets libavcodec choose for bench clips; every other clip encodes on one thread.
  ctx->thread_count = bench ? 0 : 1;
  // Pixel format: the spec's, else the encoder's first listed one, else yuv420p.
  ctx->pix_fmt = spec.PixelFormat != AV_PIX_FMT_NONE ? spec.PixelFormat
                 : codec->pix_fmts                   ? codec->pix_fmts[0]
                                                     : AV_PIX_FMT_YUV420P;
}

// Rejects a rate the encoder's zero-terminated list lacks; an encoder with no list accepts any
// rate here.
void SetUpAudio(TStreamState& state, const AVCodec* codec, AVCodecContext* ctx) {
  const TAudioSpec& spec = *state.Audio;
  if (codec->supported_samplerates) {
    bool found = false;
    for (const int* rate = codec->supported_samplerates; *rate; ++rate)
      found |= *rate == spec.SampleRate;
    if (!found)
      Fail(std::string(spec.Encoder) + " does not take " + std::to_string(spec.SampleRate) + " Hz");
  }
  ctx->sample_rate = spec.SampleRate;
  ctx->time_base = {1, spec.SampleRate};
  // The encoder's first listed sample format is used, so PutSample must handle it or the first
  // frame throws.
  ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  ff::av_channel_layout_default(&ctx->ch_layout, spec.Channels);
  ctx->bit_rate = spec.BitRate;
  ctx->thread_count = 1;
}

// avcodec_open2 removes the options it used from the dictionary, so any entry left afterwards is
// an unknown option and fails the clip.
void OpenEncoder(TStreamState& state, const TCodecOptions& options, const char* name) {
  AVDictionary* raw = nullptr;
  for (const auto& [key, value] : options) ff::av_dict_set(&raw, key, value, 0);
  int rc;
  {
    // Opening is serialised with every other user of CodecLock.
    std::lock_guard lock(CodecLock());
    rc = ff::avcodec_open2(state.Codec.get(), state.Codec->codec, &raw);
  }
  // Taking ownership of the leftovers before any check frees them even when Fail throws.
  std::unique_ptr<AVDictionary, DictFree> left(raw);
  if (rc < 0) Fail(std::string("cannot open encoder ") + name, rc);
  if (const AVDictionaryEntry* entry =
          ff::av_dict_get(left.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
    Fail(std::string(name) + " does not know option " + entry->key);
}

// Must follow OpenEncoder: an audio encoder's frame_size is set only when it opens.
void AllocateFrame(TStreamState& state) {
  AVCodecContext* ctx = state.Codec.get();
  state.Frame.reset(ff::av_frame_alloc());
  AVFrame* frame = state.Frame.get();
  if (!frame) Fail("out of memory");
  if (state.Video) {
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
  } else {
    const bool anySize = ctx->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
    // Fixed-size encoders get exactly their frame size; variable-size ones, or those reporting no
    // size, get 1024 samples.
    state.FrameSamples = ctx->frame_size > 0 && !anySize ? ctx->frame_size : 1024;
    frame->format = ctx->sample_fmt;
    frame->nb_samples = state.FrameSamples;
    frame->sample_rate = ctx->sample_rate;
    if (int rc = ff::av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout); rc < 0)
      Fail("channel layout", rc);
  }
  // The buffers are allocated once; NextFrame makes them writable again before each fill.
  if (int rc = ff::av_frame_get_buffer(frame, 0); rc < 0) Fail("frame buffer", rc);
}

void DrawLaterField(uint8_t* plane, int linesize, int width, int height, int frame);

// 3:2 pulldown of picture n (display order): its first field, in the pattern 3, 2, 3, 2.
int64_t PulldownStartField(int64_t n) {
  // Floor division, so negative picture numbers, such as decode times before the first picture,
  // land in the right pair: n = -1 gives pair -1 and start field -2.
  const int64_t pair = n >= 0 ? n / 2 : -((1 - n) / 2);
  // Each pair takes 5 fields, the even picture 3 and the odd one 2: pictures 0 to 4 start at
  // fields 0, 3, 5, 8 and 10.
  return pair * 5 + (n - pair * 2) * 3;
}

// Field times in 90 kHz units (a field lasts 1501.5 ticks at 60000/1001 fields per second).
int64_t FieldsTo90k(int64_t fields) {
  // A field lasts 3003/2 ticks; the product is halved with floor, so 3 fields give 4504 and -2
  // fields give -3003.
  const int64_t ticks = fields * 3003;
  return ticks >= 0 ? ticks / 2 : -((1 - ticks) / 2);
}

// Sets the 3:2 flags in every picture coding extension of an MPEG-2 packet fresh from the
// encoder (its data is ours alone; picture number `picture` in display order) and marks the
// sequence interlaced, so that progressive pictures with repeat_first_field last three fields.
void ApplyPulldownFlags(AVPacket* packet, int64_t picture) {
  static const uint8_t Flags[4] = {0x82, 0x00, 0x02, 0x80};  // top_field_first | repeat_first_field
  uint8_t* data = packet->data;
  // Stopping while i + 8 < size keeps every byte read, up to data[i + 7], inside the packet.
  for (int i = 0; i + 8 < packet->size; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || data[i + 3] != 0xB5) continue;
    // The extension id is the high nibble of the byte after the start code; only ids 1 and 8 are
    // changed.
    const int extension = data[i + 4] >> 4;
    if (extension == 1) data[i + 5] &= ~0x08;  // progressive_sequence := 0
    // picture & 3 picks an entry of a four-picture cycle; the two flag bits are cleared first, so
    // the encoder's values never mix with it.
    if (extension == 8) data[i + 7] = (data[i + 7] & ~0x82) | Flags[picture & 3];
  }
}

// Removes the times of every PES packet of a program stream that comes less than SparseTimeGap
// after the last packet of its stream that kept them (the sizes stay, so packs stay in step).
// MPEG-2 headers turn the time fields into stuffing; MPEG-1 headers move the stuffing in front
// of the buffer-size field.
void StripTimes(const std::string& path) {
  // The file is read whole, edited in place without changing any length, then written back.
  std::vector<uint8_t> data;
  {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Assembles the 33-bit time spread over five bytes, skipping the marker bits between its parts.
  const auto readTime = [&](size_t at) {
    return (static_cast<int64_t>(data[at] & 0x0E) << 29) | (data[at + 1] << 22) |
           ((data[at + 2] >> 1) << 15) | (data[at + 3] << 7) | (data[at + 4] >> 1);
  };
  // 0.47 s in 90 kHz ticks is 42300.
  const int64_t gap = std::llround(SparseTimeGap * 90000);
  int64_t kept[256];
  // Starting each stream at -gap means its first timed packet, at time 0, always keeps its time.
  std::fill(std::begin(kept), std::end(kept), -gap);
  size_t pos = 0;
  while (pos + 6 <= data.size()) {
    if (data[pos] != 0 || data[pos + 1] != 0 || data[pos + 2] != 1) {
      ++pos;  // zero padding of a sector (VCD)
      continue;
    }
    const int code = data[pos + 3];
    if (code == 0xBA) {
      // A pack header is skipped unedited: 14 bytes plus the stuffing count in the low three bits
      // of byte 13 when its marker bits read 01, otherwise 12 bytes.
      pos += (data[pos + 4] & 0xC0) == 0x40 ? 14 + (data[pos + 13] & 7) : 12;
      continue;
    }
    // The end code stops the walk; nothing after it is touched.
    if (code == 0xB9) break;
    const size_t length = (data[pos + 4] << 8) | data[pos + 5];
    const size_t header = pos + 6;
    const size_t end = header + length;
    if (end > data.size()) Fail("program stream packet past the end");
    // Only packets with codes 0xC0 to 0xEF are edited; others are stepped over by their length.
    if (code >= 0xC0 && code <= 0xEF) {
      if ((data[header] & 0xC0) == 0x80) {
        const int flags = data[header + 1] >> 6;
        // Only headers whose sole optional fields are the times are edited, so the time bytes
        // start at header + 3.
        if (flags >= 2 && (data[header + 1] & 0x3F) == 0) {
          const int64_t time = readTime(header + 3);
          if (time - kept[code] >= gap) {
            kept[code] = time;
          } else {
            // Five bytes for a single time, ten with a decode time, become 0xFF stuffing; the
            // header length byte is unchanged, so the stuffing stays inside the header.
            std::fill_n(data.begin() + header + 3, flags == 3 ? 10 : 5, 0xFF);
            // Clearing the two flag bits says no times follow.
            data[header + 1] &= 0x3F;
          }
        }
      } else {
        // MPEG-1 layout: leading 0xFF stuffing, an optional two-byte buffer-size field, then a
        // time field whose high nibble is 2 for one time or 3 for two.
        size_t p = header;
        while (p < end && data[p] == 0xFF) ++p;
        const bool bufferSize = (data[p] & 0xC0) == 0x40;
        const size_t at = bufferSize ? p + 2 : p;
        const int kind = data[at] >> 4;
        if (kind == 2 || kind == 3) {
          const int64_t time = readTime(at);
          if (time - kept[code] >= gap) {
            kept[code] = time;
          } else {
            // The buffer-size bytes are saved first, since the stuffing fill below covers their
            // old place.
            const uint8_t size1 = data[p], size2 = data[p + 1];
            // The last byte of the old time field becomes the 0x0F marker of a header without
            // times and the buffer size moves just before it: with kind 2 and the size at p, the
            // marker lands at p + 6 and the size at p + 4 and p + 5.
            size_t w = at + (kind == 3 ? 10 : 5) - 1;
            data[w] = 0x0F;
            if (bufferSize) {
              data[--w] = size2;
              data[--w] = size1;
            }
            std::fill(data.begin() + header, data.begin() + w, 0xFF);
          }
        }
      }
    }
    // Every packet is left by its own length, so the walk stays aligned whatever was edited.
    pos = end;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) Fail("cannot rewrite " + path);
}

class TClipWriter {
 public:
  TClipWriter(const TClipSpec& clip, const std::string& path) : Clip_(clip), Path_(path) {}

  // Builds the muxer, adds the video stream before the audio ones, writes the header, encodes the
  // earliest pending stream until every stream is flushed, then writes the trailer and
  // post-processes the closed file.
  void Run() {
    AVFormatContext* raw = nullptr;
    int rc = ff::avformat_alloc_output_context2(&raw, nullptr, Clip_.Format, nullptr);
    if (rc < 0 || !raw) Fail(std::string("no muxer ") + Clip_.Format, rc);
    Output_.reset(raw);
    Output_->flags |= AVFMT_FLAG_BITEXACT;
    for (const TVideoSpec& video : Clip_.Video) AddStream(&video, nullptr);
    for (const TAudioSpec& audio : Clip_.Audio) AddStream(nullptr, &audio);
    Packet_.reset(ff::av_packet_alloc());
    if (!Packet_) Fail("out of memory");

    // All streams must exist before the file is opened and the header is written.
    if ((rc = OpenLibraryOutput(Output_.get(), ToLibraryFileName(Path_), AVIO_FLAG_WRITE,
                                nullptr)) < 0)
      Fail("cannot create " + Path_, rc);
    if ((rc = ff::avformat_write_header(Output_.get(), nullptr)) < 0) Fail("write header", rc);
    // Always taking the earliest stream feeds the muxer in time order; on equal times the stream
    // added first wins.
    while (TStreamState* state = Earliest()) {
      // A stream past its last frame gets one null frame, draining the encoder's delayed packets,
      // and is then marked done.
      if (state->Next >= state->Total) {
        Encode(*state, nullptr);
        state->Done = true;
      } else {
        Encode(*state, NextFrame(*state));
      }
    }
    if ((rc = ff::av_write_trailer(Output_.get())) < 0) Fail("write trailer", rc);
    CloseLibraryOutput(Output_.get());
    // StripTimes edits the finished file, so it runs only after the trailer and the close.
    if (Clip_.Post == TPostProcess::SparseTimes) StripTimes(Path_);
  }

 private:
  void AddStream(const TVideoSpec* video, const TAudioSpec* audio) {
    // The reference is used only within this call; a later emplace_back may move the element.
    TStreamState& state = Streams_.emplace_back();
    state.Video = video;
    state.Audio = audio;
    const AVCodec* codec = nullptr;
    state.Codec = AllocateEncoder(video ? video->Encoder : audio->Encoder, &codec);
    AVCodecContext* ctx = state.Codec.get();
    if (video) {
      SetUpVideo(state, codec, ctx, Clip_.Bench);
      // Pulldown gives the encoder the 30000/1001 sequence rate while frames still count by
      // picture, so pts in this base is the display picture number Encode relies on.
      if (Clip_.Post == TPostProcess::Pulldown) {
        ctx->time_base = {1001, 30000};  // the sequence header's rate
        ctx->framerate = {30000, 1001};
      }
    } else
      SetUpAudio(state, codec, ctx);
    ctx->flags |= AV_CODEC_FLAG_BITEXACT;
    // The global-header flag must be set before opening so the headers go into extradata, which
    // avcodec_parameters_from_context copies below.
    if (Output_->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    OpenEncoder(state, video ? video->Options : TCodecOptions{}, codec->name);
    AllocateFrame(state);

    // An audio stream may set its own, shorter length; otherwise the clip's applies.
    const double seconds = audio && audio->Seconds > 0 ? audio->Seconds : Clip_.Seconds;
    if (video) {
      // 3 s at 25 fps is 75 frames; 2 s at 30000/1001 rounds 59.94 to 60.
      state.Total = std::llround(seconds * av_q2d(video->FrameRate));
    } else {
      state.Total = std::llround(seconds * audio->SampleRate);
      const bool exact =
          codec->capabilities & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
      // Encoders taking neither a short last frame nor variable sizes get Total rounded up to
      // whole frames: with 1152-sample frames, 88200 samples become 77 frames, 88704 samples.
      if (!exact)
        state.Total =
            (state.Total + state.FrameSamples - 1) / state.FrameSamples * state.FrameSamples;
    }

    state.Stream = ff::avformat_new_stream(Output_.get(), nullptr);
    if (!state.Stream) Fail("out of memory");
    if (int rc = ff::avcodec_parameters_from_context(state.Stream->codecpar, ctx); rc < 0)
      Fail("stream parameters", rc);
    // The muxer may replace this base in avformat_write_header, which is why Encode rescales to
    // the stream's base at write time.
    state.Stream->time_base = ctx->time_base;
    if (video && Clip_.Post == TPostProcess::Pulldown) state.Stream->time_base = {1, 90000};
    // Unflagged clips still state progressive field order; only Flagged ones are marked top field
    // first.
    if (video && video->Fields != TVideoSpec::Progressive)
      state.Stream->codecpar->field_order =
          video->Fields == TVideoSpec::Flagged ? AV_FIELD_TT : AV_FIELD_PROGRESSIVE;
    if (video) {
      state.Stream->avg_frame_rate = video->FrameRate;
      state.Stream->sample_aspect_ratio = video->SampleAspect;
    }
  }

  // Returns the unfinished stream with the smallest next time, or null once all are done, which
  // ends Run's loop.
  TStreamState* Earliest() {
    TStreamState* best = nullptr;
    for (TStreamState& state : Streams_)
      if (!state.Done && (!best || state.NextSeconds() < best->NextSeconds())) best = &state;
    return best;
  }

  AVFrame* NextFrame(TStreamState& state) {
    AVFrame* frame = state.Frame.get();
    // The encoder may still hold a reference to the previous frame's buffers, so a writable copy
    // is made before drawing.
    if (int rc = ff::av_frame_make_writable(frame); rc < 0) Fail("frame buffer", rc);
    frame->pts = state.Next;
    if (state.Video) {
      DrawPattern(frame->data, frame->linesize, static_cast<AVPixelFormat>(frame->format),
                  frame->width, frame->height, static_cast<int>(state.Next), state.Video->Textured);
      // Interlaced clips then redraw the odd rows below the band with the later bar.
      if (state.Video->Fields != TVideoSpec::Progressive)
        DrawLaterField(frame->data[0], frame->linesize[0], frame->width, frame->height,
                       static_cast<int>(state.Next));
      // Only Flagged frames are marked interlaced; Unflagged ones carry the same two-field picture
      // as progressive.
      frame->interlaced_frame = frame->top_field_first = state.Video->Fields == TVideoSpec::Flagged;
      // A frame falls on a whole second when Next * den is a multiple of num: at 25 fps frames 0,
      // 25, 50 and so on.
      if (state.Video->Flashes &&
          state.Next * state.Video->FrameRate.den % state.Video->FrameRate.num == 0)
        for (int y = frame->height / 4; y < frame->height; ++y)
          std::fill_n(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                      frame->width, White);
      state.Next += 1;
    } else {
      // The last audio frame is shorter when Total is not a whole number of frames.
      frame->nb_samples =
          static_cast<int>(std::min<int64_t>(state.FrameSamples, state.Total - state.Next));
      FillTone(state);
      state.Next += frame->nb_samples;
    }
    return frame;
  }

  void Encode(TStreamState& state, AVFrame* frame) {
    AVCodecContext* ctx = state.Codec.get();
    int rc = ff::avcodec_send_frame(ctx, frame);
    if (rc < 0) Fail(std::string("encode with ") + ctx->codec->name, rc);
    AVPacket* packet = Packet_.get();
    while ((rc = ff::avcodec_receive_packet(ctx, packet)) >= 0) {
      packet->stream_index = state.Stream->index;
      if (state.Video && Clip_.Post == TPostProcess::Pulldown) {
        // The pts here is still the display picture number, so it picks the flags and the start
        // field; pts, duration and dts are rewritten in 90 kHz units instead of rescaled.
        ApplyPulldownFlags(packet, packet->pts);
        const int64_t field = PulldownStartField(packet->pts);
        // Picture 0 starts at field 0 and picture 1 at field 3, so pts 0 and duration 4504.
        packet->duration = FieldsTo90k(PulldownStartField(packet->pts + 1)) - FieldsTo90k(field);
        packet->pts = FieldsTo90k(field);
        packet->dts = FieldsTo90k(PulldownStartField(packet->dts));
        if ((rc = ff::av_interleaved_write_frame(Output_.get(), packet)) < 0)
          Fail("write packet", rc);
        continue;
      }
      // The cut is half the clip in milliseconds, 2000 for a 4 s clip; packets decoding at or
      // after it are shifted, judged before rescaling.
      const bool shift = Clip_.JumpSeconds > 0 && packet->dts != AV_NOPTS_VALUE &&
                         ff::av_compare_ts(packet->dts, ctx->time_base,
                                           std::llround(Clip_.Seconds * 500), {1, 1000}) >= 0;
      ff::av_packet_rescale_ts(packet, ctx->time_base, state.Stream->time_base);
      if (shift) {
        // The jump is converted from milliseconds to the stream's base: 30 s becomes 2700000 in a
        // 90 kHz base.
        const int64_t offset = ff::av_rescale_q(std::llround(Clip_.JumpSeconds * 1000), {1, 1000},
                                                state.Stream->time_base);
        packet->dts += offset;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
      }
      // av_interleaved_write_frame takes over the packet's data and resets it, so the same packet
      // is reused for the next receive.
      if ((rc = ff::av_interleaved_write_frame(Output_.get(), packet)) < 0)
        Fail("write packet", rc);
    }
    // EAGAIN means the encoder wants more input and EOF that draining is complete; any other code
    // is an error.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
      Fail(std::string("encode with ") + ctx->codec->name, rc);
  }

  const TClipSpec& Clip_;
  std::string Path_;
  OutputPtr Output_;
  PacketPtr Packet_;
  std::vector<TStreamState> Streams_;
};

// Smooth waves drifting in both directions plus a little noise: costly enough to code.
void FillTexture(uint8_t* plane, int linesize, int y0, int width, int height, int frame) {
  // Column and row waves are computed once per frame and multiplied per pixel.
  std::vector<double> columns(width), rows(height);
  for (int x = 0; x < width; ++x) columns[x] = std::sin(x / 23.0 + frame / 5.0);
  for (int y = 0; y < height; ++y) rows[y] = std::cos(y / 17.0 - frame / 7.0);
  // The seed depends only on the frame number, so a frame's noise is the same on every run.
  uint32_t seed = 2463534242u + static_cast<uint32_t>(frame);
  for (int y = y0; y < height; ++y) {
    uint8_t* line = plane + static_cast<ptrdiff_t>(y) * linesize;
    for (int x = 0; x < width; ++x) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      // Values stay within 120 - 70 = 50 and 120 + 70 + 7 = 197, inside a byte.
      line[x] = static_cast<uint8_t>(120 + std::lrint(70 * columns[x] * rows[y]) + (seed & 7));
    }
  }
}

// Fills the half-open rectangle [x0, x1) x [y0, y1); nothing when x1 <= x0 or y1 <= y0.
void FillRect(uint8_t* plane, int linesize, int x0, int y0, int x1, int y1, uint8_t value) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) plane[static_cast<ptrdiff_t>(y) * linesize + x] = value;
}

// The bottom field (odd rows below the band) as taken a moment later: its bar a quarter of the
// width further on.
void DrawLaterField(uint8_t* plane, int linesize, int width, int height, int frame) {
  // Same bar width and step as DrawPattern, shifted by width / 4: at width 320 the bar is 20 wide
  // and 80 pixels further on, wrapping at the edge.
  const int barWidth = std::max(2, width / 16);
  const int barX = (frame * std::max(1, width / 40) + width / 4) % width;
  // (height / 4) | 1 is the first odd row at or below the band's top, 61 for height 240; the even
  // rows keep the earlier field.
  for (int y = (height / 4) | 1; y < height; y += 2) {
    FillRect(plane, linesize, 0, y, width, y + 1, Background);
    FillRect(plane, linesize, barX, y, std::min(width, barX + barWidth), y + 1, White);
  }
}

}  // namespace

void DrawPattern(uint8_t* const planes[], const int linesizes[], AVPixelFormat format, int width,
                 int height, int frame, bool textured) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  // One or two components count as gray, so only the luma plane is drawn.
  const bool gray = desc && desc->nb_components <= 2;
  // Only 8-bit planar or gray formats pass; RGB, paletted, bitstream and packed YUV formats throw.
  if (!desc ||
      (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM)) ||
      (!gray && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) || desc->comp[0].depth != 8)
    Fail(std::string("cannot draw into pixel format ") + (desc ? desc->name : "?"));

  uint8_t* luma = planes[0];
  FillRect(luma, linesizes[0], 0, 0, width, height, Background);
  // The texture replaces the background below the band only; band and bar are drawn over it.
  if (textured) FillTexture(luma, linesizes[0], height / 4, width, height, frame);
  for (int bit = 0; bit < 16; ++bit) {
    const int row = bit / 8, column = bit % 8;
    // Block edges use integer division: at 320x240 blocks are 40 wide and 30 tall, and frame 5
    // lights the blocks of bits 0 and 2.
    FillRect(luma, linesizes[0], column * width / 8, row * height / 8, (column + 1) * width / 8,
             (row + 1) * height / 8, (frame >> bit) & 1 ? White : Black);
  }
  const int barWidth = std::max(2, width / 16);
  // At width 320 the bar moves 8 pixels a frame, so frame 50 puts its left edge at 400 % 320 = 80;
  // the bar is clipped at the right edge, not wrapped.
  const int barX = frame * std::max(1, width / 40) % width;
  FillRect(luma, linesizes[0], barX, height / 4, std::min(width, barX + barWidth), height, White);

  if (gray) return;
  // Negating around the shift rounds the chroma size up: 321x241 in yuv420p gives 161x121.
  const int chromaWidth = -((-width) >> desc->log2_chroma_w);
  const int chromaHeight = -((-height) >> desc->log2_chroma_h);
  for (int plane = 1; plane < 3; ++plane)
    FillRect(planes[plane], linesizes[plane], 0, 0, chromaWidth, chromaHeight, 128);
}

void WriteClip(const TClipSpec& clip, const std::string& path) { TClipWriter(clip, path).Run(); }

}  // namespace mkfixture
