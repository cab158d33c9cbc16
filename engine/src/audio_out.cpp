// The audio output path: drift handling against the input clock, resampling and sample-format
// conversion into the encoder's format, and the FIFO that cuts encoder frames.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "media/ff.h"
#include "media/log_router.h"

namespace {

// Grows the stream's conversion buffer to hold at least samples (never shrinks).
void GrowConversionBuffer(TEncodeState& s, int samples) {
  if (samples <= s.ConvBufSamples) return;
  s.ConvBuf.reset();
  s.ConvBufSamples = 0;
  const int channels = s.Enc->ch_layout.nb_channels;
  s.ConvBuf.reset(
      static_cast<uint8_t**>(ff::av_mallocz(sizeof(uint8_t*) * static_cast<size_t>(channels))));
  if (!s.ConvBuf ||
      ff::av_samples_alloc(s.ConvBuf.get(), nullptr, channels, samples, s.Enc->sample_fmt, 0) < 0)
    throw FFmpegException("Out of memory in do_audio_out");
  s.ConvBufSamples = samples;
}

// Silence is written into the FIFO in pieces of at most this many samples, each piece encoded
// before the next, so a long gap costs no more memory than a short one.
constexpr int SilenceChunk = 65536;

// The work and output buffer sizes the classic audio path needed for neededBytes of decoded audio
// (64-bit arithmetic); either one beyond what an int can address refuses the packet.
void CheckBufferSizes(double neededBytes, const AVFrame* frame, const AVCodecContext* enc) {
  const int64_t inSize = ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) *
                         static_cast<int64_t>(frame->ch_layout.nb_channels);
  const int64_t outSize = ff::av_get_bytes_per_sample(enc->sample_fmt);
  const int64_t outChannels = enc->ch_layout.nb_channels;
  if (inSize <= 0 || outSize <= 0 || frame->sample_rate <= 0) return;
  // Far beyond any limit (and beyond what 64-bit arithmetic below could hold).
  if (!(neededBytes < 1e15)) throw FFmpegException("Buffer sizes too large in do_audio_out");
  const int64_t needed = static_cast<int64_t>(neededBytes);
  int64_t samples = (needed + inSize - 1) / inSize;
  samples = (samples * enc->sample_rate + frame->sample_rate) / frame->sample_rate;
  samples = std::max<int64_t>(samples * 2 + 10000, enc->frame_size);
  const int64_t workSize = samples * outSize * outChannels;
  // Encoders take samples in a format of their own, so no coded sample is wider than that format.
  const int64_t outBufferSize =
      std::max<int64_t>(workSize, enc->frame_size * outSize * outChannels) + 16384;
  if (workSize > INT_MAX || outBufferSize > INT_MAX)
    throw FFmpegException("Buffer sizes too large in do_audio_out");
}

}  // namespace

// Sends frame_size samples (or what is left at the end) from the FIFO to the encoder.
static void EncodeFromFifo(TCustomFFmpeg& job, TEncodeState& s, int samples,
                           void (TCustomFFmpeg::*encode)(TOutputStream&, AVFrame*),
                           TOutputStream& ost, bool padToFrame) {
  AVCodecContext* enc = s.Enc;
  AVFrame* frame = s.Frame.get();
  const int wanted = padToFrame && enc->frame_size > 0 ? enc->frame_size : samples;
  if (frame->nb_samples != wanted || !frame->data[0]) {
    ff::av_frame_unref(frame);
    frame->format = enc->sample_fmt;
    frame->nb_samples = wanted;
    frame->sample_rate = enc->sample_rate;
    if (ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
        ff::av_frame_get_buffer(frame, 0) < 0)
      throw FFmpegException("Out of memory in do_audio_out");
  }
  if (ff::av_frame_make_writable(frame) < 0) throw FFmpegException("Out of memory in do_audio_out");
  const int read =
      ff::av_audio_fifo_read(s.Fifo.get(), reinterpret_cast<void**>(frame->extended_data), samples);
  if (read < wanted)
    ff::av_samples_set_silence(frame->extended_data, read, wanted - read,
                               enc->ch_layout.nb_channels, enc->sample_fmt);
  int64_t pts = s.SyncOpts;
  if (s.AudioPtsEnd != AV_NOPTS_VALUE && pts < s.AudioPtsEnd) pts = s.AudioPtsEnd;
  frame->pts = pts;
  s.AudioPtsEnd = pts + wanted;
  s.SyncOpts += wanted;
  (job.*encode)(ost, frame);
  ++s.FrameNumber;
}

namespace {

// AVI and Flash files with pictures place sound by the samples before it, whatever its times; a
// file of sound only is played from its first sample on (MP3 and WAVE keep no times at all).
bool LaysSoundByAmount(const AVFormatContext* ctx) {
  bool pictures = false;
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    pictures |= ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  const std::string name = ctx->oformat->name;
  return !pictures || name == "avi" || name == "swf";
}

}  // namespace

void TCustomFFmpeg::DoAudioOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
  TEncodeState& s = *ost.S;
  AVCodecContext* enc = s.Enc;
  const int inChannels = frame->ch_layout.nb_channels;
  const int outChannels = enc->ch_layout.nb_channels;
  const uint64_t inLayout =
      frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;

  // A resampler whenever rate, layout or format differ (or the drift compensation needs one);
  // remade when the input's parameters change.
  const bool needSwr = s.AudioResample || frame->sample_rate != enc->sample_rate ||
                       inChannels != outChannels || frame->format != enc->sample_fmt ||
                       Opt.AudioSyncMethod > 1;
  if (needSwr && (!s.Swr || s.SwrInRate != frame->sample_rate || s.SwrInFormat != frame->format ||
                  s.SwrInLayout != inLayout || s.SwrInChannels != inChannels)) {
    s.Swr.reset();
    SwrContext* swr = nullptr;
    const int rc = ff::swr_alloc_set_opts2(
        &swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &frame->ch_layout,
        static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    s.Swr.reset(swr);
    // A mix to fewer channels adds them up: scaled so that loud channels together cannot clip.
    if (rc >= 0 && outChannels < inChannels) ff::av_opt_set(swr, "rematrix_maxval", "1", 0);
    if (rc < 0 || ff::swr_init(s.Swr.get()) < 0) {
      s.Swr.reset();
      throw FFmpegException(Format("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                                   inChannels, frame->sample_rate, outChannels, enc->sample_rate));
    }
    s.SwrInRate = frame->sample_rate;
    s.SwrInFormat = frame->format;
    s.SwrInLayout = inLayout;
    s.SwrInChannels = inChannels;
  }

  // Plane pointers of our own: other outputs fed by the same frame must see it whole.
  const bool planar = ff::av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  const int planes = planar ? inChannels : 1;
  const uint8_t* local[64];
  if (planes > 64) throw FFmpegException("Too many audio channels");
  for (int p = 0; p < planes; ++p) local[p] = frame->extended_data[p];
  const uint8_t** input = local;
  int inSamples = frame->nb_samples;
  const int64_t inSampleBytes = static_cast<int64_t>(ff::av_get_bytes_per_sample(
                                    static_cast<AVSampleFormat>(frame->format))) *
                                inChannels;
  CheckBufferSizes(static_cast<double>(inSamples) * inSampleBytes, frame, enc);
  const double fifoSamples = ff::av_audio_fifo_size(s.Fifo.get());
  const double clock =
      static_cast<double>(ist.Pts - Opt.StartTime) / AV_TIME_BASE * enc->sample_rate;
  int64_t silence = 0;
  if (Opt.AudioSyncMethod != 0) {
    const double delta = clock - static_cast<double>(s.SyncOpts) - fifoSamples;
    const double inputDelta = delta * frame->sample_rate / enc->sample_rate;
    // A first packet already in step ends the start: later jitter falls under the threshold rule.
    if (std::fabs(delta) <= 50) ist.IsStart = false;
    if (std::fabs(delta) > 50) {
      if (ist.IsStart || std::fabs(delta) > Opt.AudioDriftThreshold * enc->sample_rate) {
        if (inputDelta < 0) {
          const int drop = static_cast<int>(std::min<double>(-inputDelta, inSamples));
          if (Opt.Verbose > 2)
            TFFLogger::Get().LogFmt(this, llVerbose, "discarding %d audio samples",
                                    static_cast<int>(-delta));
          if (drop >= inSamples) return;
          const int bytesPerSample =
              ff::av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format));
          for (int p = 0; p < planes; ++p)
            local[p] += static_cast<size_t>(drop) * bytesPerSample * (planar ? 1 : inChannels);
          inSamples -= drop;
          ist.IsStart = false;
        } else {
          CheckBufferSizes(
              (inSamples + std::trunc(inputDelta)) * static_cast<double>(inSampleBytes), frame,
              enc);
          silence = static_cast<int64_t>(delta);
          ist.IsStart = false;
          if (Opt.Verbose > 2)
            TFFLogger::Get().LogFmt(this, llVerbose, "adding %d audio samples of silence",
                                    static_cast<int>(silence));
        }
      } else if (Opt.AudioSyncMethod > 1 && s.Swr.get()) {
        int compensation = static_cast<int>(delta);
        compensation = std::max(-Opt.AudioSyncMethod, std::min(Opt.AudioSyncMethod, compensation));
        if (Opt.Verbose > 2)
          TFFLogger::Get().LogFmt(this, llVerbose,
                                  "compensating audio timestamp drift:%f compensation:%d in:%d",
                                  delta, compensation, enc->sample_rate);
        ff::swr_set_compensation(s.Swr.get(), compensation, enc->sample_rate);
      }
    }
  } else {
    s.SyncOpts = std::llround(clock) - static_cast<int64_t>(fifoSamples);
    // A container that lays sound down by its amount, not by its times, would play sound that
    // starts after the pictures (or after the source's start) from the start on: the gap is
    // filled with silence.
    if (!s.LeadChecked && s.SyncOpts > 50 && LaysSoundByAmount(OutputFiles[ost.FileIndex].Ctx)) {
      silence = s.SyncOpts;
      s.SyncOpts = 0;
      if (Opt.Verbose > 2)
        TFFLogger::Get().LogFmt(this, llVerbose, "adding %d audio samples of silence",
                                static_cast<int>(silence));
    }
  }
  s.LeadChecked = true;

  // Cut into encoder frames; encoders without a fixed frame size take what there is.
  const int frameSize =
      enc->frame_size > 0 && !(enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
          ? enc->frame_size
          : 0;
  auto encodeFrames = [&] {
    if (frameSize == 0) {
      const int available = ff::av_audio_fifo_size(s.Fifo.get());
      if (available > 0)
        EncodeFromFifo(*this, s, available, &TCustomFFmpeg::EncodeFrame, ost, false);
      return;
    }
    while (ff::av_audio_fifo_size(s.Fifo.get()) >= frameSize)
      EncodeFromFifo(*this, s, frameSize, &TCustomFFmpeg::EncodeFrame, ost, true);
  };

  // Into the FIFO, in the encoder's format.
  if (silence > 0) {
    const int chunk = static_cast<int>(std::min<int64_t>(silence, SilenceChunk));
    GrowConversionBuffer(s, chunk);
    ff::av_samples_set_silence(s.ConvBuf.get(), 0, chunk, outChannels, enc->sample_fmt);
    for (int64_t left = silence; left > 0 && !StopRequested_;) {
      const int piece = static_cast<int>(std::min<int64_t>(left, chunk));
      if (ff::av_audio_fifo_write(s.Fifo.get(), reinterpret_cast<void**>(s.ConvBuf.get()), piece) <
          piece)
        throw FFmpegException("av_fifo_realloc2() failed");
      left -= piece;
      encodeFrames();
    }
  }
  if (s.Swr) {
    const int capacity = ff::swr_get_out_samples(s.Swr.get(), inSamples);
    GrowConversionBuffer(s, capacity > 0 ? capacity : inSamples);
    const int converted = ff::swr_convert(s.Swr.get(), s.ConvBuf.get(), s.ConvBufSamples, input, inSamples);
    if (converted < 0) {
      if (Opt.ExitOnError) throw FFmpegException("av_audio_convert() failed");
      LogText(llError, "av_audio_convert() failed", this);
      return;
    }
    if (ff::av_audio_fifo_write(s.Fifo.get(), reinterpret_cast<void**>(s.ConvBuf.get()), converted) < converted)
      throw FFmpegException("av_fifo_realloc2() failed");
  } else if (ff::av_audio_fifo_write(s.Fifo.get(), reinterpret_cast<void**>(const_cast<uint8_t**>(input)),
                                     inSamples) < inSamples) {
    throw FFmpegException("av_fifo_realloc2() failed");
  }

  encodeFrames();
}

void TCustomFFmpeg::FlushAudioFifo(TOutputStream& ost) {
  TEncodeState& s = *ost.S;
  if (!s.Fifo) return;
  // What the resampler still holds belongs to the end of the stream.
  if (s.Swr) {
    const int pending = ff::swr_get_out_samples(s.Swr.get(), 0);
    if (pending > 0) {
      GrowConversionBuffer(s, pending);
      const int converted = ff::swr_convert(s.Swr.get(), s.ConvBuf.get(), s.ConvBufSamples, nullptr, 0);
      if (converted > 0 && ff::av_audio_fifo_write(s.Fifo.get(), reinterpret_cast<void**>(s.ConvBuf.get()),
                                                   converted) < converted)
        throw FFmpegException("av_fifo_realloc2() failed");
    }
  }
  // Whole frames first (a flush may have brought more than one), then the rest.
  const int frameSize =
      s.Enc->frame_size > 0 && !(s.Enc->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE)
          ? s.Enc->frame_size
          : 0;
  while (frameSize && ff::av_audio_fifo_size(s.Fifo.get()) >= frameSize)
    EncodeFromFifo(*this, s, frameSize, &TCustomFFmpeg::EncodeFrame, ost, true);
  const int left = ff::av_audio_fifo_size(s.Fifo.get());
  if (left <= 0) return;
  // A short last frame where the encoder takes one, else the rest of a frame in silence.
  const bool shortOk = s.Enc->codec->capabilities &
                       (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  EncodeFromFifo(*this, s, left, &TCustomFFmpeg::EncodeFrame, ost, !shortOk);
}
