/*
 * Opens a media file, reads every packet to the end while keeping per-stream packet, byte and
 * end-time counts, and decodes the best video stream to count pictures and decoding errors.
 * TOutputFigures holds those counts: Text formats them and OutputHolds judges them against an
 * expected duration. ReadOutput takes CodecLock around stream probing, decoder opening and decoder
 * freeing, so it queues behind any other code holding that lock for those steps.
 */
#pragma once
// Whether a benchmark's output is a real file: it opens, and its streams are read to the end with
// the video decoded (pictures that do not decode count as errors). The libraries must be loaded.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace bench {

struct TOutputStreamFigures {
  std::string Codec;
  int Packets = 0;
  int64_t Bytes = 0;
  double End = 0;  // seconds
};

struct TOutputFigures {
  bool Opened = false;
  std::vector<TOutputStreamFigures> Streams;
  int Pictures = 0;  // decoded video pictures
  int Errors = 0;    // decoding errors
  double Seconds() const {
    double end = 0;
    // The file lasts as long as its longest stream; with no streams this stays 0.
    for (const TOutputStreamFigures& s : Streams) end = std::max(end, s.End);
    return end;
  }
  // "mpeg4 250 packets 10.000 s 1234 bytes, ...; decoded 250 pictures, 0 errors"
  std::string Text() const {
    if (!Opened) return "cannot open";
    std::string text;
    for (const TOutputStreamFigures& s : Streams) {
      char line[256];
      // The separator goes before every stream but the first.
      std::snprintf(line, sizeof line, "%s%s %d packets %.3f s %lld bytes",
                    text.empty() ? "" : ", ", s.Codec.c_str(), s.Packets, s.End,
                    static_cast<long long>(s.Bytes));
      text += line;
    }
    return text + "; decoded " + std::to_string(Pictures) + " pictures, " + std::to_string(Errors) +
           " errors";
  }
};

inline TOutputFigures ReadOutput(const std::string& fileName) {
  TOutputFigures figures;
  AVFormatContext* ctx = nullptr;
  // A file that does not open comes back with Opened false and no streams, so Text prints "cannot
  // open" and OutputHolds rejects it.
  if (OpenLibraryInput(&ctx, ToLibraryFileName(fileName), nullptr, nullptr) < 0) return figures;
  figures.Opened = true;
  {
    std::lock_guard lock(CodecLock());
    // The result is ignored: a file whose probing fails is still read packet by packet.
    ff::avformat_find_stream_info(ctx, nullptr);
  }
  figures.Streams.resize(ctx->nb_streams);
  // A negative result means no video stream, so no decoder is made and Pictures stays 0.
  const int video = ff::av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  AVCodecContext* decoder = nullptr;
  if (video >= 0) {
    const AVCodecParameters* par = ctx->streams[video]->codecpar;
    if (const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id)) {
      decoder = ff::avcodec_alloc_context3(codec);
      ff::avcodec_parameters_to_context(decoder, par);
      std::lock_guard lock(CodecLock());
      // If the decoder fails to open, it is freed and set to null; packets are still counted but
      // nothing is decoded.
      if (ff::avcodec_open2(decoder, codec, nullptr) < 0) ff::avcodec_free_context(&decoder);
    }
  }
  AVPacket* packet = ff::av_packet_alloc();
  AVFrame* frame = ff::av_frame_alloc();
  auto decode = [&](const AVPacket* p) {
    // A refused packet counts as an error, but the decoder is still drained of any pictures it
    // holds.
    if (ff::avcodec_send_packet(decoder, p) < 0) ++figures.Errors;
    int rc;
    while ((rc = ff::avcodec_receive_frame(decoder, frame)) >= 0) {
      ++figures.Pictures;
      if (frame->decode_error_flags) ++figures.Errors;
    }
    // Draining ends normally with EAGAIN (more input needed) or, after the null flush, EOF; any
    // other code counts as one more error.
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) ++figures.Errors;
  };
  while (ff::av_read_frame(ctx, packet) >= 0) {
    TOutputStreamFigures& s = figures.Streams[static_cast<unsigned>(packet->stream_index)];
    ++s.Packets;
    s.Bytes += packet->size;
    if (packet->pts != AV_NOPTS_VALUE)
      s.End = std::max(s.End, (packet->pts + packet->duration) *
                                  ff::av_q2d(ctx->streams[packet->stream_index]->time_base));
    if (decoder && packet->stream_index == video) decode(packet);
    ff::av_packet_unref(packet);
  }
  // A null packet flushes the decoder, so pictures it still buffers are counted too.
  if (decoder) decode(nullptr);
  ff::av_packet_free(&packet);
  ff::av_frame_free(&frame);
  {
    std::lock_guard lock(CodecLock());
    // The decoder is freed under the same lock that guarded its opening.
    ff::avcodec_free_context(&decoder);
  }
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    figures.Streams[i].Codec = ff::avcodec_get_name(ctx->streams[i]->codecpar->codec_id);
  CloseLibraryInput(&ctx);
  return figures;
}

// An output that opened, has packets, lasts about as long as expected (within a second) and whose
// pictures decoded without errors.
inline bool OutputHolds(const TOutputFigures& figures, double seconds) {
  int packets = 0;
  for (const TOutputStreamFigures& s : figures.Streams) packets += s.Packets;
  // The duration must fall strictly inside one second of the goal: for 10 s, 9.0 and 11.0 fail and
  // 9.5 passes.
  return figures.Opened && packets > 0 && figures.Errors == 0 && figures.Seconds() > seconds - 1 &&
         figures.Seconds() < seconds + 1;
}

}  // namespace bench
