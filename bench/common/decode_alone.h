#pragma once
// The yardstick of the player's and the preview's CPU goals: the process CPU seconds of decoding
// every stream of a file with one thread per decoder (as the player decodes), nothing else.
#include <sys/resource.h>

#include <cmath>
#include <string>
#include <vector>

#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/wide_name.h"

namespace bench {

inline double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// NaN when the file cannot be opened.
inline double DecodeAloneCpu(const std::string& file) {
  AVFormatContext* input = nullptr;
  if (OpenLibraryInput(&input, ToLibraryFileName(file), nullptr, nullptr) < 0) return NAN;
  ff::InputPtr owner(input);
  ff::avformat_find_stream_info(input, nullptr);
  std::vector<ff::CodecPtr> codecs(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodec* codec = ff::avcodec_find_decoder(input->streams[i]->codecpar->codec_id);
    if (!codec) continue;
    codecs[i].reset(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(codecs[i].get(), input->streams[i]->codecpar);
    codecs[i]->thread_count = 1;
    if (ff::avcodec_open2(codecs[i].get(), codec, nullptr) < 0) codecs[i].reset();
  }
  ff::PacketPtr packet(ff::av_packet_alloc());
  ff::FramePtr frame(ff::av_frame_alloc());
  const double start = CpuSeconds();
  while (ff::av_read_frame(input, packet.get()) >= 0) {
    AVCodecContext* codec = codecs[packet->stream_index].get();
    if (codec && ff::avcodec_send_packet(codec, packet.get()) >= 0)
      while (ff::avcodec_receive_frame(codec, frame.get()) >= 0) ff::av_frame_unref(frame.get());
    ff::av_packet_unref(packet.get());
  }
  return CpuSeconds() - start;
}

}  // namespace bench
