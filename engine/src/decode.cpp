// Packet decoding and stream copy: the stream clocks, decoded frames handed to the output paths,
// copied packets with rewritten times, and the muxing step with bitstream filters.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "media/ff.h"
#include "media/lib_error.h"
#include "media/log_router.h"

namespace {

// Scales samples in place by volume/256 with clipping, for any sample format.
void ApplyVolume(AVFrame* frame, int volume) {
  const int planar = ff::av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format));
  const int channels = frame->ch_layout.nb_channels;
  const int planes = planar ? channels : 1;
  const int count = frame->nb_samples * (planar ? 1 : channels);
  const double factor = volume / 256.0;
  for (int p = 0; p < planes; ++p) {
    uint8_t* data = frame->extended_data[p];
    switch (ff::av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format))) {
      case AV_SAMPLE_FMT_U8:
        for (int i = 0; i < count; ++i) {
          const int v = (((data[i] - 128) * volume + 128) >> 8) + 128;
          data[i] = static_cast<uint8_t>(av_clip_uint8(v));
        }
        break;
      case AV_SAMPLE_FMT_S16: {
        auto* samples = reinterpret_cast<int16_t*>(data);
        for (int i = 0; i < count; ++i)
          samples[i] = static_cast<int16_t>(av_clip_int16((samples[i] * volume + 128) >> 8));
        break;
      }
      case AV_SAMPLE_FMT_S32: {
        auto* samples = reinterpret_cast<int32_t*>(data);
        for (int i = 0; i < count; ++i)
          samples[i] = static_cast<int32_t>(av_clipl_int32((static_cast<int64_t>(samples[i]) * volume + 128) >> 8));
        break;
      }
      case AV_SAMPLE_FMT_FLT: {
        auto* samples = reinterpret_cast<float*>(data);
        for (int i = 0; i < count; ++i) samples[i] = av_clipf(static_cast<float>(samples[i] * factor), -1.0f, 1.0f);
        break;
      }
      case AV_SAMPLE_FMT_DBL: {
        auto* samples = reinterpret_cast<double*>(data);
        for (int i = 0; i < count; ++i) samples[i] = av_clipd(samples[i] * factor, -1.0, 1.0);
        break;
      }
      default:
        break;
    }
  }
}

// How long a decoded picture is shown, µs: the container's duration for its packet; else the
// decoder's picture rate, with the repeated fields it signals (MPEG-2 pulldown, H.264 picture
// structure); else the stream's average or base rate.
int64_t PictureDuration(const TInputStream& ist, const AVFrame* frame) {
  const AVStream* st = ist.St;
  if (frame->pkt_duration > 0)
    return ff::av_rescale_q(frame->pkt_duration, st->time_base, AV_TIME_BASE_Q);
  const AVRational rate = ist.Decoder ? ist.Decoder->framerate : AVRational{0, 1};
  const int codec = st->codecpar->codec_id;
  const bool codedRate = codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO ||
                         codec == AV_CODEC_ID_H264 || codec == AV_CODEC_ID_HEVC;
  if (codedRate && rate.num > 0 && rate.den > 0)
    return ff::av_rescale_q(2 + std::max(0, frame->repeat_pict), AVRational{rate.den, 2 * rate.num},
                            AV_TIME_BASE_Q);
  for (const AVRational guess : {st->avg_frame_rate, st->r_frame_rate})
    if (guess.num > 0 && guess.den > 0) return ff::av_rescale_q(1, av_inv_q(guess), AV_TIME_BASE_Q);
  return 0;
}

// Reading starts at the key picture before a file's start position: what decodes before that
// position is dropped, and the sound frame across it loses its samples up to it, so sound and
// picture start together at the position asked for. The first picture kept is the first one
// from the position on (a tenth of a picture earlier still counts, for times rounded by the
// container), as a file converted whole places its pictures. False: the frame is dropped.
bool ReachesStart(TInputStream& ist, AVFrame* frame, int64_t start) {
  const bool audio = ist.St->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  if (audio && frame->sample_rate <= 0) return true;
  const int64_t length = audio ? static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE /
                                     frame->sample_rate
                               : PictureDuration(ist, frame);
  if (ist.Pts + (audio ? length : std::max<int64_t>(length / 10, 1)) <= start) {
    ist.NextPts = ist.Pts + length;
    return false;
  }
  ist.BeforeStart = false;
  if (!audio || ist.Pts >= start) return true;
  const int skip = static_cast<int>(std::min<int64_t>(
      ff::av_rescale_q(start - ist.Pts, AV_TIME_BASE_Q, AVRational{1, frame->sample_rate}),
      frame->nb_samples - 1));
  if (skip <= 0 || ff::av_frame_make_writable(frame) < 0) return true;
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const int channels = frame->ch_layout.nb_channels;
  const bool planar = ff::av_sample_fmt_is_planar(format);
  const size_t unit = static_cast<size_t>(ff::av_get_bytes_per_sample(format)) * (planar ? 1 : channels);
  const int planes = planar ? channels : 1;
  for (int p = 0; p < planes; ++p)
    std::memmove(frame->extended_data[p], frame->extended_data[p] + unit * skip,
                 unit * (frame->nb_samples - skip));
  frame->nb_samples -= skip;
  ist.Pts += static_cast<int64_t>(skip) * AV_TIME_BASE / frame->sample_rate;
  if (frame->pts != AV_NOPTS_VALUE)
    frame->pts += ff::av_rescale_q(skip, AVRational{1, frame->sample_rate}, ist.St->time_base);
  return true;
}

}  // namespace

int TCustomFFmpeg::DecodePacket(int istIndex, const AVPacket* packet, bool drainEncoders) {
  TInputStream& ist = Ist_[istIndex];
  AVStream* st = ist.St;
  const int type = st->codecpar->codec_type;
  if (ist.NextPts == AV_NOPTS_VALUE) ist.NextPts = ist.Pts;
  if (packet && packet->dts != AV_NOPTS_VALUE)
    ist.NextPts = ist.Pts = ff::av_rescale_q(packet->dts, st->time_base, AV_TIME_BASE_Q);

  if (!ist.DecodingNeeded) {
    if (!packet) return 0;
    ist.Pts = ist.NextPts;
    if (type == AVMEDIA_TYPE_AUDIO && st->codecpar->sample_rate > 0) {
      int frameSize = st->codecpar->frame_size;
      if (frameSize <= 0 && packet->duration > 0)
        ist.NextPts += ff::av_rescale_q(packet->duration, st->time_base, AV_TIME_BASE_Q);
      else
        ist.NextPts += static_cast<int64_t>(frameSize) * AV_TIME_BASE / st->codecpar->sample_rate;
    } else if (type == AVMEDIA_TYPE_VIDEO) {
      if (packet->duration > 0)
        ist.NextPts += ff::av_rescale_q(packet->duration, st->time_base, AV_TIME_BASE_Q);
      else if (st->avg_frame_rate.num)
        ist.NextPts += ff::av_rescale_q(1, av_inv_q(st->avg_frame_rate), AV_TIME_BASE_Q);
    }
    if (Opt.StartTime == 0 || ist.Pts >= Opt.StartTime)
      for (TOutputStream& ost : Ost_)
        if (ost.SourceIndex == istIndex && ost.Active) {
          if (!ost.S->Copy) throw std::runtime_error("Assertion failure");
          CopyPacket(ost, ist, packet);
        }
    return 0;
  }

  if (type == AVMEDIA_TYPE_SUBTITLE) {
    if (!packet) return 0;
    AVSubtitle subtitle{};
    int got = 0;
    if (ff::avcodec_decode_subtitle2(ist.Decoder, &subtitle, &got, const_cast<AVPacket*>(packet)) < 0)
      return -1;
    if (got) {
      if (Opt.StartTime == 0 || ist.Pts >= Opt.StartTime)
        for (TOutputStream& ost : Ost_)
          if (ost.SourceIndex == istIndex && ost.Active) {
            if (ost.S->Copy)
              CopyPacket(ost, ist, packet);
            else
              DoSubtitleOut(ost, ist, &subtitle, packet->pts == AV_NOPTS_VALUE
                                                     ? AV_NOPTS_VALUE
                                                     : ff::av_rescale_q(packet->pts, st->time_base,
                                                                        AV_TIME_BASE_Q));
          }
      ff::avsubtitle_free(&subtitle);
    }
    return 0;
  }
  if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) return -1;

  int rc = ff::avcodec_send_packet(ist.Decoder, packet);
  if (rc < 0 && rc != AVERROR_EOF && packet) return -1;
  int frames = 0;
  AVFrame* frame = DecodedFrame_.get();
  for (;;) {
    rc = ff::avcodec_receive_frame(ist.Decoder, frame);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) return -1;
    if (++frames == 2 && packet && type == AVMEDIA_TYPE_AUDIO && !ist.MultiFrameWarned && Opt.Verbose > 0) {
      ist.MultiFrameWarned = true;
      TFFLogger::Get().LogFmt(this, llError, "Multiple frames in a packet from stream %d", ist.StreamIndex);
    }
    // The stream clock: the frame's own time when it has one, else the expected one.
    const int64_t ts = frame->best_effort_timestamp;
    // A stream without any times (a bare H.264 or MPEG-2 stream) shows its first picture at 0:
    // the clock starts early by the decoder's delay only for decode times.
    if (type == AVMEDIA_TYPE_VIDEO && ts == AV_NOPTS_VALUE && !ist.PictureSeen && ist.NextPts < 0)
      ist.NextPts = 0;
    if (type == AVMEDIA_TYPE_VIDEO) ist.PictureSeen = true;
    ist.Pts = ts != AV_NOPTS_VALUE ? ff::av_rescale_q(ts, st->time_base, AV_TIME_BASE_Q) : ist.NextPts;
    // Pictures come out of the decoder in the order they are shown, so their times grow. One
    // that is not after the last was given a time in decoding order (muxers that write each
    // picture's decode time as its presentation time too): it is shown after the last picture
    // instead of being dropped as late.
    if (type == AVMEDIA_TYPE_VIDEO && ist.LastPicture != AV_NOPTS_VALUE &&
        ist.Pts <= ist.LastPicture)
      ist.Pts = ist.LastPictureEnd;
    if (ist.BeforeStart) {
      const TInputFile& input = InputFiles[ist.FileIndex];
      if (!ReachesStart(ist, frame, input.SeekStart + input.TsOffset)) {
        ff::av_frame_unref(frame);
        continue;
      }
    }
    if (type == AVMEDIA_TYPE_AUDIO) {
      if (frame->sample_rate > 0)
        ist.NextPts = ist.Pts + static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
      if (Opt.AudioVolume != 256) ApplyVolume(frame, Opt.AudioVolume);
    } else {
      ist.NextPts = ist.Pts + PictureDuration(ist, frame);
      ist.LastPicture = ist.Pts;
      ist.LastPictureEnd = std::max(ist.NextPts, ist.Pts + 1);
      ist.Quality = frame->quality;
      PreprocessPicture(ist, frame);
    }
    if (Opt.RateEmu) {
      const int64_t ahead = ist.Pts - (ff::av_gettime() - ist.Start);
      if (ahead > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(ahead / 1000));
    }
    if (Opt.StartTime == 0 || ist.Pts >= Opt.StartTime) {
      for (TOutputStream& ost : Ost_) {
        if (ost.SourceIndex != istIndex || !ost.Active || !ost.S->EncodingNeeded) continue;
        if (type == AVMEDIA_TYPE_VIDEO)
          FeedVideoFrame(ost, ist, frame);
        else
          DoAudioOut(ost, ist, frame);
      }
    }
    ff::av_frame_unref(frame);
  }

  if (!packet) {
    // The decoder is drained; reopen it for a later segment, and drain the encoders it feeds.
    ff::avcodec_flush_buffers(ist.Decoder);
    if (drainEncoders)
      for (TOutputStream& ost : Ost_)
        if (ost.SourceIndex == istIndex && ost.S->EncodingNeeded) FlushEncoder(ost);
  }
  return 0;
}

namespace {

// Decode time of a packet that has only a presentation time: the smallest of the last delay + 1
// presentation times, the window filled ahead with times one duration apart.
int64_t DtsFromPts(std::vector<int64_t>& window, int64_t pts, int64_t duration, int delay) {
  if (delay <= 0) return pts;
  if (window.size() != static_cast<size_t>(delay) + 1) window.assign(delay + 1, AV_NOPTS_VALUE);
  window[0] = pts;
  for (int i = 1; i <= delay && window[i] == AV_NOPTS_VALUE; ++i)
    window[i] = pts + (i - delay - 1) * duration;
  for (int i = 0; i < delay && window[i] > window[i + 1]; ++i) std::swap(window[i], window[i + 1]);
  return window[0];
}

// Held pictures wait at most this many packets for the next anchor.
constexpr size_t MaxHeldPackets = 64;

}  // namespace

// Copies one packet with both times in the output stream's time base. A missing decode time
// comes from the presentation times (reordering window) or, without either, from the stream
// clock. A picture of a reordered stream without a presentation time (disc muxers write times
// on some packets only) is an anchor shown when the next anchor is decoded: it waits, with the
// packets after it, for that anchor's decode time.
void TCustomFFmpeg::CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet) {
  TEncodeState& s = *ost.S;
  if (s.FrameNumber == 0 && !(packet->flags & AV_PKT_FLAG_KEY) && !Opt.CopyInitialNonKeyframes) return;
  AVPacket* out = s.Packet.get();
  if (ff::av_packet_ref(out, packet) < 0) throw FFmpegException("Not enough memory");
  const AVRational from = ist.St->time_base;
  const AVRational to = ost.St->time_base;
  const int type = ist.St->codecpar->codec_type;
  const int64_t start = ff::av_rescale_q(Opt.StartTime, AV_TIME_BASE_Q, to);
  out->duration = ff::av_rescale_q(packet->duration, from, to);
  out->pts = packet->pts != AV_NOPTS_VALUE ? ff::av_rescale_q(packet->pts, from, to) - start
                                           : AV_NOPTS_VALUE;
  const int delay = type == AVMEDIA_TYPE_VIDEO ? std::max(0, ist.St->codecpar->video_delay) : 0;
  if (packet->dts != AV_NOPTS_VALUE)
    out->dts = ff::av_rescale_q(packet->dts, from, to) - start;
  else if (out->pts != AV_NOPTS_VALUE)
    out->dts = DtsFromPts(s.PtsWindow, out->pts, out->duration, delay);
  else
    out->dts = ff::av_rescale_q(ist.Pts, AV_TIME_BASE_Q, to) - start;
  if (out->pts == AV_NOPTS_VALUE && delay == 0) out->pts = out->dts;
  if (PastRunawayLimit(static_cast<double>(out->pts != AV_NOPTS_VALUE ? out->pts : out->dts) *
                       ff::av_q2d(to))) {
    ff::av_packet_unref(out);
    return;
  }
  std::lock_guard mux(MuxLock_);
  if (type == AVMEDIA_TYPE_AUDIO)
    AudioSize_ += packet->size;
  else if (type == AVMEDIA_TYPE_VIDEO) {
    VideoSize_ += packet->size;
    ++s.SyncOpts;
  }
  s.CodedKey = packet->flags & AV_PKT_FLAG_KEY;
  s.LastDts = out->dts;
  s.LastDuration = out->duration;
  ++s.FrameNumber;
  const bool anchor = delay > 0 && (out->pts == AV_NOPTS_VALUE || out->pts > out->dts);
  if (anchor && !s.Held.empty()) ReleaseHeldPackets(ost, out->dts);
  if (out->pts == AV_NOPTS_VALUE || !s.Held.empty()) {
    s.Held.emplace_back(ff::av_packet_alloc());
    if (!s.Held.back()) throw FFmpegException("Not enough memory");
    ff::av_packet_move_ref(s.Held.back().get(), out);
    if (s.Held.size() > MaxHeldPackets) ReleaseHeldPackets(ost, AV_NOPTS_VALUE);
    return;
  }
  WritePacket(ost, out);
  ff::av_packet_unref(out);
}

void TCustomFFmpeg::ReleaseHeldPackets(TOutputStream& ost, int64_t nextAnchorDts) {
  TEncodeState& s = *ost.S;
  if (s.Held.empty()) return;
  AVPacket* first = s.Held.front().get();
  if (first->pts == AV_NOPTS_VALUE) {
    // At the end (or without a later anchor) the picture is shown after the last one held.
    const AVPacket* last = s.Held.back().get();
    int64_t duration = last->duration;
    if (duration <= 0 && ost.St->avg_frame_rate.num > 0)
      duration = ff::av_rescale_q(1, av_inv_q(ost.St->avg_frame_rate), ost.St->time_base);
    first->pts = nextAnchorDts != AV_NOPTS_VALUE && nextAnchorDts > first->dts
                     ? nextAnchorDts
                     : std::max(first->dts, last->dts + std::max<int64_t>(duration, 1));
  }
  while (!s.Held.empty()) {
    ff::PacketPtr packet = std::move(s.Held.front());
    s.Held.pop_front();
    if (packet->pts == AV_NOPTS_VALUE) packet->pts = packet->dts;
    WritePacket(ost, packet.get());
  }
}

void TCustomFFmpeg::FlushCopiedStream(TOutputStream& ost) {
  ReleaseHeldPackets(ost, AV_NOPTS_VALUE);
  if (!ost.S->Bsfs.empty()) FilterPacket(ost, 0, nullptr);
}

// Hands one packet to the muxer.
void TCustomFFmpeg::MuxPacket(TOutputStream& ost, AVPacket* p) {
  TEncodeState& s = *ost.S;
  AVFormatContext* ctx = OutputFiles[ost.FileIndex].Ctx;
  p->stream_index = ost.Index;
  // Decode times must grow: where joined or jumping inputs would step back, the packet moves
  // just past the previous one instead of failing the whole file.
  if (p->dts != AV_NOPTS_VALUE && s.LastMuxDts != AV_NOPTS_VALUE && p->dts <= s.LastMuxDts &&
      !(ctx->oformat->flags & AVFMT_NOTIMESTAMPS)) {
    if (Opt.Verbose > 1)
      TFFLogger::Get().LogFmt(this, llVerbose,
                              "Non-monotonous DTS in output stream %d.%d; moved from %" PRId64
                              " to %" PRId64,
                              ost.FileIndex, ost.Index, p->dts, s.LastMuxDts + 1);
    const int64_t shift = s.LastMuxDts + 1 - p->dts;
    p->dts += shift;
    if (p->pts != AV_NOPTS_VALUE && p->pts < p->dts) p->pts = p->dts;
  }
  if (p->dts != AV_NOPTS_VALUE) s.LastMuxDts = p->dts;
  const int rc = ff::av_interleaved_write_frame(ctx, p);
  if (rc < 0) throw FFmpegException(FormatLibError("av_interleaved_write_frame()", rc));
}

void TCustomFFmpeg::WritePacket(TOutputStream& ost, AVPacket* packet) {
  packet->stream_index = ost.Index;
  if (ost.S->Bsfs.empty())
    MuxPacket(ost, packet);
  else
    FilterPacket(ost, 0, packet);
}

// Runs a packet (none: the end of the stream) through bitstream filter `index` and on, and every
// packet the filter gives back through the rest. A filter that fails lets the packet it was
// given go on unfiltered (or ends the run with exit on error); the stream keeps flowing.
void TCustomFFmpeg::FilterPacket(TOutputStream& ost, size_t index, AVPacket* packet) {
  TEncodeState& s = *ost.S;
  if (index == s.Bsfs.size()) {
    if (packet) MuxPacket(ost, packet);
    return;
  }
  AVBSFContext* bsf = s.Bsfs[index].get();
  auto failed = [&](int rc) {
    const std::string message =
        Format("%s failed for stream %d, codec %s", s.BsfNames[index].c_str(), ost.Index,
               s.Copy ? "copy" : (s.Enc->codec ? s.Enc->codec->name : "copy")) +
        ": " + LibErrorText(rc);
    if (Opt.ExitOnError) throw FFmpegException(message);
    LogText(llError, message, this);
  };
  ff::PacketPtr backup(packet ? ff::av_packet_clone(packet) : nullptr);  // for a failed receive
  int rc = ff::av_bsf_send_packet(bsf, packet);
  if (rc < 0) {
    // A refused packet is left as it was.
    if (packet || rc != AVERROR_EOF) failed(rc);
    FilterPacket(ost, index + 1, packet);
    return;
  }
  if (s.BsfPackets.size() < s.Bsfs.size()) s.BsfPackets.resize(s.Bsfs.size());
  if (!s.BsfPackets[index]) s.BsfPackets[index].reset(ff::av_packet_alloc());
  AVPacket* out = s.BsfPackets[index].get();
  if (!out) throw FFmpegException("Not enough memory");
  for (;;) {
    rc = ff::av_bsf_receive_packet(bsf, out);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) {
      failed(rc);
      if (backup) FilterPacket(ost, index + 1, backup.get());
      break;
    }
    backup.reset();  // the filter gave something for it
    out->stream_index = ost.Index;
    FilterPacket(ost, index + 1, out);
    ff::av_packet_unref(out);
  }
  if (!packet) FilterPacket(ost, index + 1, nullptr);
}

void TCustomFFmpeg::DoSubtitleOut(TOutputStream& ost, TInputStream&, AVSubtitle* subtitle, int64_t pts) {
  if (pts == AV_NOPTS_VALUE) {
    if (Opt.ExitOnError) throw FFmpegException("Subtitle packets must have a pts");
    LogText(llError, "Subtitle packets must have a pts", this);
    return;
  }
  TEncodeState& s = *ost.S;
  static constexpr int SubtitleBufferSize = 1024 * 1024;
  std::vector<uint8_t> buffer(SubtitleBufferSize);
  const int copies = s.Enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    const int64_t time = pts + static_cast<int64_t>(subtitle->start_display_time) * 1000;
    subtitle->end_display_time -= subtitle->start_display_time;
    subtitle->start_display_time = 0;
    subtitle->pts = time;
    const int size = ff::avcodec_encode_subtitle(s.Enc, buffer.data(), SubtitleBufferSize, subtitle);
    if (size < 0) throw FFmpegException("Subtitle encoding failed");
    AVPacket* packet = s.Packet.get();
    if (ff::av_new_packet(packet, size) < 0) throw FFmpegException("Not enough memory");
    std::memcpy(packet->data, buffer.data(), static_cast<size_t>(size));
    packet->pts = packet->dts = ff::av_rescale_q(time, AV_TIME_BASE_Q, ost.St->time_base);
    packet->duration = ff::av_rescale_q(subtitle->end_display_time, {1, 1000}, ost.St->time_base);
    if (copies == 2 && i == 1)
      packet->pts = packet->dts = packet->pts + ff::av_rescale_q(90LL * subtitle->end_display_time,
                                                                 {1, 90000}, ost.St->time_base);
    std::lock_guard mux(MuxLock_);
    WritePacket(ost, packet);
  }
}
