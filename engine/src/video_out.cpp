// The video output path: picture pre-processing (counter, custom hook, frame hooks), the filter
// graph from decoded pictures to encoder pictures, frame-rate sync, encoding and previews.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/custom_ffmpeg.h"
#include "engine/picture_scaler.h"
#include "engine/run_internal.h"
#include "media/ff.h"
#include "media/frame_hook.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/preview_window.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace {
std::mutex& PreviewLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

// The flags may change from any thread at any time; the window itself is touched only by the
// job's thread (it closes a window whose bit was cleared at the next picture or at the end).
void TCustomFFmpeg::SetPreviewFlags(int flags) {
  std::lock_guard guard(PreviewLock());
  PreviewFlags_ = flags;
}

void TCustomFFmpeg::SetPreviewFlag(int bit, bool on) {
  std::lock_guard guard(PreviewLock());
  PreviewFlags_ = on ? (PreviewFlags_ | bit) : (PreviewFlags_ & ~bit);
}

void TCustomFFmpeg::PreprocessPicture(TInputStream& ist, AVFrame* frame) {
  ++PictureCounter_;
  const bool hooks = Opt.UsingVHook && FrameHooks_;
  if (!HookCallback && !hooks) return;
  if (ff::av_frame_make_writable(frame) < 0) {
    LogText(llError, "hook buf malloc error.", this);
    return;
  }
  const auto format = static_cast<AVPixelFormat>(frame->format);
  if (HookCallback) {
    bool stop = false;
    if (!HookPicture_.ToBitmap(frame->data, frame->linesize, format, frame->height, frame->width)) {
      LogText(llError, "Cannot initialize the toRGB conversion context", this);
      stop = true;
    } else {
      // The way back through RGB is lossy: a bitmap the hook left as it was is not written back.
      TBitmap& bitmap = HookPicture_.Bitmap();
      HookSnapshot_.assign(bitmap.Bits(), bitmap.Bits() + bitmap.SizeInBytes());
      bool update = true;
      try {
        HookCallback(this, bitmap, PictureCounter_, ist.Pts, update, stop);
      } catch (const std::exception& e) {
        LogText(llError, std::string("Error occurs OnCustomHook: ") + e.what(), this);
        update = false;
      }
      if (update && bitmap.SizeInBytes() == HookSnapshot_.size() &&
          std::equal(HookSnapshot_.begin(), HookSnapshot_.end(), bitmap.Bits()))
        update = false;
      if (update && !HookPicture_.FromBitmap(frame->data, frame->linesize, format, frame->height,
                                             frame->width)) {
        LogText(llError, "Cannot initialize the fromRGB conversion context", this);
        stop = true;
      }
    }
    if (stop) {
      HookCallback = nullptr;
      Opt.UsingVHook = false;
    }
  } else {
    TFrameHookPicture picture{};
    for (int i = 0; i < 4; ++i) {
      picture.data[i] = frame->data[i];
      picture.linesize[i] = frame->linesize[i];
    }
    ProcessFrameHooks(*FrameHooks_, picture, format, frame->width, frame->height, ist.Pts);
  }
}

namespace {
bool CodesInterlaced(const AVCodecContext* enc) {
  return enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME);
}

// The stream's field order says its pictures are interlaced (decoders do not flag every such
// picture: H.264 coded as field pairs or MBAFF often comes out unflagged).
bool IsInterlacedStream(const TInputStream& ist) {
  const AVFieldOrder order = ist.St->codecpar->field_order;
  return order != AV_FIELD_UNKNOWN && order != AV_FIELD_PROGRESSIVE;
}

// The filters that scale an upright picture of width × height (stored with sample aspect sar,
// turned on its side when swapped) to fit inside the encoder's frame at the encoder's display
// shape, and pad it to the frame with black bars; empty when the two shapes are within 1 % of each
// other (the picture is then scaled to the frame as usual).
std::string FitWithBarsFilters(int width, int height, bool swapped, AVRational sar,
                               const AVCodecContext* enc) {
  if (width <= 0 || height <= 0 || enc->width <= 0 || enc->height <= 0) return {};
  double samples = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
  if (swapped) samples = 1 / samples;
  const AVRational frameSar = enc->sample_aspect_ratio;
  const double frameSamples =
      frameSar.num > 0 && frameSar.den > 0 ? static_cast<double>(frameSar.num) / frameSar.den : 1.0;
  const double source = width * samples / height;
  const double frame = enc->width * frameSamples / enc->height;
  if (std::fabs(source / frame - 1.0) <= 0.01) return {};
  int fitWidth = enc->width, fitHeight = enc->height;
  if (source < frame)
    fitWidth = static_cast<int>(std::lround(enc->width * source / frame / 2)) * 2;
  else
    fitHeight = static_cast<int>(std::lround(enc->height * frame / source / 2)) * 2;
  fitWidth = std::clamp(fitWidth, 2, enc->width);
  fitHeight = std::clamp(fitHeight, 2, enc->height);
  const int left = (enc->width - fitWidth) / 4 * 2;
  const int top = (enc->height - fitHeight) / 4 * 2;
  return Format("scale=%d:%d,setsar=1,pad=%d:%d:%d:%d:black", fitWidth, fitHeight, enc->width,
                enc->height, left, top);
}
}  // namespace

// buffer → [turn upright] → [crop] → [deinterlace] → [scale] → user chain → format → buffersink.
// The source takes the decoded size and format (the given picture's, or the stream's at set-up);
// crop bands and the encoder's size are of the upright picture; the encoder's size becomes the
// sink's. Pictures that only change size or layout skip the graph: the stream's scaler converts
// them as the scale filter would, and the filter library stays unloaded.
bool TCustomFFmpeg::BuildFilterGraph(TOutputStream& ost, TInputStream& ist, const AVFrame* frame) {
  TEncodeState& s = *ost.S;
  AVCodecContext* enc = s.Enc;
  const AVCodecParameters* par = ist.St->codecpar;
  const int width = frame ? frame->width : par->width;
  const int height = frame ? frame->height : par->height;
  int format = frame ? frame->format : par->format;
  if (format < 0) format = AV_PIX_FMT_YUV420P;
  AVRational sar = frame ? frame->sample_aspect_ratio : par->sample_aspect_ratio;
  if (!sar.num || !sar.den) sar = {0, 1};

  s.Graph.reset();
  s.Scaler.reset();
  std::string chain;
  auto append = [&chain](const std::string& part) {
    if (part.empty()) return;
    if (!chain.empty()) chain += ",";
    chain += part;
  };
  append(DisplayTurnFilters(ist.Turn));
  const int uprightWidth = ist.Turn.SwapsSides() ? height : width;
  const int uprightHeight = ist.Turn.SwapsSides() ? width : height;
  const int croppedWidth = uprightWidth - s.LeftBand - s.RightBand;
  const int croppedHeight = uprightHeight - s.TopBand - s.BottomBand;
  if (s.Crop)
    append(Format("crop=%d:%d:%d:%d", croppedWidth, croppedHeight, s.LeftBand, s.TopBand));
  // Asked for, or the source says it is interlaced and the encoder codes whole pictures (a
  // camcorder's fields would show as combs on every motion): every picture. A source that says
  // nothing or progressive: the pictures the decoder flags interlaced. One picture out per
  // picture in.
  s.GraphDeinterlaces = false;
  if (Opt.DoDeinterlace || (IsInterlacedStream(ist) && !CodesInterlaced(enc))) {
    append("yadif=mode=send_frame:deint=all");
    s.GraphDeinterlaces = true;
  } else if (frame && frame->interlaced_frame && !CodesInterlaced(enc)) {
    append("yadif=mode=send_frame:deint=interlaced");
    s.GraphDeinterlaces = true;
  }
  if (enc->width <= 0 || enc->height <= 0) {
    enc->width = croppedWidth;
    enc->height = croppedHeight;
  }

  // A picture of another display shape than the frame's is fitted inside it with black bars.
  const std::string fitted = Opt.FitWithBars ? FitWithBarsFilters(croppedWidth, croppedHeight,
                                                                  ist.Turn.SwapsSides(), sar, enc)
                                             : std::string();
  append(fitted);

  const int range = frame ? frame->color_range : par->color_range;
  if (chain.empty() && Opt.VFilters.empty() &&
      TPictureScaler::Handles(format, range, enc->pix_fmt)) {
    auto scaler = std::make_unique<TPictureScaler>();
    if (!scaler->Open(width, height, format, enc->width, enc->height, enc->pix_fmt,
                      static_cast<unsigned>(Opt.SwsFlags), 0, LastErrMsg))
      return false;
    s.Scaler = std::move(scaler);
    s.GraphWidth = width;
    s.GraphHeight = height;
    s.GraphFormat = format;
    return true;
  }

  if (fitted.empty() && (croppedWidth != enc->width || croppedHeight != enc->height))
    append(Format("scale=%d:%d:flags=0x%X", enc->width, enc->height,
                  static_cast<unsigned>(Opt.SwsFlags)));
  if (!Opt.VFilters.empty()) append(Opt.VFilters);
  append(Format("format=%s", ff::av_get_pix_fmt_name(enc->pix_fmt)));

  // The filter library comes with the first graph (any job thread may be the first).
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  if (!loader.LoadLib(TLibraryKind::LibAVFilter)) {
    LastErrMsg = loader.GetLastErrMsg();
    return false;
  }
  s.Graph.reset(ff::avfilter_graph_alloc());
  if (!s.Graph) return false;
  const std::string scaleFlags = "flags=0x" + Format("%X", static_cast<unsigned>(Opt.SwsFlags));
  s.Graph->scale_sws_opts = ff::av_strdup(scaleFlags.c_str());

  const std::string sourceArgs =
      Format("video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d", width, height, format,
             AV_TIME_BASE, sar.num, sar.den);
  if (ff::avfilter_graph_create_filter(&s.BufferSrc, ff::avfilter_get_by_name("buffer"), "src",
                                       sourceArgs.c_str(), nullptr, s.Graph.get()) < 0 ||
      ff::avfilter_graph_create_filter(&s.BufferSink, ff::avfilter_get_by_name("buffersink"), "out",
                                       nullptr, nullptr, s.Graph.get()) < 0) {
    LastErrMsg = "cannot create the buffer source or sink";
    return false;
  }

  AVFilterInOut* outputs = ff::avfilter_inout_alloc();
  AVFilterInOut* inputs = ff::avfilter_inout_alloc();
  if (!outputs || !inputs) {
    ff::avfilter_inout_free(&outputs);
    ff::avfilter_inout_free(&inputs);
    return false;
  }
  outputs->name = ff::av_strdup("in");
  outputs->filter_ctx = s.BufferSrc;
  outputs->pad_idx = 0;
  outputs->next = nullptr;
  inputs->name = ff::av_strdup("out");
  inputs->filter_ctx = s.BufferSink;
  inputs->pad_idx = 0;
  inputs->next = nullptr;
  int rc = ff::avfilter_graph_parse_ptr(s.Graph.get(), chain.c_str(), &inputs, &outputs, nullptr);
  ff::avfilter_inout_free(&outputs);
  ff::avfilter_inout_free(&inputs);
  if (rc >= 0) rc = ff::avfilter_graph_config(s.Graph.get(), nullptr);
  if (rc < 0) {
    LastErrMsg = ff::ErrorText(rc);
    s.Graph.reset();
    return false;
  }
  s.GraphWidth = width;
  s.GraphHeight = height;
  s.GraphFormat = format;
  if (!s.Opened) {
    enc->width = ff::av_buffersink_get_w(s.BufferSink);
    enc->height = ff::av_buffersink_get_h(s.BufferSink);
  }
  return true;
}

// Hands every picture the graph has ready to the video output, its time taken from the sink's time
// base (filters such as yadif or fps change it) into microseconds.
void TCustomFFmpeg::DrainFilterGraph(TOutputStream& ost, TInputStream& ist) {
  TEncodeState& s = *ost.S;
  const AVRational timeBase = ff::av_buffersink_get_time_base(s.BufferSink);
  AVFrame* filtered = FilteredFrame_.get();
  while (ff::av_buffersink_get_frame(s.BufferSink, filtered) >= 0) {
    filtered->pts = filtered->pts == AV_NOPTS_VALUE
                        ? ist.Pts
                        : ff::av_rescale_q(filtered->pts, timeBase, AV_TIME_BASE_Q);
    DoVideoOut(ost, ist, filtered);
    ff::av_frame_unref(filtered);
  }
}

void TCustomFFmpeg::FeedVideoFrame(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
  TEncodeState& s = *ost.S;
  const AVCodecContext* enc = s.Enc;
  // A graph that would change nothing is skipped: the decoded picture goes straight on.
  const bool sameAsGraph = frame->width == s.GraphWidth && frame->height == s.GraphHeight &&
                           frame->format == s.GraphFormat;
  // An interlaced picture from a stream first thought progressive gets a graph that
  // deinterlaces.
  const bool newInterlace =
      frame->interlaced_frame && !s.GraphDeinterlaces && !CodesInterlaced(enc);
  // A picture whose colour tags the scaler does not follow (full range marked on a limited-range
  // layout) goes through a graph from then on.
  const bool scalerUnsuited =
      s.Scaler && !TPictureScaler::Handles(frame->format, frame->color_range, enc->pix_fmt);
  if (sameAsGraph && !newInterlace && !s.GraphDeinterlaces && !s.Crop && Opt.VFilters.empty() &&
      !Opt.FitWithBars && ist.Turn.IsNone() && frame->width == enc->width &&
      frame->height == enc->height && frame->format == enc->pix_fmt) {
    frame->pts = ist.Pts;
    DoVideoOut(ost, ist, frame);
    return;
  }
  if (!sameAsGraph || newInterlace || scalerUnsuited) {
    // A new picture size or format: finish what the old graph holds, then build a new one that
    // scales to the encoder's unchanged size.
    if (s.GraphWidth && !sameAsGraph)
      TFFLogger::Get().LogFmt(this, llQuiet, "Input Stream #%d.%d frame size changed to %dx%d, %s",
                              ist.FileIndex, ist.StreamIndex, frame->width, frame->height,
                              ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format)));
    if (s.Graph && ff::av_buffersrc_add_frame_flags(s.BufferSrc, nullptr, 0) >= 0)
      DrainFilterGraph(ost, ist);
    LastErrMsg.clear();
    if (!BuildFilterGraph(ost, ist, frame))
      throw FFmpegException(LastErrMsg.empty() ? "Error opening filters!"
                                               : "Error opening filters: " + LastErrMsg);
  }
  frame->pts = ist.Pts;
  if (s.Scaler) {
    AVFrame* scaled = FilteredFrame_.get();
    const int rc = s.Scaler->Convert(frame, scaled);
    if (rc < 0) throw FFmpegException("Error while scaling the picture: " + ff::ErrorText(rc));
    DoVideoOut(ost, ist, scaled);
    ff::av_frame_unref(scaled);
    return;
  }
  if (ff::av_buffersrc_add_frame_flags(s.BufferSrc, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    throw FFmpegException("Error while feeding the filter graph");
  DrainFilterGraph(ost, ist);
}

void TCustomFFmpeg::DoVideoOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame) {
  TEncodeState& s = *ost.S;
  AVCodecContext* enc = s.Enc;
  const double syncTime =
      static_cast<double>(frame->pts - Opt.StartTime) / AV_TIME_BASE / ff::av_q2d(enc->time_base);
  int64_t count = 1;
  if (Opt.VideoSyncMethod != 0) {
    const double delta = syncTime - static_cast<double>(s.SyncOpts);
    const bool variable = Opt.VideoSyncMethod == 2 ||
                          (Opt.VideoSyncMethod < 0 &&
                           (OutputFiles[ost.FileIndex].Ctx->oformat->flags & AVFMT_VARIABLE_FPS));
    if (delta < -1.1) {
      count = 0;
    } else if (variable) {
      if (delta <= -0.6)
        count = 0;
      else if (delta > 0.6)
        s.SyncOpts = std::llround(syncTime);
    } else if (delta > 1.1) {
      count = std::llround(delta);
    }
    if (count == 0) {
      ++DropFrames_;
      DupDropHappened_ = true;
      if (Opt.Verbose > 2) LogText(llVerbose, "*** drop!", this);
    } else if (count > 1) {
      DupFrames_ += static_cast<int>(count - 1);
      DupDropHappened_ = true;
      if (Opt.Verbose > 2)
        TFFLogger::Get().LogFmt(this, llVerbose, "*** %d dup!", static_cast<int>(count - 1));
    }
  } else {
    s.SyncOpts = std::llround(syncTime);
  }
  count = std::min<int64_t>(count, Opt.MaxFramesVideo - s.FrameNumber);
  if (count <= 0) return;

  for (int64_t i = 0; i < count && !StopRequested_; ++i) {
    frame->pts = s.SyncOpts;
    // With a motion-estimation threshold the source's picture types go on to the encoder.
    if (!Opt.MeThreshold) frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->quality = Opt.SameQuality ? ist.Quality : enc->global_quality;
    if (enc->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME))
      frame->top_field_first = Opt.TopFieldFirst == -1 ? frame->top_field_first : Opt.TopFieldFirst;
    if (PreviewFlags_ || Previewer_) DeliverPreview(ost, frame);
    EncodeFrame(ost, frame);
    ++s.SyncOpts;
    ++s.FrameNumber;
  }
}

bool TCustomFFmpeg::WantsEncodeWorker(const TOutputStream& ost) const {
  // Joined segments share their state across files, and vstats lines count pictures as the loop
  // sends them: both stay on the loop's thread, as does everything on a single core.
  return ost.S->Enc->codec_type == AVMEDIA_TYPE_VIDEO && !JoinMode && Opt.VStatsFileName.empty() &&
         ff::av_cpu_count() > 1;
}

void TCustomFFmpeg::EncodeFrame(TOutputStream& ost, AVFrame* frame) {
  TEncodeState& s = *ost.S;
  if (frame && frame->pts != AV_NOPTS_VALUE &&
      PastRunawayLimit(static_cast<double>(frame->pts) * ff::av_q2d(s.Enc->time_base)))
    return;
  // Decided at the stream's first frame, not again for every frame.
  if (frame && !s.WorkerDecided) {
    s.WorkerDecided = true;
    if (WantsEncodeWorker(ost))
      s.Worker = std::make_unique<TEncodeWorker>(
          [this](TOutputStream& queued, AVFrame* picture) { EncodeNow(queued, picture); });
  }
  if (s.Worker) {
    if (frame) {
      s.Worker->Push(ost, frame);
      return;
    }
    // The drain codes what is queued first, in order.
    s.Worker->Finish();
  }
  EncodeNow(ost, frame);
}

// Sends one frame (null drains) and muxes every packet the encoder returns.
void TCustomFFmpeg::EncodeNow(TOutputStream& ost, AVFrame* frame) {
  TEncodeState& s = *ost.S;
  AVCodecContext* enc = s.Enc;
  const bool video = enc->codec_type == AVMEDIA_TYPE_VIDEO;
  int rc = ff::avcodec_send_frame(enc, frame);
  if (rc < 0 && rc != AVERROR_EOF)
    throw FFmpegException(video ? "Video encoding failed" : "Audio encoding failed");
  AVPacket* packet = s.Packet.get();
  for (;;) {
    rc = ff::avcodec_receive_packet(enc, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) throw FFmpegException(video ? "Video encoding failed" : "Audio encoding failed");
    std::lock_guard mux(MuxLock_);
    size_t sideSize = 0;
    if (const uint8_t* stats =
            ff::av_packet_get_side_data(packet, AV_PKT_DATA_QUALITY_STATS, &sideSize);
        stats && sideSize >= 6) {
      s.CodedQuality = static_cast<int>(AV_RL32(stats));
      s.CodedAny = true;
      s.CodedPictType = stats[4];
      const int errors = std::min<int>(stats[5], 4);
      for (int e = 0; e < errors && sideSize >= 8 + 8u * (e + 1); ++e) {
        s.CodedError[e] = AV_RL64(stats + 8 + 8 * e);
        s.TotalError[e] += s.CodedError[e];
      }
    }
    s.CodedKey = packet->flags & AV_PKT_FLAG_KEY;
    s.LastFrameSize = packet->size;
    if (video)
      VideoSize_ += packet->size;
    else
      AudioSize_ += packet->size;
    if (s.PassLog && enc->stats_out) ff::fputs(enc->stats_out, s.PassLog.get());
    // One line per coded picture, also for those the encoder gives back only when drained.
    if (video && !Opt.VStatsFileName.empty()) WriteVStats(ost, packet->size, packet->pts);
    ff::av_packet_rescale_ts(packet, enc->time_base, ost.St->time_base);
    s.LastDts = packet->dts;
    s.LastDuration = packet->duration;
    WritePacket(ost, packet);
  }
}

void TCustomFFmpeg::FlushEncoder(TOutputStream& ost) {
  TEncodeState& s = *ost.S;
  if (!s.Opened || s.Copy) return;
  AVCodecContext* enc = s.Enc;
  if (enc->codec_type == AVMEDIA_TYPE_VIDEO && (s.Graph || s.Scaler)) {
    // A scaler holds no picture back; a graph may (a deinterlacer's last picture).
    TInputStream& ist = Ist_[ost.SourceIndex];
    if (s.Graph && ff::av_buffersrc_add_frame_flags(s.BufferSrc, nullptr, 0) >= 0)
      DrainFilterGraph(ost, ist);
    s.Graph.reset();
    s.Scaler.reset();
    s.GraphWidth = s.GraphHeight = 0;
  }
  if (enc->codec_type == AVMEDIA_TYPE_AUDIO) FlushAudioFifo(ost);
  if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) return;
  EncodeFrame(ost, nullptr);
}

// Converts the picture for the preview window or the preview callback, at most once per
// PreviewInterval. No lock is held while the window or the callback runs on the main thread.
void TCustomFFmpeg::DeliverPreview(TOutputStream& ost, const AVFrame* frame) {
  int flags;
  {
    std::lock_guard guard(PreviewLock());
    flags = PreviewFlags_;
  }
  if (!(flags & 1) && Previewer_) Previewer_.reset();
  const int bit = (flags & 2) && PreviewCallback ? 2 : (flags & 1) ? 1 : 0;
  if (!bit) return;
  const int64_t now = ff::av_gettime();
  if (now - LastPreview_ <= PreviewInterval) return;
  LastPreview_ = now;
  const int64_t pts = ff::av_rescale_q(frame->pts, ost.S->Enc->time_base, AV_TIME_BASE_Q);
  bool ok = PreviewPicture_.ToBitmap(frame->data, frame->linesize,
                                     static_cast<AVPixelFormat>(frame->format), frame->height,
                                     frame->width);
  if (!ok) LogText(llError, "Cannot initialize the toRGB conversion context", this);
  if (ok && bit == 2) {
    PreviewCallback(this, PreviewPicture_.Bitmap(), PictureCounter_, pts);
  } else if (ok) {
    if (!Previewer_) Previewer_ = std::make_unique<TPreviewer>();
    ok = Previewer_->ShowFrame(PreviewPicture_.Bitmap(), PictureCounter_, pts);
  }
  if (!ok) {
    {
      std::lock_guard guard(PreviewLock());
      PreviewFlags_ = PreviewFlags_ & ~bit;
    }
    if (bit == 1) Previewer_.reset();
  }
}
