#include "component/output_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string_view>

#include "component/task_options.h"
#include "engine/custom_ffmpeg.h"
#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/loader.h"
#include "media/wide_name.h"

namespace {

constexpr int64_t kSecond = 1000000;

using InputPtr = std::unique_ptr<AVFormatContext, ff::InputClose>;
using CodecPtr = std::unique_ptr<AVCodecContext, ff::CodecFree>;
using FramePtr = std::unique_ptr<AVFrame, ff::FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, ff::PacketFree>;

std::string Failed(const std::string& reason) { return kOutputCheckFailed + reason; }

std::string SourceIncomplete(int64_t held, int64_t stated) {
  return kSourceIncomplete + std::string("数据只到 ") + FormatClockDuration(held) +
         "，文件标明时长 " + FormatClockDuration(stated) + "（可能没有下载或复制完）";
}

bool IsCover(const AVStream* stream) {
  return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// Video (not a cover picture) and sound in a source, as the engine counts them.
void SourceKinds(const AVFormatContext* source, bool& video, bool& audio) {
  video = audio = false;
  for (unsigned i = 0; i < source->nb_streams; ++i) {
    const AVStream* stream = source->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !IsCover(stream)) video = true;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) audio = true;
  }
}

// Length of the source from a start position on, limited by a recording time (all µs; start
// relative to the source's beginning); -1 when the source does not know its length or only
// guesses it from its bit rate.
int64_t AskedDuration(const AVFormatContext* source, int64_t start, int64_t recording) {
  int64_t length = -1;
  if (source->duration != AV_NOPTS_VALUE && source->duration > 0 &&
      source->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
    length = std::max<int64_t>(0, source->duration - std::max<int64_t>(0, start));
  const bool limited = recording != AV_NOPTS_VALUE && recording != INT64_MAX && recording > 0;
  if (limited && (length < 0 || recording < length)) return recording;
  return length;
}

// Length of the source's streams of one kind (the longest; cover pictures are no video) from a
// start position on, limited by a recording time, like AskedDuration; -1 when a stream of the kind
// does not state its length or the file only guesses lengths from its bit rate.
int64_t AskedStreamDuration(const AVFormatContext* source, AVMediaType type, int64_t start,
                            int64_t recording) {
  if (source->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return -1;
  int64_t longest = -1;
  for (unsigned i = 0; i < source->nb_streams; ++i) {
    const AVStream* stream = source->streams[i];
    if (stream->codecpar->codec_type != type || IsCover(stream)) continue;
    if (stream->duration == AV_NOPTS_VALUE || stream->duration <= 0) return -1;
    int64_t end = ff::av_rescale_q(stream->duration, stream->time_base, AV_TIME_BASE_Q);
    if (stream->start_time != AV_NOPTS_VALUE && source->start_time != AV_NOPTS_VALUE)
      end += ff::av_rescale_q(stream->start_time, stream->time_base, AV_TIME_BASE_Q) -
             source->start_time;
    longest = std::max(longest, end);
  }
  if (longest < 0) return -1;
  longest = std::max<int64_t>(0, longest - std::max<int64_t>(0, start));
  const bool limited = recording != AV_NOPTS_VALUE && recording != INT64_MAX && recording > 0;
  return limited ? std::min(longest, recording) : longest;
}

struct CheckedStream {
  AVMediaType Type = AVMEDIA_TYPE_UNKNOWN;
  const char* Name = "";
  bool Wanted = false;
  int Index = -1;
  CodecPtr Decoder;
  int Packets = 0;                   // in the current pass
  bool HadPacket = false;            // in some pass since the file was opened
  int Frames = 0;                    // decoded in the current pass
  int64_t Reached = AV_NOPTS_VALUE;  // latest packet time that decoded, over all passes (µs)
  int64_t Expected = -1;             // how long it lasts in the source (µs); < 0: not known
  // Ends before the part a pass reads: what it meets of the stream there need not decode (the
  // last pictures of a group, met without the picture they refer to, after a seek).
  bool EndsBefore = false;
};

bool OpenDecoder(CheckedStream& checked, const AVStream* stream) {
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  checked.Decoder.reset(ff::avcodec_alloc_context3(codec));
  if (!checked.Decoder ||
      ff::avcodec_parameters_to_context(checked.Decoder.get(), stream->codecpar) < 0)
    return false;
  checked.Decoder->pkt_timebase = stream->time_base;
  checked.Decoder->thread_count = 0;
  // Whether the pictures decode is the question, not how they look: decoders that can leave out
  // detail do (a quarter of the size, no loop filter), the bitstream is read all the same.
  checked.Decoder->lowres = std::min<int>(2, codec->max_lowres);
  checked.Decoder->skip_loop_filter = AVDISCARD_ALL;
  std::lock_guard lock(CodecLock());
  return ff::avcodec_open2(checked.Decoder.get(), codec, nullptr) >= 0;
}

// Takes the first stream of the checked kind (not a cover picture) and opens its decoder; files
// whose streams appear as their data comes (Flash) are asked again at each packet.
std::string Adopt(const AVFormatContext* ctx, CheckedStream& checked) {
  if (!checked.Wanted || checked.Decoder) return {};
  checked.Index = -1;
  for (unsigned i = 0; i < ctx->nb_streams && checked.Index < 0; ++i)
    if (ctx->streams[i]->codecpar->codec_type == checked.Type && !IsCover(ctx->streams[i]))
      checked.Index = static_cast<int>(i);
  if (checked.Index < 0) return {};
  if (!OpenDecoder(checked, ctx->streams[checked.Index]))
    return Failed(std::string(checked.Name) + "无法解码");
  return {};
}

// Sends one packet (null: drain) and counts the frames it gives.
void Decode(CheckedStream& checked, const AVPacket* packet, AVFrame* frame) {
  if (ff::avcodec_send_packet(checked.Decoder.get(), packet) < 0 && packet) return;
  while (ff::avcodec_receive_frame(checked.Decoder.get(), frame) >= 0) {
    ++checked.Frames;
    ff::av_frame_unref(frame);
  }
}

// Packet time in µs from the file's start, or AV_NOPTS_VALUE.
int64_t PacketTime(const AVFormatContext* ctx, const AVPacket* packet) {
  const int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (ts == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  const int64_t us =
      ff::av_rescale_q(ts, ctx->streams[packet->stream_index]->time_base, AV_TIME_BASE_Q);
  return us - (ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0);
}

// Decodes the checked streams from the current read position until every one of them has
// passed until (µs from the start; INT64_MAX: to the end). Empty or the failure's reason.
// Decoders of a pass that stopped early are left undrained; a later pass starts them afresh.
std::string DecodePass(AVFormatContext* ctx, std::array<CheckedStream, 2>& streams, int64_t until,
                       const char* where) {
  PacketPtr packet(ff::av_packet_alloc());
  FramePtr frame(ff::av_frame_alloc());
  for (CheckedStream& s : streams) {
    s.Packets = s.Frames = 0;
    if (s.Decoder) ff::avcodec_flush_buffers(s.Decoder.get());
  }
  std::array<bool, 2> passed{};
  bool stoppedEarly = false;
  while (ff::av_read_frame(ctx, packet.get()) >= 0) {
    for (size_t k = 0; k < streams.size(); ++k) {
      CheckedStream& s = streams[k];
      if (std::string reason = Adopt(ctx, s); !reason.empty()) return reason;
      if (!s.Decoder || packet->stream_index != s.Index) continue;
      ++s.Packets;
      s.HadPacket = true;
      Decode(s, packet.get(), frame.get());
      const int64_t time = PacketTime(ctx, packet.get());
      if (time != AV_NOPTS_VALUE && s.Frames > 0) {
        s.Reached = s.Reached == AV_NOPTS_VALUE ? time : std::max(s.Reached, time);
        if (time > until) passed[k] = true;
      }
    }
    ff::av_packet_unref(packet.get());
    bool done = until != INT64_MAX;
    for (size_t k = 0; k < streams.size(); ++k) done &= !streams[k].Wanted || passed[k];
    if (done) {
      stoppedEarly = true;
      break;
    }
  }
  for (CheckedStream& s : streams) {
    if (!s.Decoder) continue;
    if (!stoppedEarly) Decode(s, nullptr, frame.get());
    if (s.Packets > 0 && s.Frames == 0 && !s.EndsBefore)
      return Failed(std::string(s.Name) + where + "无法解码");
  }
  return {};
}

// The file's length in µs read from its packets: for files whose header says nothing about it
// and whose length the library only guesses from the bit rate.
int64_t MeasuredDuration(AVFormatContext* ctx) {
  PacketPtr packet(ff::av_packet_alloc());
  int64_t end = AV_NOPTS_VALUE;
  while (ff::av_read_frame(ctx, packet.get()) >= 0) {
    int64_t time = PacketTime(ctx, packet.get());
    if (time != AV_NOPTS_VALUE) {
      time += ff::av_rescale_q(packet->duration, ctx->streams[packet->stream_index]->time_base,
                               AV_TIME_BASE_Q);
      end = end == AV_NOPTS_VALUE ? time : std::max(end, time);
    }
    ff::av_packet_unref(packet.get());
  }
  return end == AV_NOPTS_VALUE ? -1 : end;
}

}  // namespace

int64_t MeasuredSourceDuration(const AVFormatContext* source) {
  if (!source || !source->url || !IsLocalLibraryName(source->url)) return -1;
  // Only a regular file is read again (a pipe would wait for a writer).
  struct stat info;
  if (::stat(LocalPathOfLibraryName(source->url).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return -1;
  AVFormatContext* raw = nullptr;
  if (OpenLibraryInput(&raw, source->url, source->iformat, nullptr) < 0) return -1;
  InputPtr ctx(raw);
  {
    std::lock_guard lock(CodecLock());
    if (ff::avformat_find_stream_info(ctx.get(), nullptr) < 0) return -1;
  }
  return MeasuredDuration(ctx.get());
}

namespace {

// Opens the file and reads its stream parameters; empty or the failure's reason.
std::string OpenForCheck(const std::string& fileName, InputPtr& ctx) {
  AVFormatContext* raw = nullptr;
  const int rc = OpenLibraryInput(&raw, ToLibraryFileName(fileName), nullptr, nullptr);
  if (rc < 0) return Failed("无法打开 (" + ff::ErrorText(rc) + ")");
  ctx.reset(raw);
  int found;
  {
    std::lock_guard lock(CodecLock());
    found = ff::avformat_find_stream_info(ctx.get(), nullptr);
  }
  if (found < 0) return Failed("无法读取流信息 (" + ff::ErrorText(found) + ")");
  return {};
}

// The latest packet time that decoded, over the checked streams.
int64_t Reached(const std::array<CheckedStream, 2>& streams) {
  int64_t reached = AV_NOPTS_VALUE;
  for (const CheckedStream& s : streams)
    if (s.Decoder && s.Reached != AV_NOPTS_VALUE)
      reached = reached == AV_NOPTS_VALUE ? s.Reached : std::max(reached, s.Reached);
  return reached;
}

}  // namespace

std::string FormatClockDuration(int64_t microseconds) {
  if (microseconds < 0) return "未知";
  const int64_t seconds = (microseconds + kSecond / 2) / kSecond;
  char text[48];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02d:%02d", seconds / 3600,
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

std::string VerifyOutputFile(const std::string& fileName, const TOutputExpectation& expected) {
  InputPtr ctx;
  if (std::string reason = OpenForCheck(fileName, ctx); !reason.empty()) return reason;

  std::array<CheckedStream, 2> streams;
  streams[0].Type = AVMEDIA_TYPE_VIDEO;
  streams[0].Name = "视频流";
  streams[0].Wanted = expected.Video;
  streams[1].Type = AVMEDIA_TYPE_AUDIO;
  streams[1].Name = "音频流";
  streams[1].Wanted = expected.Audio;
  streams[0].Expected = expected.VideoDuration;
  streams[1].Expected = expected.AudioDuration;
  const auto missing = [&]() -> std::string {
    for (const CheckedStream& s : streams)
      if (s.Wanted && !s.Decoder)
        return Failed(s.Type == AVMEDIA_TYPE_VIDEO ? "没有视频流" : "没有音频流");
    return {};
  };
  for (CheckedStream& s : streams)
    if (std::string reason = Adopt(ctx.get(), s); !reason.empty()) return reason;
  // Streams of a file with a header are all known now.
  const bool lateStreams = (ctx->ctx_flags & AVFMTCTX_NOHEADER) != 0;
  if (!lateStreams)
    if (std::string reason = missing(); !reason.empty()) return reason;

  int64_t duration = ctx->duration != AV_NOPTS_VALUE ? ctx->duration : -1;
  const int64_t origin = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  if (duration < 0 || ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
    duration = MeasuredDuration(ctx.get());
    ff::avformat_seek_file(ctx.get(), -1, INT64_MIN, origin, origin, 0);
  }
  const auto lasts = [&](int64_t asked) {
    const int64_t tolerance = std::max<int64_t>(kSecond / 2, asked / 50);
    return duration >= 0 && std::llabs(duration - asked) <= tolerance;
  };
  if (expected.Duration >= 0) {
    if (!lasts(expected.Duration) &&
        !(expected.ReadDuration > expected.Duration && lasts(expected.ReadDuration))) {
      // The output holds what the source held: the source ends before the length it states.
      if (expected.ReadDuration >= 0 && expected.ReadDuration < expected.Duration &&
          lasts(expected.ReadDuration))
        return SourceIncomplete(expected.ReadDuration, expected.Duration);
      return Failed("时长 " + FormatClockDuration(duration) +
                    (expected.Cut ? ", 截取 " : ", 源文件 ") +
                    FormatClockDuration(expected.Duration));
    }
  } else if (expected.ReadDuration > 0 && expected.Audio && !expected.Video &&
             duration < expected.ReadDuration && !lasts(expected.ReadDuration)) {
    // A source that only guesses its length: the run read all of it.
    return Failed("时长 " + FormatClockDuration(duration) + ", 源文件 " +
                  FormatClockDuration(expected.ReadDuration));
  }
  if (!expected.Video && !expected.Audio) return {};

  if (std::string reason = DecodePass(ctx.get(), streams, kSecond, "开头"); !reason.empty())
    return reason;
  if (std::string reason = missing(); !reason.empty()) return reason;
  // Seeking by a checked stream; a file that cannot seek is read on to its end instead.
  const int64_t lastSecond = origin + std::max<int64_t>(0, duration - kSecond);
  for (CheckedStream& s : streams)
    s.EndsBefore = s.Expected >= 0 && s.Expected <= duration - kSecond;
  const CheckedStream& by = streams[0].Decoder && (!streams[0].EndsBefore || !streams[1].Decoder)
                                ? streams[0]
                                : streams[1];
  const int64_t target =
      ff::av_rescale_q(lastSecond, AV_TIME_BASE_Q, ctx->streams[by.Index]->time_base);
  ff::avformat_seek_file(ctx.get(), by.Index, INT64_MIN, target, target, 0);
  // A seek that lands in the last group of pictures after its key picture (a program stream's
  // reader seeks by its packets' times, not to key pictures) leaves nothing there to decode: the
  // end is read again from well before it, then the whole file from its start below.
  bool endUnread = false;
  if (!DecodePass(ctx.get(), streams, INT64_MAX, "结尾").empty()) {
    const int64_t earlier = ff::av_rescale_q(std::max<int64_t>(origin, lastSecond - 10 * kSecond),
                                             AV_TIME_BASE_Q, ctx->streams[by.Index]->time_base);
    endUnread = ff::avformat_seek_file(ctx.get(), by.Index, INT64_MIN, earlier, earlier, 0) < 0 ||
                !DecodePass(ctx.get(), streams, INT64_MAX, "结尾").empty();
  }
  // Something decodes in the last second: a file cut short behind a header that gives the full
  // length has nothing there. The Flash reader numbers video packets by its own picture rate:
  // their times say nothing.
  const bool timedPackets = std::string_view(ctx->iformat->name) != "swf";
  const int64_t nearEnd = duration - 3 * kSecond / 2;
  const auto cutShort = [&](int64_t reached) {
    return timedPackets && duration >= 0 && (reached == AV_NOPTS_VALUE || reached < nearEnd);
  };
  // A stream that lasts to the end in the source and stops early here (the rest of the file
  // carried by the other stream). Lasting to the end: into the last second, which the pass at
  // the end reads (pictures that stop 1.5 s before a sound of 3 s do not).
  const auto streamCutShort = [&]() -> const CheckedStream* {
    for (const CheckedStream& s : streams)
      if (s.Decoder && s.Expected >= 0 && s.Expected > duration - kSecond && cutShort(s.Reached))
        return &s;
    return nullptr;
  };
  // A stream of the kind asked for without a single packet (a muxer that wrote its header only).
  const auto noData = [&]() -> const CheckedStream* {
    for (const CheckedStream& s : streams)
      if (s.Wanted && !s.HadPacket) return &s;
    return nullptr;
  };
  int64_t reached = Reached(streams);
  if (endUnread || cutShort(reached) || streamCutShort() || noData()) {
    // Some readers (RealMedia) give nothing decodable right after a seek: the whole file is read
    // from its start before it counts as cut short.
    if (std::string reason = OpenForCheck(fileName, ctx); !reason.empty()) return reason;
    for (CheckedStream& s : streams) {
      s.Decoder.reset();
      s.Reached = AV_NOPTS_VALUE;
      s.HadPacket = false;
      s.EndsBefore = false;
    }
    if (std::string reason = DecodePass(ctx.get(), streams, INT64_MAX, "结尾"); !reason.empty())
      return reason;
    reached = Reached(streams);
  }
  if (const CheckedStream* s = noData()) return Failed(std::string(s->Name) + "没有数据");
  if (cutShort(reached))
    return Failed("结尾无法解码 (数据止于 " +
                  FormatClockDuration(reached == AV_NOPTS_VALUE ? 0 : reached) + ")");
  if (const CheckedStream* s = streamCutShort())
    return Failed(std::string(s->Name) + "结尾无法解码 (数据止于 " +
                  FormatClockDuration(s->Reached == AV_NOPTS_VALUE ? 0 : s->Reached) + ")");
  return {};
}

std::optional<TOutputExpectation> ExpectedOutput(const TCustomFFmpeg& job, int outputIndex) {
  if (outputIndex < 0 || outputIndex >= static_cast<int>(job.OutputFiles.size())) return {};
  const TOutputFile& file = job.OutputFiles[outputIndex];
  if (!file.Ctx || !file.Ctx->oformat || (file.Ctx->oformat->flags & AVFMT_NOFILE) || file.Shared)
    return {};
  TOutputExpectation expected;
  // The streams' parameters are filled when the run sets them up; their kinds are known now.
  for (size_t k = 0; k < file.Encoders.size(); ++k) {
    const AVCodecContext* codec = file.Encoders[k];
    // A copied cover picture is no video.
    if (!codec || (k < file.FixedSource.size() && file.FixedSource[k].first >= 0)) continue;
    const AVMediaType type = codec->codec_type;
    expected.Video |= type == AVMEDIA_TYPE_VIDEO;
    expected.Audio |= type == AVMEDIA_TYPE_AUDIO;
  }
  if (job.InputFiles.empty()) return expected;
  const int64_t recording = job.Opt.RecordingTime;
  if (job.JoinMode) {
    int64_t sum = 0;
    for (const TInputFile& input : job.InputFiles) {
      const int64_t length = AskedDuration(input.Ctx, 0, INT64_MAX);
      if (length < 0) return expected;
      sum += length;
    }
    expected.Duration = recording != INT64_MAX && recording < sum ? recording : sum;
  } else {
    // Inputs side by side: the longest one. The streams' own lengths are known for one input.
    for (const TInputFile& input : job.InputFiles) {
      int64_t start = job.Opt.StartTime;
      if (input.SeekStart != AV_NOPTS_VALUE)
        start +=
            input.SeekStart - (input.Ctx->start_time != AV_NOPTS_VALUE ? input.Ctx->start_time : 0);
      const int64_t length = AskedDuration(input.Ctx, start, recording);
      if (length < 0) return expected;
      expected.Duration = std::max(expected.Duration, length);
      if (job.InputFiles.size() == 1) {
        expected.VideoDuration =
            AskedStreamDuration(input.Ctx, AVMEDIA_TYPE_VIDEO, start, recording);
        expected.AudioDuration =
            AskedStreamDuration(input.Ctx, AVMEDIA_TYPE_AUDIO, start, recording);
      }
    }
  }
  expected.Cut = recording != INT64_MAX && expected.Duration == recording;
  return expected;
}

std::optional<TOutputExpectation> ExpectedOutput(const AVFormatContext* source,
                                                 const TInputOptions& input,
                                                 const TOutputOptions& output) {
  const AVOutputFormat* format =
      !output.FileFormat.empty()
          ? ff::av_guess_format(output.FileFormat.c_str(), nullptr, nullptr)
          : ff::av_guess_format(nullptr, ToLibraryFileName(output.FileName).c_str(), nullptr);
  if (!format || (format->flags & AVFMT_NOFILE)) return {};
  bool video, audio;
  SourceKinds(source, video, audio);
  TOutputExpectation expected;
  expected.Video = video && !output.DisableVideo &&
                   (format->video_codec != AV_CODEC_ID_NONE || !output.VideoCodec.empty());
  expected.Audio = audio && !output.DisableAudio &&
                   (format->audio_codec != AV_CODEC_ID_NONE || !output.AudioCodec.empty());
  int64_t start = 0;
  if (input.StartTime != NoPTS) start += input.StartTime;
  if (output.StartTime != NoPTS) start += output.StartTime;
  const int64_t recording = output.RecordingTime != NoPTS ? output.RecordingTime : INT64_MAX;
  expected.Duration = AskedDuration(source, start, recording);
  if (expected.Duration < 0 && source->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
    // The header only guesses: the source's packets say how long it is.
    const int64_t measured = MeasuredSourceDuration(source);
    const bool limited = recording != INT64_MAX && recording > 0;
    if (measured >= 0) {
      expected.Duration = std::max<int64_t>(0, measured - std::max<int64_t>(0, start));
      if (limited) expected.Duration = std::min(expected.Duration, recording);
    }
  }
  expected.VideoDuration = AskedStreamDuration(source, AVMEDIA_TYPE_VIDEO, start, recording);
  expected.AudioDuration = AskedStreamDuration(source, AVMEDIA_TYPE_AUDIO, start, recording);
  expected.Cut = recording != INT64_MAX && expected.Duration == recording;
  return expected;
}
