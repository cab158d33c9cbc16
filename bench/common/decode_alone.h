#pragma once
// The yardstick of the player's and the preview's CPU goals: the process CPU seconds of decoding
// every stream of a file with one thread per decoder (as the player decodes), nothing else.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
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

// A file opened for decoding every stream with one thread per decoder (as the player decodes);
// no input when it cannot be opened.
struct TDecodingInput {
  ff::InputPtr Input;
  std::vector<ff::CodecPtr> Codecs;  // by stream; empty where no decoder opens
};

inline TDecodingInput OpenForDecoding(const std::string& file) {
  TDecodingInput result;
  AVFormatContext* input = nullptr;
  if (OpenLibraryInput(&input, ToLibraryFileName(file), nullptr, nullptr) < 0) return result;
  result.Input.reset(input);
  ff::avformat_find_stream_info(input, nullptr);
  result.Codecs.resize(input->nb_streams);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVCodec* codec = ff::avcodec_find_decoder(input->streams[i]->codecpar->codec_id);
    if (!codec) continue;
    ff::CodecPtr& context = result.Codecs[i];
    context.reset(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(context.get(), input->streams[i]->codecpar);
    context->thread_count = 1;
    if (ff::avcodec_open2(context.get(), codec, nullptr) < 0) context.reset();
  }
  return result;
}

// CPU seconds of a decoding run and the video pictures it decoded; NaN seconds when the file
// cannot be opened.
struct TDecoded {
  double Cpu = NAN;
  int Pictures = 0;
};

inline TDecoded DecodeAlone(const std::string& file) {
  TDecoded result;
  TDecodingInput opened = OpenForDecoding(file);
  if (!opened.Input) return result;
  AVFormatContext* input = opened.Input.get();
  std::vector<ff::CodecPtr>& codecs = opened.Codecs;
  ff::PacketPtr packet(ff::av_packet_alloc());
  ff::FramePtr frame(ff::av_frame_alloc());
  const double start = CpuSeconds();
  const auto decode = [&](AVCodecContext* codec, const AVPacket* p) {
    if (codec && ff::avcodec_send_packet(codec, p) >= 0)
      while (ff::avcodec_receive_frame(codec, frame.get()) >= 0) {
        result.Pictures += codec->codec_type == AVMEDIA_TYPE_VIDEO;
        ff::av_frame_unref(frame.get());
      }
  };
  while (ff::av_read_frame(input, packet.get()) >= 0) {
    decode(codecs[packet->stream_index].get(), packet.get());
    ff::av_packet_unref(packet.get());
  }
  for (ff::CodecPtr& codec : codecs) decode(codec.get(), nullptr);  // the pictures held back
  result.Cpu = CpuSeconds() - start;
  return result;
}

// The paced reference: a bare loop of the same decoding at the pace of the pictures' times
// (sleeping until each is due) that scales every picture for a width x height surface with the
// display's scaler (fast bilinear into RGB32), all on one thread with nothing else. It is a
// point of comparison, not a lower bound: a player may spend less (it may decode ahead instead
// of after a sleep, or scale differently), and the goals are set against decoding alone. Pacing
// makes decoding dearer than the batch figure above (each picture starts with cold caches after
// the sleep). NaN seconds when the file cannot be opened. Takes the file's own playing time.
inline TDecoded PacedReference(const std::string& file, int width, int height) {
  TDecoded result;
  TDecodingInput opened = OpenForDecoding(file);
  if (!opened.Input) return result;
  AVFormatContext* input = opened.Input.get();
  std::vector<ff::CodecPtr>& codecs = opened.Codecs;
  ff::PacketPtr packet(ff::av_packet_alloc());
  ff::FramePtr frame(ff::av_frame_alloc());
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4);
  uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
  int strides[4] = {width * 4, 0, 0, 0};
  const auto begin = std::chrono::steady_clock::now();
  double first = NAN;
  const double start = CpuSeconds();
  const auto decode = [&](AVCodecContext* codec, const AVStream* stream, const AVPacket* p) {
    if (codec && ff::avcodec_send_packet(codec, p) >= 0) {
      while (ff::avcodec_receive_frame(codec, frame.get()) >= 0) {
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
          ++result.Pictures;
          if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            const double time = frame->best_effort_timestamp * av_q2d(stream->time_base);
            if (std::isnan(first)) first = time;
            std::this_thread::sleep_until(begin + std::chrono::duration<double>(time - first));
          }
          scaler = ff::sws_getCachedContext(
              scaler, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
              height, AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
          if (scaler)
            ff::sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        }
        ff::av_frame_unref(frame.get());
      }
    }
  };
  while (ff::av_read_frame(input, packet.get()) >= 0) {
    decode(codecs[packet->stream_index].get(), input->streams[packet->stream_index], packet.get());
    ff::av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < codecs.size(); ++i) decode(codecs[i].get(), input->streams[i], nullptr);
  result.Cpu = CpuSeconds() - start;
  ff::sws_freeContext(scaler);
  return result;
}

}  // namespace bench
