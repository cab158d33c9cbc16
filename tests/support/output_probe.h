/*
 * Opens a written file, records its format and duration, then reads every packet and accumulates
 * for each stream the counts, key packets, first timestamp, last end and largest forward timestamp
 * jump. A file that does not open yields Opened false with everything else at defaults.
 */
#pragma once
// Reopens a written file with libavformat and summarises its packets per stream.
#include <string>
#include <vector>

#include "media/ff.h"

namespace outputprobe {

struct TStreamSummary {
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID Codec = AV_CODEC_ID_NONE;
  int Packets = 0;
  int KeyPackets = 0;
  bool FirstIsKey = false;
  double FirstDts = 0, LastEnd = 0;  // seconds
  bool HasTime = false;
  double MaxDtsGap = 0;               // largest jump between consecutive dts, seconds
};

struct TFileSummary {
  bool Opened = false;
  std::string Format;
  double Duration = 0;  // seconds
  std::vector<TStreamSummary> Streams;
};

inline TFileSummary SummariseFile(const std::string& name) {
  TFileSummary summary;
  AVFormatContext* ctx = nullptr;
  if (ff::avformat_open_input(&ctx, name.c_str(), nullptr, nullptr) < 0) return summary;
  // Its result is ignored: Opened is set even when stream info is not found.
  ff::avformat_find_stream_info(ctx, nullptr);
  summary.Opened = true;
  summary.Format = ctx->iformat->name;
  // Converts the microsecond duration, so 3000000 becomes 3.0; an unknown or non-positive duration
  // gives 0.
  summary.Duration = ctx->duration > 0 ? ctx->duration / 1e6 : 0;
  summary.Streams.resize(ctx->nb_streams);
  std::vector<double> lastDts(ctx->nb_streams, 0);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    summary.Streams[i].Type = ctx->streams[i]->codecpar->codec_type;
    summary.Streams[i].Codec = ctx->streams[i]->codecpar->codec_id;
  }
  AVPacket* packet = ff::av_packet_alloc();
  while (ff::av_read_frame(ctx, packet) >= 0) {
    TStreamSummary& s = summary.Streams[packet->stream_index];
    const double tb = ff::av_q2d(ctx->streams[packet->stream_index]->time_base);
    // Uses dts and falls back to pts when dts is missing.
    const int64_t ts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (s.Packets == 0) s.FirstIsKey = packet->flags & AV_PKT_FLAG_KEY;
    if (ts != AV_NOPTS_VALUE) {
      const double t = ts * tb;
      if (!s.HasTime) {
        s.FirstDts = t;
        s.HasTime = true;
      } else if (t - lastDts[packet->stream_index] > s.MaxDtsGap) {
        s.MaxDtsGap = t - lastDts[packet->stream_index];
      }
      lastDts[packet->stream_index] = t;
      // For example, a time base of 1/25, ts 74 and duration 1 give 3.0.
      s.LastEnd = std::max(s.LastEnd, t + packet->duration * tb);
    }
    ++s.Packets;
    if (packet->flags & AV_PKT_FLAG_KEY) ++s.KeyPackets;
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  ff::avformat_close_input(&ctx);
  return summary;
}

}  // namespace outputprobe
