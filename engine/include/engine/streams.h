#pragma once
// Run-time records of a running job: one per input stream and one per output stream.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/encode_worker.h"
#include "engine/picture_scaler.h"
#include "media/display_turn.h"
#include "media/ff_ptr.h"

extern "C" {
#include <libavutil/avutil.h>
}

struct AVAudioFifo;
struct AVBSFContext;
struct AVCodecContext;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

struct TInputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* St = nullptr;
  bool Discard = true;           // unused until an output stream takes it as source
  bool DecodingNeeded = false;
  AVCodecContext* Decoder = nullptr;
  int64_t Pts = 0;               // current time, µs
  int64_t NextPts = AV_NOPTS_VALUE;
  bool IsStart = true;           // first packet still to come (audio sync)
  int64_t Start = 0;             // wall clock at set-up, for rate emulation
  bool IsPastRecordingTime = false;
  bool Flushed = false;          // drained by a join-mode segment switch
  bool MultiFrameWarned = false;
  int Quality = 0;               // quality of the last decoded picture
  bool PictureSeen = false;      // a decoded picture came out already
  int64_t LastPicture = AV_NOPTS_VALUE;     // time of the last decoded picture, µs
  int64_t LastPictureEnd = AV_NOPTS_VALUE;  // and its end
  bool BeforeStart = false;      // its file's start position is still to be reached
  TDisplayTurn Turn;             // pictures are turned upright before anything else
};

// Encoder-side state of one output stream. Joined outputs share one per stream across segments,
// so the encoder, its FIFO and its clock run on from one input to the next.
struct TEncodeState {
  AVCodecContext* Enc = nullptr;   // owned by the output file
  bool Copy = false;
  bool EncodingNeeded = false;
  bool Opened = false;
  int64_t FrameNumber = 0;         // frames (or packets, for copies) written
  int64_t SyncOpts = 0;            // next output frame time, encoder time base (audio: samples)
  std::vector<ff::BsfPtr> Bsfs;
  std::vector<std::string> BsfNames;
  std::vector<ff::PacketPtr> BsfPackets;  // one work packet per filter
  // Video: the filter graph from decoded pictures to encoder pictures, or the scaler that takes
  // its place when the pictures only change size or layout.
  ff::FilterGraphPtr Graph;
  std::unique_ptr<TPictureScaler> Scaler;
  AVFilterContext* BufferSrc = nullptr;
  AVFilterContext* BufferSink = nullptr;
  int GraphWidth = 0, GraphHeight = 0, GraphFormat = -1;
  bool Crop = false;
  bool GraphDeinterlaces = false;  // the graph has a deinterlacer for interlaced pictures
  int TopBand = 0, BottomBand = 0, LeftBand = 0, RightBand = 0;
  // Audio: resampler into the encoder's format and the FIFO cutting encoder frames.
  ff::SwrPtr Swr;
  int SwrInRate = 0, SwrInFormat = -1;
  uint64_t SwrInLayout = 0;
  int SwrInChannels = 0;
  bool AudioResample = false;
  ff::AudioFifoPtr Fifo;
  // Encoding work objects, allocated once.
  ff::FramePtr Frame;
  ff::PacketPtr Packet;
  ff::FilePtr PassLog;
  // Last coded frame's quality (lambda), picture type and errors (for PSNR and vstats).
  int CodedQuality = 0;
  bool CodedAny = false;           // the encoder gave back a packet already
  int CodedPictType = 0;
  uint64_t CodedError[4] = {};
  uint64_t TotalError[4] = {};
  bool CodedKey = false;
  int64_t LastFrameSize = 0;
  int64_t CodedFrames = 0;         // video packets the encoder gave back (vstats)
  // Copies and joined outputs: the last written packet's end, stream time base.
  int64_t LastDts = AV_NOPTS_VALUE;
  int64_t LastDuration = 0;
  int64_t LastMuxDts = AV_NOPTS_VALUE;  // last decode time handed to the muxer
  // Copies: packets waiting for the presentation time of the first (an anchor picture that
  // came without one), and the last presentation times that give missing decode times.
  std::deque<ff::PacketPtr> Held;
  std::vector<int64_t> PtsWindow;
  // Audio: conversion buffer (grown only) and the end of the last frame sent, in samples.
  ff::SamplePlanesPtr ConvBuf;
  int ConvBufSamples = 0;
  int64_t AudioPtsEnd = AV_NOPTS_VALUE;
  bool LeadChecked = false;        // the gap before its first sound was looked at
  // Video: the thread coding this stream's pictures, when it has one (stopped before the rest
  // of the state goes).
  std::unique_ptr<TEncodeWorker> Worker;
  bool WorkerDecided = false;
};

struct TOutputStream {
  int FileIndex = 0;
  int Index = 0;
  AVStream* St = nullptr;
  int SourceIndex = -1;            // into the input stream table
  int SyncIndex = -1;
  bool Active = true;
  std::shared_ptr<TEncodeState> S;
};
