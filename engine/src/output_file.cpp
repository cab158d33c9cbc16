// Creating a job's outputs: container, the wanted streams with their encoder parameters taken
// from the run state, metadata, the opened file and the muxing values.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "media/ff.h"
#include "media/lib_error.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/part_file.h"
#include "media/wide_name.h"
#include "platform/files.h"

namespace {

// RealVideo 1 and 2 code pictures of whole blocks (16 and 4 pixels), and RealVideo 1, like the
// RealMedia files that carry both, fewer than 4096 macroblocks: a larger picture is scaled down in
// proportion, then rounded down to whole blocks.
void FitRealVideoSize(int codecId, int& width, int& height) {
  if (width <= 0 || height <= 0) return;
  const int block = codecId == AV_CODEC_ID_RV10 ? 16 : 4;
  auto macroblocks = [](int w, int h) { return ((w + 15) / 16) * ((h + 15) / 16); };
  if (macroblocks(width, height) >= 4096) {
    const double factor = std::sqrt(4095.0 * 256 / (static_cast<double>(width) * height));
    width = static_cast<int>(width * factor);
    height = static_cast<int>(height * factor);
  }
  width &= ~(block - 1);
  height &= ~(block - 1);
  while (width > block && height > block && macroblocks(width, height) >= 4096) {
    height = static_cast<int>(height * (width - block) / static_cast<double>(width)) & ~(block - 1);
    width -= block;
  }
}

// The sample aspect ratio of a display aspect at a frame size, in terms of at most 255.
AVRational SampleAspect(float aspect, int width, int height) {
  const double x = width * height != 0 ? static_cast<double>(aspect) * height / width
                                       : static_cast<double>(aspect) * 3 / 4;
  return ff::av_d2q(x, 255);
}

constexpr const char* SliceThreadEncoders[] = {"mpeg4", "mpeg1video", "mpeg2video"};

bool IsSliceThreadEncoder(const char* name) {
  for (const char* sliced : SliceThreadEncoders)
    if (std::strcmp(name, sliced) == 0) return true;
  return false;
}

// Reads a C integer (base 0) at text; returns false when there is none.
bool ReadInt(const char*& text, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 0);
  if (end == text) return false;
  text = end;
  return true;
}

// The format an encoder that does not take the source's picture format codes it in: of the
// encoder's formats with the source's layout (colour model, planes, chroma subsampling), the
// deepest one shallower than the source (a 10-bit 4:2:2 picture into an 8-bit 4:2:2 encoder);
// else the encoder's first format.
AVPixelFormat NearestListedFormat(const AVPixelFormat* list, AVPixelFormat source) {
  constexpr uint64_t kinds = AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL |
                             AV_PIX_FMT_FLAG_FLOAT | AV_PIX_FMT_FLAG_BAYER |
                             AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_PLANAR;
  const AVPixFmtDescriptor* from = ff::av_pix_fmt_desc_get(source);
  AVPixelFormat nearest = list[0];
  int nearestDepth = 0;
  for (const AVPixelFormat* p = list; from && *p != AV_PIX_FMT_NONE; ++p) {
    const AVPixFmtDescriptor* to = ff::av_pix_fmt_desc_get(*p);
    if (!to || to->nb_components != from->nb_components ||
        to->log2_chroma_w != from->log2_chroma_w || to->log2_chroma_h != from->log2_chroma_h ||
        (to->flags & kinds) != (from->flags & kinds))
      continue;
    const int depth = to->comp[0].depth;
    if (depth < from->comp[0].depth && depth > nearestDepth) {
      nearest = *p;
      nearestDepth = depth;
    }
  }
  return nearest;
}

}  // namespace

// Parses "start,end,q/start,end,q…" into the codec's rate-control overrides.
static void ApplyRcOverride(AVCodecContext* codec, const std::string& spec) {
  std::vector<RcOverride> entries;
  const char* p = spec.c_str();
  while (*p) {
    long start, end, q;
    if (!ReadInt(p, start) || !*p) throw FFmpegException("error parsing rc_override");
    ++p;
    if (!ReadInt(p, end) || !*p) throw FFmpegException("error parsing rc_override");
    ++p;
    if (!ReadInt(p, q)) q = 0;
    RcOverride entry{};
    entry.start_frame = static_cast<int>(start);
    entry.end_frame = static_cast<int>(end);
    if (q > 0) {
      entry.qscale = static_cast<int>(q);
      entry.quality_factor = 1.0f;
    } else {
      entry.qscale = 0;
      entry.quality_factor = -q / 100.0f;
    }
    entries.push_back(entry);
    p = std::strchr(p, '/');
    if (!p) break;
    ++p;
  }
  ff::av_freep(&codec->rc_override);
  codec->rc_override =
      static_cast<RcOverride*>(ff::av_malloc(sizeof(RcOverride) * (entries.size() + 1)));
  if (!codec->rc_override) throw FFmpegException("Not enough memory");
  std::memcpy(codec->rc_override, entries.data(), sizeof(RcOverride) * entries.size());
  codec->rc_override_count = static_cast<int>(entries.size());
}

// Replaces a stream's generic context by one with the encoder's defaults (libx264 and others
// refuse the generic ones), keeping what was set on it so far.
static AVCodecContext* UseEncoderDefaults(TOutputFile& file, size_t index, const AVCodec* encoder) {
  AVCodecContext* old = file.Encoders[index];
  if (!encoder) return old;
  AVCodecContext* codec = ff::avcodec_alloc_context3(encoder);
  if (!codec) throw FFmpegException("Not enough memory");
  codec->codec_type = old->codec_type;
  codec->codec_id = encoder->id;
  codec->codec_tag = old->codec_tag;
  codec->flags |= old->flags;
  codec->flags2 |= old->flags2;
  codec->thread_count = old->thread_count;
  ff::avcodec_free_context(&old);
  file.Encoders[index] = codec;
  return codec;
}

static uint16_t* CopyMatrix(const std::vector<uint16_t>& matrix) {
  auto* copy = static_cast<uint16_t*>(ff::av_malloc(64 * sizeof(uint16_t)));
  if (copy) std::memcpy(copy, matrix.data(), 64 * sizeof(uint16_t));
  return copy;
}

// A new stream of the output with its describing context; the context is owned by the file.
// The context starts with the encoder's own defaults once the encoder is known (see
// UseEncoderDefaults); until then with the generic ones.
static AVStream* AddStream(TOutputFile& file, TRunOptions& opt, AVMediaType type) {
  const int index = static_cast<int>(file.Ctx->nb_streams);
  if (index >= MaxStreams) return nullptr;
  AVCodecContext* codec = ff::avcodec_alloc_context3(nullptr);
  if (!codec) return nullptr;
  AVStream* st = ff::avformat_new_stream(file.Ctx, nullptr);
  if (!st) {
    ff::avcodec_free_context(&codec);
    return nullptr;
  }
  codec->codec_type = type;
  st->id = opt.StreamIdMap[index];
  file.Encoders.push_back(codec);
  file.StreamCopy.push_back(false);
  file.EncoderByName.push_back(nullptr);
  file.EncoderOptions.push_back(nullptr);
  file.BitstreamFilters.emplace_back();
  file.FixedSource.emplace_back(-1, -1);
  return st;
}

// Containers that store a song's cover picture: ID3 (APIC) in MP3, "covr" in the MP4 family, a
// picture block in FLAC. They take JPEG and PNG pictures.
static bool StoresCover(const AVOutputFormat* format, const AVStream* cover) {
  static const char* const names[] = {"mp3", "mp4", "ipod", "mov", "flac"};
  const AVCodecID codec = cover->codecpar->codec_id;
  return (codec == AV_CODEC_ID_MJPEG || codec == AV_CODEC_ID_PNG) &&
         std::any_of(std::begin(names), std::end(names),
                     [&](const char* name) { return std::strcmp(format->name, name) == 0; });
}

void TCustomFFmpeg::NewCoverStream(TOutputFile& file) {
  for (size_t f = 0; f < InputFiles.size(); ++f) {
    const AVFormatContext* ctx = InputFiles[f].Ctx;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
      const AVStream* cover = ctx->streams[i];
      if (!IsAttachedPicture(cover) || cover->discard == AVDISCARD_ALL ||
          !StoresCover(file.Ctx->oformat, cover))
        continue;
      if (!AddStream(file, Opt, AVMEDIA_TYPE_VIDEO))
        throw FFmpegException("Could not alloc stream");
      file.StreamCopy.back() = true;
      file.FixedSource.back() = {static_cast<int>(f), static_cast<int>(i)};
      return;
    }
  }
}

void TCustomFFmpeg::NewVideoStream(TOutputFile& file) {
  AVStream* st = AddStream(file, Opt, AVMEDIA_TYPE_VIDEO);
  if (!st) {
    Opt.VideoCodecName.clear();
    throw FFmpegException("Could not alloc stream");
  }
  const size_t index = file.Encoders.size() - 1;
  AVCodecContext* codec = file.Encoders[index];
  file.BitstreamFilters[index] = std::move(Opt.VideoBitstreamFilters);
  Opt.VideoBitstreamFilters.clear();
  codec->thread_count = Opt.ThreadCount;
  if (Opt.VideoCodecTag) codec->codec_tag = Opt.VideoCodecTag;

  const bool formatWantsGlobal = file.Ctx->oformat->flags & AVFMT_GLOBALHEADER;
  if ((Opt.VideoGlobalHeader & 1) || (Opt.VideoGlobalHeader == 0 && formatWantsGlobal)) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ToolCodecSets_[0]) ToolCodecSets_[0]->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (Opt.VideoGlobalHeader & 2) {
    codec->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
    if (ToolCodecSets_[0]) ToolCodecSets_[0]->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
  }

  if (Opt.VideoStreamCopy) {
    file.StreamCopy[index] = true;
    st->sample_aspect_ratio = codec->sample_aspect_ratio =
        SampleAspect(Opt.FrameAspectRatio, Opt.FrameWidth, Opt.FrameHeight);
  } else {
    AVRational rate{Opt.FrameRate.Num, Opt.FrameRate.Den};
    if (rate.num == 0 || rate.den == 0) rate = {25, 1};
    const AVCodec* encoder = nullptr;
    if (!Opt.VideoCodecName.empty()) {
      int codecId = 0;
      // The recorded library options ("strict" above all) count for the lookup already.
      ApplyToolOptions(codec, ToolCodecSets_[0],
                       AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
      if (!FindCodec(Opt.VideoCodecName, AVMEDIA_TYPE_VIDEO, codec->strict_std_compliance, true,
                     codecId)) {
        Opt.VideoCodecName.clear();
        throw FFmpegException(LastErrMsg);
      }
      encoder = ff::avcodec_find_encoder_by_name(Opt.VideoCodecName.c_str());
      file.EncoderByName[index] = encoder;
    } else {
      const AVCodecID id = ff::av_guess_codec(file.Ctx->oformat, nullptr, file.Ctx->url, nullptr,
                                              AVMEDIA_TYPE_VIDEO);
      encoder = ff::avcodec_find_encoder(id);
      codec->codec_id = id;
    }
    codec = UseEncoderDefaults(file, index, encoder);
    ApplyToolOptions(codec, ToolCodecSets_[0], AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    // These encoders code a picture as slices on threads; the stream stays valid at any slice
    // count, so they take one thread per core (up to 8) unless the job asks for a count itself.
    if (encoder && Opt.ThreadCount == 1 && IsSliceThreadEncoder(encoder->name))
      codec->thread_count = std::min(ff::av_cpu_count(), 8);
    if (encoder) file.EncoderOptions[index] = PrivateOptionsFor(encoder->name);

    if (encoder && encoder->supported_framerates && !Opt.ForceFps)
      rate = encoder->supported_framerates[ff::av_find_nearest_q_idx(rate, encoder->supported_framerates)];
    codec->time_base = {rate.den, rate.num};
    codec->framerate = rate;
    codec->width = Opt.FrameWidth;
    codec->height = Opt.FrameHeight;
    st->sample_aspect_ratio = codec->sample_aspect_ratio =
        SampleAspect(Opt.FrameAspectRatio, Opt.FrameWidth, Opt.FrameHeight);
    codec->pix_fmt = static_cast<AVPixelFormat>(Opt.FramePixFmt);
    if (encoder && encoder->pix_fmts) {
      bool listed = false;
      for (const AVPixelFormat* p = encoder->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        listed |= *p == codec->pix_fmt;
      // Today's Motion JPEG encoder lists the limited-range formats too, but opens with them only
      // when compliance is relaxed; otherwise its first (full-range) format is the one to use.
      if (encoder->id == AV_CODEC_ID_MJPEG && codec->strict_std_compliance >= 0 &&
          (codec->pix_fmt == AV_PIX_FMT_YUV420P || codec->pix_fmt == AV_PIX_FMT_YUV422P ||
           codec->pix_fmt == AV_PIX_FMT_YUV444P))
        listed = false;
      const bool mjpegExtra = encoder->id == AV_CODEC_ID_MJPEG &&
                              codec->strict_std_compliance < 0 &&
                              (codec->pix_fmt == AV_PIX_FMT_YUV420P ||
                               codec->pix_fmt == AV_PIX_FMT_YUV422P);
      if (!listed && !mjpegExtra)
        codec->pix_fmt = NearestListedFormat(encoder->pix_fmts, codec->pix_fmt);
    }
    // A size that the pixel format's chroma planes cannot halve (an odd source size into 4:2:0)
    // is rounded down for lossy encoders, which refuse it or code it badly; the scaler takes care
    // of the rest. Lossless encoders keep the exact size.
    const AVCodecDescriptor* codecDesc = ff::avcodec_descriptor_get(codec->codec_id);
    const bool lossless = codecDesc && (codecDesc->props & AV_CODEC_PROP_LOSSLESS) &&
                          !(codecDesc->props & AV_CODEC_PROP_LOSSY);
    if (const AVPixFmtDescriptor* desc = lossless ? nullptr : ff::av_pix_fmt_desc_get(codec->pix_fmt)) {
      const int width = codec->width & ~((1 << desc->log2_chroma_w) - 1);
      const int height = codec->height & ~((1 << desc->log2_chroma_h) - 1);
      if ((width != codec->width || height != codec->height) && width > 0 && height > 0) {
        TFFLogger::Get().LogFmt(this, llInfo, "Frame size %dx%d rounded to %dx%d for %s", codec->width,
                                codec->height, width, height, ff::av_get_pix_fmt_name(codec->pix_fmt));
        codec->width = width;
        codec->height = height;
      }
    }
    if (codec->codec_id == AV_CODEC_ID_RV10 || codec->codec_id == AV_CODEC_ID_RV20) {
      int width = codec->width, height = codec->height;
      FitRealVideoSize(codec->codec_id, width, height);
      if ((width != codec->width || height != codec->height) && width > 0 && height > 0) {
        TFFLogger::Get().LogFmt(this, llInfo, "Frame size %dx%d changed to %dx%d for %s",
                                codec->width, codec->height, width, height,
                                ff::avcodec_get_name(codec->codec_id));
        codec->width = width;
        codec->height = height;
        st->sample_aspect_ratio = codec->sample_aspect_ratio =
            SampleAspect(Opt.FrameAspectRatio, width, height);
      }
      // The RealMedia muxer takes no packet over 64 KiB, and a key picture of a camcorder's HD
      // picture codes bigger at the sheet's rates: unless the options set a buffer, every picture
      // is held to 480 kbit (a buffer that refills in full for each picture).
      if (codec->rc_buffer_size == 0 && codec->time_base.num > 0 && codec->time_base.den > 0) {
        constexpr int kPictureBits = 480000;
        codec->rc_buffer_size = kPictureBits;
        codec->rc_max_rate =
            std::max<int64_t>(codec->bit_rate, static_cast<int64_t>(kPictureBits) *
                                                   codec->time_base.den / codec->time_base.num);
      }
    }
    if (Opt.IntraOnly) codec->gop_size = 0;
    if (Opt.VideoQScale != 0 || Opt.SameQuality) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = static_cast<int>(FF_QP2LAMBDA * Opt.VideoQScale);
    }
    if (!Opt.IntraMatrix.empty()) codec->intra_matrix = CopyMatrix(Opt.IntraMatrix);
    if (!Opt.InterMatrix.empty()) codec->inter_matrix = CopyMatrix(Opt.InterMatrix);
    if (!Opt.VideoRcOverrideString.empty()) {
      try {
        ApplyRcOverride(codec, Opt.VideoRcOverrideString);
      } catch (...) {
        Opt.VideoCodecName.clear();
        throw;
      }
    }
    if (codec->rc_initial_buffer_occupancy == 0)
      codec->rc_initial_buffer_occupancy = codec->rc_buffer_size * 3 / 4;
    codec->intra_dc_precision = Opt.IntraDcPrecision - 8;
    if (Opt.MeThreshold) {
      const AVClass* encoderClass = encoder ? encoder->priv_class : nullptr;
      if (ff::av_opt_find(&encoderClass, "me_threshold", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))
        ff::av_dict_set(&file.EncoderOptions[index], "me_threshold",
                        std::to_string(Opt.MeThreshold).c_str(), 0);
      else
        TFFLogger::Get().LogFmt(this, llWarning,
                                "me_threshold %d: the %s encoder has no motion-estimation "
                                "threshold; only the source's picture types are passed on",
                                Opt.MeThreshold, encoder ? encoder->name : "video");
    }
    if (Opt.DoPsnr) codec->flags |= AV_CODEC_FLAG_PSNR;
    if (Opt.DoPass == 1) codec->flags |= AV_CODEC_FLAG_PASS1;
    if (Opt.DoPass == 2) codec->flags |= AV_CODEC_FLAG_PASS2;
  }

  if (!Opt.VideoLanguage.empty()) {
    ff::av_dict_set(&st->metadata, "language", Opt.VideoLanguage.c_str(), 0);
    Opt.VideoLanguage.clear();
  }
  Opt.VideoDisable = false;
  Opt.VideoCodecName.clear();
  Opt.VideoStreamCopy = false;
  Opt.FramePixFmt = -1;
}

void TCustomFFmpeg::NewAudioStream(TOutputFile& file) {
  AVStream* st = AddStream(file, Opt, AVMEDIA_TYPE_AUDIO);
  if (!st) {
    Opt.AudioCodecName.clear();
    Opt.AudioLanguage.clear();
    throw FFmpegException("Could not alloc stream");
  }
  const size_t index = file.Encoders.size() - 1;
  AVCodecContext* codec = file.Encoders[index];
  file.BitstreamFilters[index] = std::move(Opt.AudioBitstreamFilters);
  Opt.AudioBitstreamFilters.clear();
  codec->thread_count = Opt.ThreadCount;
  if (Opt.AudioCodecTag) codec->codec_tag = Opt.AudioCodecTag;
  if (file.Ctx->oformat->flags & AVFMT_GLOBALHEADER) {
    codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ToolCodecSets_[1]) ToolCodecSets_[1]->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }

  if (Opt.AudioStreamCopy) {
    file.StreamCopy[index] = true;
    ff::av_channel_layout_uninit(&codec->ch_layout);  // copy: the channel count is the run state's
    ff::av_channel_layout_default(&codec->ch_layout, Opt.AudioChannels);
    codec->sample_rate = Opt.AudioSampleRate;
  } else {
    const AVCodec* encoder = nullptr;
    if (!Opt.AudioCodecName.empty()) {
      int codecId = 0;
      ApplyToolOptions(codec, ToolCodecSets_[1],
                       AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
      if (!FindCodec(Opt.AudioCodecName, AVMEDIA_TYPE_AUDIO, codec->strict_std_compliance, true,
                     codecId)) {
        Opt.AudioCodecName.clear();
        Opt.AudioLanguage.clear();
        throw FFmpegException(LastErrMsg);
      }
      encoder = ff::avcodec_find_encoder_by_name(Opt.AudioCodecName.c_str());
      file.EncoderByName[index] = encoder;
    } else {
      const AVCodecID id = ff::av_guess_codec(file.Ctx->oformat, nullptr, file.Ctx->url, nullptr,
                                              AVMEDIA_TYPE_AUDIO);
      encoder = ff::avcodec_find_encoder(id);
      codec->codec_id = id;
    }
    codec = UseEncoderDefaults(file, index, encoder);
    ApplyToolOptions(codec, ToolCodecSets_[1], AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    if (encoder) file.EncoderOptions[index] = PrivateOptionsFor(encoder->name);
    if (Opt.AudioQScale > -99999) {
      codec->flags |= AV_CODEC_FLAG_QSCALE;
      codec->global_quality = static_cast<int>(FF_QP2LAMBDA * Opt.AudioQScale);
    }
    ff::av_channel_layout_uninit(&codec->ch_layout);
    AVChannelLayout layout{};
    if (Opt.ChannelLayout &&
        ff::av_channel_layout_from_mask(&layout, static_cast<uint64_t>(Opt.ChannelLayout)) == 0 &&
        layout.nb_channels == Opt.AudioChannels)
      codec->ch_layout = layout;
    else
      ff::av_channel_layout_default(&codec->ch_layout, Opt.AudioChannels);
    if (encoder) UseListedChannelLayout(*encoder, codec->ch_layout);
    codec->sample_fmt = static_cast<AVSampleFormat>(Opt.AudioSampleFmt);
    codec->sample_rate = Opt.AudioSampleRate;
    if (encoder && encoder->sample_fmts) {
      bool listed = false;
      for (const AVSampleFormat* p = encoder->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
        listed |= *p == codec->sample_fmt;
      if (!listed) codec->sample_fmt = encoder->sample_fmts[0];
    }
    if (encoder && encoder->supported_samplerates) {
      int best = encoder->supported_samplerates[0];
      for (const int* p = encoder->supported_samplerates; *p; ++p)
        if (std::abs(*p - codec->sample_rate) < std::abs(best - codec->sample_rate)) best = *p;
      if (best != codec->sample_rate)
        TFFLogger::Get().LogFmt(this, llWarning,
                                "Requested sampling rate unsupported using closest supported (%d)",
                                best);
      codec->sample_rate = best;
    }
  }
  codec->time_base = {1, Opt.AudioSampleRate};

  if (!Opt.AudioLanguage.empty()) {
    ff::av_dict_set(&st->metadata, "language", Opt.AudioLanguage.c_str(), 0);
    Opt.AudioLanguage.clear();
  }
  Opt.AudioDisable = false;
  Opt.AudioCodecName.clear();
  Opt.AudioStreamCopy = false;
}

// An encoder that takes only some channel layouts (MP3 and MP2: one or two channels) gets the
// listed one nearest the layout asked for: the same, else the most channels up to its count, else
// the fewest above it. The sound is mixed to it (a 5.1 source into MP3 becomes stereo).
void TCustomFFmpeg::UseListedChannelLayout(const AVCodec& encoder, AVChannelLayout& layout) {
  if (!encoder.ch_layouts || encoder.ch_layouts[0].nb_channels <= 0) return;
  const int wanted = layout.nb_channels;
  const AVChannelLayout* best = nullptr;
  for (const AVChannelLayout* p = encoder.ch_layouts; p->nb_channels > 0; ++p) {
    if (ff::av_channel_layout_compare(p, &layout) == 0) return;
    const bool fits = p->nb_channels <= wanted;
    if (!best) {
      best = p;
      continue;
    }
    const bool bestFits = best->nb_channels <= wanted;
    if (fits ? !bestFits || p->nb_channels > best->nb_channels
             : !bestFits && p->nb_channels < best->nb_channels)
      best = p;
  }
  AVChannelLayout chosen{};
  if (!best || ff::av_channel_layout_copy(&chosen, best) < 0) return;
  TFFLogger::Get().LogFmt(this, llWarning,
                          "%s takes no %d-channel sound of this layout: using %d channels",
                          encoder.name, wanted, chosen.nb_channels);
  ff::av_channel_layout_uninit(&layout);
  layout = chosen;
}

void TCustomFFmpeg::NewSubtitleStream(TOutputFile& file) {
  AVStream* st = AddStream(file, Opt, AVMEDIA_TYPE_SUBTITLE);
  if (!st) {
    Opt.SubtitleCodecName.clear();
    Opt.SubtitleLanguage.clear();
    throw FFmpegException("Could not alloc stream");
  }
  const size_t index = file.Encoders.size() - 1;
  AVCodecContext* codec = file.Encoders[index];
  file.BitstreamFilters[index] = std::move(Opt.SubtitleBitstreamFilters);
  Opt.SubtitleBitstreamFilters.clear();
  if (Opt.SubtitleCodecTag) codec->codec_tag = Opt.SubtitleCodecTag;
  if (Opt.SubtitleStreamCopy) {
    file.StreamCopy[index] = true;
  } else {
    ApplyToolOptions(codec, ToolCodecSets_[3],
                     AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    int codecId = 0;
    if (!FindCodec(Opt.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, codec->strict_std_compliance,
                   true, codecId)) {
      Opt.SubtitleCodecName.clear();
      Opt.SubtitleLanguage.clear();
      throw FFmpegException(LastErrMsg);
    }
    if (!Opt.SubtitleCodecName.empty()) {
      codec->codec_id = static_cast<AVCodecID>(codecId);
      file.EncoderByName[index] = ff::avcodec_find_encoder_by_name(Opt.SubtitleCodecName.c_str());
    } else {
      // No name: the container's own subtitle codec, as for video and audio (with none, set-up
      // could only fail with "Encoder (codec id 0) not found").
      codec->codec_id = ff::av_guess_codec(file.Ctx->oformat, nullptr, file.Ctx->url, nullptr,
                                           AVMEDIA_TYPE_SUBTITLE);
    }
  }
  if (!Opt.SubtitleLanguage.empty()) {
    ff::av_dict_set(&st->metadata, "language", Opt.SubtitleLanguage.c_str(), 0);
    Opt.SubtitleLanguage.clear();
  }
  Opt.SubtitleDisable = false;
  Opt.SubtitleCodecName.clear();
  Opt.SubtitleStreamCopy = false;
}

// Whether the container's default subtitle encoder can encode the first subtitle stream of the
// considered inputs (text into text, pictures into pictures).
static bool DefaultSubtitleEncoderFits(const AVOutputFormat* format, const std::vector<TInputFile>& inputs,
                                       bool join) {
  const AVCodecDescriptor* target = ff::avcodec_descriptor_get(format->subtitle_codec);
  if (!target || !ff::avcodec_find_encoder(format->subtitle_codec)) return false;
  for (size_t i = 0; i < inputs.size() && (!join || i == 0); ++i) {
    for (unsigned s = 0; s < inputs[i].Ctx->nb_streams; ++s) {
      const AVCodecParameters* par = inputs[i].Ctx->streams[s]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
      const AVCodecDescriptor* source = ff::avcodec_descriptor_get(par->codec_id);
      const int kinds = AV_CODEC_PROP_TEXT_SUB | AV_CODEC_PROP_BITMAP_SUB;
      return source && (source->props & target->props & kinds) != 0;
    }
  }
  return true;  // no input to judge by
}

// Which kinds the inputs hold: with join only the first input counts. A song's cover art makes
// no video unless streams are mapped by hand.
static void CheckInputKinds(const std::vector<TInputFile>& inputs, bool join, bool covers,
                            bool& video, bool& audio, bool& subtitle) {
  video = audio = subtitle = false;
  for (size_t i = 0; i < inputs.size() && (!join || i == 0); ++i) {
    for (unsigned s = 0; s < inputs[i].Ctx->nb_streams; ++s) {
      switch (inputs[i].Ctx->streams[s]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
          if (covers || !IsAttachedPicture(inputs[i].Ctx->streams[s])) video = true;
          break;
        case AVMEDIA_TYPE_AUDIO: audio = true; break;
        case AVMEDIA_TYPE_SUBTITLE: subtitle = true; break;
        case AVMEDIA_TYPE_DATA:
        case AVMEDIA_TYPE_ATTACHMENT:
        case AVMEDIA_TYPE_UNKNOWN: break;
        default: throw FFmpegException("invalid codec_type of input file");
      }
    }
  }
}

// Frees one output's muxer context and the describing contexts of its streams.
static void FreeOutputFile(TOutputFile& file) {
  if (file.Shared) return;
  {
    // Opened encoders are closed with their context; pass-2 statistics are ours to free.
    std::lock_guard lock(CodecLock());
    for (AVCodecContext*& codec : file.Encoders) {
      if (codec) ff::av_freep(&codec->stats_in);
      ff::avcodec_free_context(&codec);
    }
  }
  for (AVDictionary*& options : file.EncoderOptions) ff::av_dict_free(&options);
  file.Encoders.clear();
  file.EncoderOptions.clear();
  if (file.Ctx) {
    const bool wroteFile = file.Ctx->pb != nullptr;
    CloseLibraryOutput(file.Ctx);
    ff::avformat_free_context(file.Ctx);
    file.Ctx = nullptr;
    // A temporary output is moved or removed by whoever checks it.
    if (wroteFile && file.PartName.empty() && platform::WideFileSize(file.FileName) == 0)
      platform::WideDeleteFile(file.FileName);
  }
}

void TCustomFFmpeg::DiscardPartFiles() {
  for (const TPartFile& part : PartFiles) ::unlink(LocalFilePath(part.PartName).c_str());
  PartFiles.clear();
}

int TCustomFFmpeg::OpenOutputFile(const std::string& fileName, bool join) {
  if (JoinMode) {
    LastErrMsg = "Cannot join more than one output file.";
    return -1;
  }
  if (static_cast<int>(OutputFiles.size()) >= MaxFiles_) {
    LastErrMsg = "Too many output files (at most " + std::to_string(MaxFiles_) + ")";
    return -1;
  }
  if (!Opt.VFilters.empty()) UseFilterGraph = true;

  TOutputFile file;
  file.FileName = fileName;
  file.LibraryName = ToLibraryFileName(fileName);
  bool added = false;
  auto fail = [&](const std::string& message) {
    if (added) OutputFiles.pop_back();
    FreeOutputFile(file);
    LastErrMsg = message;
    return -1;
  };

  // Container by name, or from the file name.
  const AVOutputFormat* format = nullptr;
  if (!Opt.FileFormat.empty()) {
    if (Opt.FileFormat == "ffm")
      return fail("Live-server outputs (\"ffm\") are not supported");
    format = ff::av_guess_format(Opt.FileFormat.c_str(), nullptr, nullptr);
    if (!format)
      return fail("Requested output format '" + Opt.FileFormat +
                  "' is not a suitable output format");
    Opt.FileFormat.clear();
  } else {
    format = ff::av_guess_format(nullptr, file.LibraryName.c_str(), nullptr);
    if (!format) return fail("Unable to find a suitable output format for '" + fileName + "'");
  }
  // A local file is written under a temporary name beside its own (the container is chosen by
  // now): it shows under its name only once it was checked.
  bool replaceExisting = false;
  if (WritePartFiles && !(format->flags & AVFMT_NOFILE) && IsLocalLibraryName(file.LibraryName)) {
    struct stat existing;
    bool device = false;  // a device or a pipe takes the data itself
    if (lstat(LocalFilePath(fileName).c_str(), &existing) == 0) {
      if (S_ISLNK(existing.st_mode))
        return fail("Output file '" + fileName +
                    "' is a symbolic link: an output is never written through a link");
      if (S_ISDIR(existing.st_mode)) return fail(FormatLibError(fileName, AVERROR(EISDIR)));
      replaceExisting = S_ISREG(existing.st_mode);
      device = !replaceExisting;
    }
    if (!device) {
      media::RemoveStalePartFiles(platform::ExtractFilePathW(LocalFilePath(fileName)));
      file.PartName = media::PartFileName(fileName);
    }
  }
  const std::string writeName =
      file.PartName.empty() ? file.LibraryName : ToLibraryFileName(file.PartName);
  if (ff::avformat_alloc_output_context2(&file.Ctx, format, nullptr, writeName.c_str()) < 0 ||
      !file.Ctx)
    throw FFmpegException("avformat_alloc_context failed");

  // Wanted kinds.
  bool wantVideo = Opt.VideoStreamCopy || format->video_codec != AV_CODEC_ID_NONE ||
                   !Opt.VideoCodecName.empty();
  bool wantAudio = Opt.AudioStreamCopy || format->audio_codec != AV_CODEC_ID_NONE ||
                   !Opt.AudioCodecName.empty();
  bool wantSubtitle = Opt.SubtitleStreamCopy || format->subtitle_codec != AV_CODEC_ID_NONE ||
                      !Opt.SubtitleCodecName.empty();
  if (!InputFiles.empty()) {
    bool hasVideo, hasAudio, hasSubtitle;
    try {
      CheckInputKinds(InputFiles, join, !Opt.StreamMaps.empty(), hasVideo, hasAudio, hasSubtitle);
    } catch (const std::exception& e) {
      return fail(std::string("check_audio_video_sub_inputs fail: ") + e.what());
    }
    wantVideo &= hasVideo;
    wantAudio &= hasAudio;
    wantSubtitle &= hasSubtitle;
  }
  wantVideo &= !Opt.VideoDisable;
  wantAudio &= !Opt.AudioDisable;
  wantSubtitle &= !Opt.SubtitleDisable;
  // Subtitles only the container's default would carry are left out when that encoder cannot
  // take the source's kind (text or pictures): they would end the whole conversion at the first
  // subtitle.
  if (wantSubtitle && Opt.SubtitleCodecName.empty() && !Opt.SubtitleStreamCopy &&
      !DefaultSubtitleEncoderFits(format, InputFiles, join))
    wantSubtitle = false;
  // "vn", "an" and "sn" apply to this output only, whether or not the kind was wanted at all.
  Opt.VideoDisable = Opt.AudioDisable = Opt.SubtitleDisable = false;

  struct Creator {
    bool wanted;
    void (TCustomFFmpeg::*create)(TOutputFile&);
    const char* label;
  };
  const Creator creators[] = {{wantVideo, &TCustomFFmpeg::NewVideoStream, "new_video_stream"},
                              {wantAudio, &TCustomFFmpeg::NewAudioStream, "new_audio_stream"},
                              {wantSubtitle, &TCustomFFmpeg::NewSubtitleStream,
                               "new_subtitle_stream"}};
  for (const Creator& creator : creators) {
    if (!creator.wanted) continue;
    try {
      (this->*creator.create)(file);
    } catch (const std::exception& e) {
      return fail(std::string(creator.label) + " fail: " + e.what());
    }
  }
  // A cover picture goes along where the container stores one, also for outputs without
  // pictures ("vn": a cover is no video). Streams mapped by hand and joined inputs keep to
  // what was asked.
  if (Opt.StreamMaps.empty() && !join && file.Ctx->nb_streams > 0) {
    try {
      NewCoverStream(file);
    } catch (const std::exception& e) {
      return fail(std::string("new_cover_stream fail: ") + e.what());
    }
  }

  // Recording timestamp and metadata (the pair given first wins).
  if (Opt.RecTimestamp) {
    const time_t seconds = static_cast<time_t>(Opt.RecTimestamp);
    struct tm parts;
    char text[32];
    gmtime_r(&seconds, &parts);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &parts);
    ff::av_dict_set(&file.Ctx->metadata, "creation_time", text, 0);
  }
  while (!Opt.MetaData.empty()) {
    const auto& pair = Opt.MetaData.back();
    ff::av_dict_set(&file.Ctx->metadata, pair.first.c_str(), pair.second.c_str(), 0);
    Opt.MetaData.pop_back();
  }

  OutputFiles.push_back(file);
  added = true;
  TOutputFile& stored = OutputFiles.back();

  if ((format->flags & AVFMT_NEEDNUMBER) &&
      !ff::av_filename_number_test(stored.LibraryName.c_str())) {
    file = stored;
    return fail(FormatLibError(fileName, AVERROR(EDOM)));
  }
  if (!(format->flags & AVFMT_NOFILE)) {
    // Writing would truncate a source of this job before it is read.
    struct stat outInfo;
    if (stat(fileName.c_str(), &outInfo) == 0) {
      for (size_t i = 0; i < InputFiles.size(); ++i) {
        struct stat inInfo;
        if (stat(InputFiles[i].FileName.c_str(), &inInfo) == 0 && inInfo.st_dev == outInfo.st_dev &&
            inInfo.st_ino == outInfo.st_ino) {
          file = stored;
          return fail("Output file '" + fileName + "' is input file #" + std::to_string(i) +
                      ": it would be overwritten");
        }
      }
    }
    const int rc = OpenLibraryOutput(stored.Ctx, writeName, AVIO_FLAG_WRITE, nullptr,
                                     !stored.PartName.empty());
    if (rc < 0) {
      file = stored;
      file.PartName.clear();  // not ours (a name taken meanwhile): left alone
      if (rc == AVERROR(ELOOP))
        return fail("Output file '" + fileName +
                    "' is a symbolic link: an output is never written through a link");
      return fail(FormatLibError(fileName, rc));
    }
    if (!stored.PartName.empty()) PartFiles.push_back({fileName, stored.PartName, replaceExisting});
  }

  // Muxing values.
  // Single-precision seconds, multiplied in double precision and truncated: 0.7 s is 699999 µs.
  stored.MuxPreload = static_cast<int64_t>(static_cast<double>(Opt.MuxPreload) * 1000000);
  stored.Ctx->max_delay = static_cast<int>(static_cast<double>(Opt.MuxMaxDelay) * 1000000);
  if (stored.Ctx->priv_data && format->priv_class) {  // private data without options is not an object
    ff::av_opt_set_int(stored.Ctx->priv_data, "preload", stored.MuxPreload, 0);
    if (Opt.LoopOutput >= 0) ff::av_opt_set_int(stored.Ctx->priv_data, "loop", Opt.LoopOutput, 0);
  }
  ApplyToolOptions(stored.Ctx, ToolFormatSet_, AV_OPT_FLAG_ENCODING_PARAM);
  ApplyMuxerToolOptions(stored.Ctx);
  Opt.StreamIdMap.fill(0);

  if (join && InputFiles.size() > 1) {
    JoinMode = true;
    int64_t sum = 0;
    for (const TInputFile& input : InputFiles)
      if (input.Ctx->duration != AV_NOPTS_VALUE && input.Ctx->duration > 0) sum += input.Ctx->duration;
    TotalDuration = sum ? sum : -1;
    TOutputFile repeat = stored;
    repeat.Shared = true;
    while (OutputFiles.size() < InputFiles.size()) OutputFiles.push_back(repeat);
  }
  return static_cast<int>(OutputFiles.size());
}

void TCustomFFmpeg::CloseFiles() {
  if (!InputFiles.empty()) {
    InputsClosing();
    // Joined inputs follow each other; side by side, the output is as long as the longest.
    InputTimeJumps = JoinMode ? 0 : InputFiles.front().TimeJumps;
    for (const TInputFile& input : InputFiles)
      InputTimeJumps = JoinMode ? InputTimeJumps + input.TimeJumps
                                : std::min(InputTimeJumps, input.TimeJumps);
    // The run's times start at the start asked for (0) unless an offset or an output start
    // moves them.
    InputDataLength = -1;
    const int64_t end = InputFiles.front().DataEnd;
    if (!JoinMode && InputFiles.size() == 1 && end != AV_NOPTS_VALUE && end > 0 &&
        Opt.InputTsOffset == 0 && Opt.StartTime == 0 && !Opt.CopyTs)
      InputDataLength = std::min(end, Opt.RecordingTime);
  }
  for (TOutputFile& file : OutputFiles) FreeOutputFile(file);
  OutputFiles.clear();
  for (TInputFile& input : InputFiles) CloseLibraryInput(&input.Ctx);
  InputFiles.clear();
  InputCodecs.clear();
  JoinMode = false;
  UseFilterGraph = false;
}
