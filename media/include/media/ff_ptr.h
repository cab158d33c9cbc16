/*
 * Owns library objects through std::unique_ptr aliases, each with a deleter that calls the
 * matching release routine. Inside namespace ff, the unqualified names in the deleters resolve to
 * ff's slots rather than the global functions. An owner holding a non-null pointer must therefore
 * be destroyed only after the loader has bound that library. unique_ptr never calls a deleter on
 * null. Routines that take a pointer to the pointer receive the deleter's local copy, so the owner
 * is not touched by their nulling.
 */
#pragma once
// Owners for library objects: std::unique_ptr with the library's own free routine.
#include <memory>
#include <mutex>

#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace ff {

// Passes the context by address to CloseLibraryInput.
struct InputClose {
  void operator()(AVFormatContext* context) const { CloseLibraryInput(&context); }
};
// The output is closed through CloseLibraryOutput before its context is freed, since closing still
// reads the context.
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
struct FilterGraphFree {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct AudioFifoFree {
  void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
};
struct BsfFree {
  void operator()(AVBSFContext* bsf) const { av_bsf_free(&bsf); }
};
// fclose here is ff's slot, not the global C function.
struct FileClose {
  void operator()(std::FILE* file) const { fclose(file); }
};
// Sample planes from av_samples_alloc: one buffer for all planes, and the plane pointer array.
struct SamplePlanesFree {
  // Frees the shared sample buffer through planes[0] before freeing the pointer array; the reverse
  // order would read from a freed array.
  void operator()(uint8_t** planes) const {
    av_freep(&planes[0]);
    av_freep(&planes);
  }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using DictPtr = std::unique_ptr<AVDictionary, DictFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphFree>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoFree>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFree>;
using FilePtr = std::unique_ptr<std::FILE, FileClose>;
using SamplePlanesPtr = std::unique_ptr<uint8_t*, SamplePlanesFree>;

}  // namespace ff
