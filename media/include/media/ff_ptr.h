#pragma once
// Owners for library objects: std::unique_ptr with the library's own free routine.
#include <memory>
#include <mutex>

#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace ff {

struct InputClose {
  void operator()(AVFormatContext* context) const { CloseLibraryInput(&context); }
};
struct OutputFree {
  void operator()(AVFormatContext* context) const {
    CloseLibraryOutput(context);
    avformat_free_context(context);
  }
};
// Codec contexts are freed under CodecLock, like every codec close.
struct CodecFree {
  void operator()(AVCodecContext* context) const {
    std::lock_guard lock(CodecLock());
    avcodec_free_context(&context);
  }
};
struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct DictFree {
  void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};
struct SwsFree {
  void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrFree {
  void operator()(SwrContext* context) const { swr_free(&context); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using DictPtr = std::unique_ptr<AVDictionary, DictFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

}  // namespace ff
