// Opening a job's inputs: container, probing, start seek, and the source's parameters copied into
// the run state so outputs created afterwards follow the source.
#include <algorithm>
#include <cmath>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "engine/source_program.h"
#include "engine/stream_times.h"
#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/lib_error.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/open_deadline.h"
#include "media/source_check.h"
#include "media/wide_name.h"

namespace {

// Releases a format context that did not become an input.
struct InputGuard {
  AVFormatContext* ctx = nullptr;
  ~InputGuard() {
    if (ctx) CloseLibraryInput(&ctx);
  }
};

void SetIfAny(AVDictionary** dict, const char* key, const std::string& value) {
  if (!value.empty()) ff::av_dict_set(dict, key, value.c_str(), 0);
}

}  // namespace

namespace {

// Presentation time (µs, the file's own times) of the first key picture read from the current
// position, NOPTS when none comes within a bound.
int64_t FirstKeyPictureTime(AVFormatContext* ctx) {
  ff::PacketPtr packet(ff::av_packet_alloc());
  if (!packet) return AV_NOPTS_VALUE;
  for (int read = 0; read < 20000 && ff::av_read_frame(ctx, packet.get()) >= 0; ++read) {
    const AVStream* st = ctx->streams[packet->stream_index];
    const bool key = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                     !IsAttachedPicture(st) && (packet->flags & AV_PKT_FLAG_KEY);
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    const AVRational base = st->time_base;
    ff::av_packet_unref(packet.get());
    if (key && time != AV_NOPTS_VALUE) return ff::av_rescale_q(time, base, AV_TIME_BASE_Q);
  }
  return AV_NOPTS_VALUE;
}

// Places the file at the start position's key picture. Files with an index land on the key
// picture before it. Transport and program streams have none: their seek lands on any picture,
// from which nothing decodes until the next key picture, so the seek steps back (1 s, 2 s, 4 s
// ... up to 64 s) until the first key picture read is shown at or before the position. What
// decodes before the position is dropped later. False when the file cannot seek.
bool SeekBeforeKeyPicture(AVFormatContext* ctx, int64_t timestamp) {
  bool pictures = false;
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    pictures = pictures || (ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                            !IsAttachedPicture(ctx->streams[i]));
  if (!pictures || !(ctx->iformat->flags & AVFMT_TS_DISCONT))
    return ff::av_seek_frame(ctx, -1, timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
  const int64_t first = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  int64_t target = timestamp;
  for (int64_t back = AV_TIME_BASE;; back *= 2) {
    if (ff::av_seek_frame(ctx, -1, target, AVSEEK_FLAG_BACKWARD) < 0) return false;
    if (target <= first || back > 64 * AV_TIME_BASE) return true;
    const int64_t key = FirstKeyPictureTime(ctx);
    if (key != AV_NOPTS_VALUE && key <= timestamp)
      return ff::av_seek_frame(ctx, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
    target = std::max(first, timestamp - back);
  }
}

}  // namespace

bool TCustomFFmpeg::OpenInputFile(const std::string& fileName) {
  if (static_cast<int>(InputFiles.size()) >= MaxFiles_)
    throw FFmpegException("Too many input files (at most " + std::to_string(MaxFiles_) + ")");

  // 1. Forced container, for this input only.
  const AVInputFormat* forced = nullptr;
  if (!Opt.FileFormat.empty()) {
    forced = ff::av_find_input_format(Opt.FileFormat.c_str());
    if (!forced) throw FFmpegException("Unknown input format: \"" + Opt.FileFormat + "\"");
    Opt.FileFormat.clear();
  }

  // Abandoning the opening: the codec names and the video channel go, the rest stays.
  auto abandon = [&](const std::string& message) {
    Opt.VideoCodecName.clear();
    Opt.AudioCodecName.clear();
    Opt.SubtitleCodecName.clear();
    Opt.VideoChannel = 0;
    LastErrMsg = message;
    return false;
  };

  // A pipe, a device or a socket could keep the opening waiting for good: refused at once.
  if (const std::string why = NotAFileReason(fileName); !why.empty())
    return abandon(why + ": " + fileName);

  // 2-4. Context and opening parameters (demuxer options where a demuxer takes them).
  InputGuard guard;
  guard.ctx = ff::avformat_alloc_context();
  if (!guard.ctx) throw FFmpegException("avformat_alloc_context failed");
  InputDeadline_.Attach(guard.ctx, &StopRequested_);
  AVDictionary* params = nullptr;
  if (Opt.FrameRate.Num && Opt.FrameRate.Den)
    SetIfAny(&params, "framerate",
             std::to_string(Opt.FrameRate.Num) + "/" + std::to_string(Opt.FrameRate.Den));
  if (Opt.FrameWidth && Opt.FrameHeight)
    SetIfAny(&params, "video_size",
             std::to_string(Opt.FrameWidth) + "x" + std::to_string(Opt.FrameHeight));
  if (Opt.FramePixFmt >= 0)
    SetIfAny(&params, "pixel_format",
             ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(Opt.FramePixFmt)));
  SetIfAny(&params, "sample_rate", std::to_string(Opt.AudioSampleRate));
  SetIfAny(&params, "channels", std::to_string(Opt.AudioChannels));
  if (Opt.VideoChannel) SetIfAny(&params, "channel", std::to_string(Opt.VideoChannel));
  SetIfAny(&params, "standard", Opt.VideoStandard);
  ApplyToolOptions(guard.ctx, ToolFormatSet_, AV_OPT_FLAG_DECODING_PARAM);

  // 5. Decoders forced by name.
  const int strictness = ToolCodecSets_[0] ? ToolCodecSets_[0]->strict_std_compliance : 0;
  const AVCodec* forcedDecoders[3] = {};
  const std::string* names[3] = {&Opt.VideoCodecName, &Opt.AudioCodecName,
                                 &Opt.SubtitleCodecName};
  const AVMediaType types[3] = {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE};
  for (int i = 0; i < 3; ++i) {
    int codecId = 0;
    if (!FindCodec(*names[i], types[i], strictness, false, codecId)) {
      ff::av_dict_free(&params);
      return abandon(LastErrMsg);
    }
    if (!names[i]->empty()) forcedDecoders[i] = ff::avcodec_find_decoder_by_name(names[i]->c_str());
  }
  guard.ctx->video_codec_id = forcedDecoders[0] ? forcedDecoders[0]->id : AV_CODEC_ID_NONE;
  guard.ctx->audio_codec_id = forcedDecoders[1] ? forcedDecoders[1]->id : AV_CODEC_ID_NONE;
  guard.ctx->subtitle_codec_id = forcedDecoders[2] ? forcedDecoders[2]->id : AV_CODEC_ID_NONE;
  guard.ctx->video_codec = forcedDecoders[0];
  guard.ctx->audio_codec = forcedDecoders[1];
  guard.ctx->subtitle_codec = forcedDecoders[2];
  if (Opt.PgmYuvCompat) guard.ctx->video_codec_id = AV_CODEC_ID_PGMYUV;

  // 7. Open.
  const std::string libraryName = ToLibraryFileName(fileName);
  // The opening and the stream probing below are bounded in time (the deadline is disarmed on
  // every way out of this function).
  InputDeadline_.Arm();
  struct Disarm {
    TOpenDeadline& Deadline;
    ~Disarm() { Deadline.Disarm(); }
  } disarm{InputDeadline_};
  int rc = OpenLibraryInput(&guard.ctx, libraryName, forced, &params);
  ff::av_dict_free(&params);
  if (rc < 0) {
    guard.ctx = nullptr;  // freed by the library
    InputDeadline_.Disarm();
    if (InputDeadline_.Expired()) return abandon(InputDeadline_.Message(fileName));
    return abandon(FormatLibError(fileName, rc));
  }

  // 8. Program selection.
  if (Opt.OptProgramId) {
    for (unsigned i = 0; i < guard.ctx->nb_streams; ++i)
      guard.ctx->streams[i]->discard = AVDISCARD_ALL;
    bool found = false;
    for (unsigned p = 0; p < guard.ctx->nb_programs; ++p) {
      AVProgram* program = guard.ctx->programs[p];
      if (program->id == Opt.OptProgramId) {
        found = true;
        for (unsigned j = 0; j < program->nb_stream_indexes; ++j)
          guard.ctx->streams[program->stream_index[j]]->discard = AVDISCARD_DEFAULT;
      } else {
        program->discard = AVDISCARD_ALL;
      }
    }
    if (!found) return abandon("Specified program id not found");
    Opt.OptProgramId = 0;
  }

  // 10. Probe the streams.
  {
    std::lock_guard lock(CodecLock());
    rc = ff::avformat_find_stream_info(guard.ctx, nullptr);
  }
  InputDeadline_.Disarm();
  if (rc < 0 && InputDeadline_.Expired()) return abandon(InputDeadline_.Message(fileName));
  if (rc < 0 && Opt.Verbose >= 0) {
    const std::string message = fileName + ": could not find codec parameters";
    LogText(llVerbose, message, this);
    return abandon(message);
  }
  if (guard.ctx->nb_streams > static_cast<unsigned>(MaxStreams)) {
    return abandon(fileName + ": too many streams (" + std::to_string(guard.ctx->nb_streams) +
            ", at most " + std::to_string(MaxStreams) + ")");
  }

  UseStatedLengths(guard.ctx);
  // Streams whose first times lie far apart are read from a common start, and the file lasts
  // as long as what it holds.
  const TStreamAlignment alignment = AlignStreamStarts(guard.ctx);
  if (alignment.Aligned) {
    guard.ctx->duration = alignment.Duration;
    const int64_t far = *std::max_element(alignment.Shift.begin(), alignment.Shift.end());
    TFFLogger::Get().LogFmt(this, llWarning,
                            "%s: the streams' times start %.0f s apart; they are read from a "
                            "common start",
                            fileName.c_str(), static_cast<double>(far) / AV_TIME_BASE);
  }

  // 11. Start position.
  int64_t timestamp = Opt.StartTime;
  const int64_t startTime = Opt.StartTime;
  if (guard.ctx->start_time != AV_NOPTS_VALUE) timestamp += guard.ctx->start_time;
  if (Opt.StartTime != 0) {
    // The library seeks by the first picture stream's own times (else the first stream's).
    int64_t seekShift = alignment.Shift.empty() ? 0 : alignment.Shift[0];
    for (unsigned i = 0; i < guard.ctx->nb_streams; ++i)
      if (guard.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
          !IsAttachedPicture(guard.ctx->streams[i])) {
        seekShift = alignment.Shift[i];
        break;
      }
    // Streams read from a common start have no one time to seek by (the reader's seek goes by
    // one stream's times, and a WMV's index lost its place): such a file is read from its
    // beginning and what comes before the start dropped.
    if (!alignment.Aligned && !SeekBeforeKeyPicture(guard.ctx, timestamp + seekShift) &&
        Opt.Verbose > 0)
      TFFLogger::Get().LogFmt(this, llVerbose, "%s: could not seek to position %0.3f",
                              fileName.c_str(), static_cast<double>(timestamp) / AV_TIME_BASE);
    Opt.StartTime = 0;
  }

  // 12. Per stream: the source's parameters into the run state, decoders and discard levels.
  // Of a stream with several programs, only the source program's streams (the one asked for, or
  // the first) set the parameters: its picture size is the output's.
  const int sourceProgram = SourceProgram(guard.ctx);
  for (unsigned i = 0; i < guard.ctx->nb_streams; ++i) {
    AVStream* st = guard.ctx->streams[i];
    const bool source = st->discard != AVDISCARD_ALL &&
                        InProgram(guard.ctx, sourceProgram, static_cast<int>(i));
    AVCodecParameters* par = st->codecpar;
    const AVCodec* decoder = nullptr;
    switch (par->codec_type) {
      case AVMEDIA_TYPE_VIDEO: {
        decoder = forcedDecoders[0];
        // A still picture attached to the file (cover art) sets no picture size or rate.
        if (IsAttachedPicture(st) || !source) {
          if (Opt.VideoDisable) st->discard = AVDISCARD_ALL;
          break;
        }
        Opt.FrameWidth = par->width;
        Opt.FrameHeight = par->height;
        AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio
                                                     : par->sample_aspect_ratio;
        double aspect = sar.num && sar.den ? static_cast<double>(sar.num) / sar.den : 0.0;
        if (par->width * par->height != 0)
          aspect = aspect != 0 ? par->width * aspect / par->height
                               : static_cast<double>(par->width) / par->height;
        else if (aspect == 0)
          aspect = 4.0 / 3.0;
        // Outputs take the upright picture: a phone's portrait clip stored on its side is
        // as tall as its stored pictures are wide.
        if (StreamDisplayTurn(st).SwapsSides()) {
          std::swap(Opt.FrameWidth, Opt.FrameHeight);
          aspect = 1.0 / aspect;
        }
        Opt.FrameAspectRatio = static_cast<float>(aspect);
        Opt.FramePixFmt = par->format < 0 ? 0 : par->format;
        const AVRational rate = st->r_frame_rate;
        const AVRational average = st->avg_frame_rate;
        if (average.num && average.den && rate.num && rate.den &&
            (average.num != rate.num || average.den != rate.den) && Opt.Verbose >= 0)
          TFFLogger::Get().LogFmt(
              this, llInfo,
              "Seems stream %d codec frame rate differs from container frame rate: %2.2f (%d/%d) -> "
              "%2.2f (%d/%d)",
              static_cast<int>(i), static_cast<double>(average.num) / average.den, average.num,
              average.den, static_cast<double>(rate.num) / rate.den, rate.num, rate.den);
        // The picture rate, not a field rate: 3:2 pulldown film shows a base rate of 60000/1001
        // that would repeat every picture two or three times.
        const AVRational pictures = ff::av_guess_frame_rate(guard.ctx, st, nullptr);
        Opt.FrameRate = pictures.num > 0 && pictures.den > 0 ? TRational{pictures.num, pictures.den}
                                                             : TRational{rate.num, rate.den};
        if (Opt.VideoDisable)
          st->discard = AVDISCARD_ALL;
        else if (Opt.VideoDiscard)
          st->discard = static_cast<AVDiscard>(Opt.VideoDiscard);
        break;
      }
      case AVMEDIA_TYPE_AUDIO:
        decoder = forcedDecoders[1];
        if (Opt.AudioDisable) st->discard = AVDISCARD_ALL;
        if (!source) break;
        Opt.ChannelLayout = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE
                                ? static_cast<int64_t>(par->ch_layout.u.mask)
                                : 0;
        Opt.AudioChannels = par->ch_layout.nb_channels;
        Opt.AudioSampleRate = par->sample_rate;
        Opt.AudioSampleFmt = par->format;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        decoder = forcedDecoders[2];
        if (Opt.SubtitleDisable) st->discard = AVDISCARD_ALL;
        break;
      case AVMEDIA_TYPE_DATA:
      case AVMEDIA_TYPE_ATTACHMENT:
      case AVMEDIA_TYPE_UNKNOWN:
        break;
      default:
        throw FFmpegException("invalid codec_type");
    }
    InputCodecs.push_back(decoder);
  }

  // 13. Expected duration.
  if (guard.ctx->duration != AV_NOPTS_VALUE && guard.ctx->duration > TotalDuration)
    TotalDuration = guard.ctx->duration;

  // 14. The input joins the table.
  TInputFile input;
  input.Ctx = guard.ctx;
  input.FileName = fileName;
  input.TsOffset = Opt.CopyTs ? Opt.InputTsOffset : Opt.InputTsOffset - timestamp;
  if (startTime != 0) input.SeekStart = timestamp;
  input.IstIndex = static_cast<int>(InputCodecs.size()) - static_cast<int>(guard.ctx->nb_streams);
  input.NbStreams = static_cast<int>(guard.ctx->nb_streams);
  input.LoopInput = Opt.LoopInput;
  input.StreamShift = alignment.Shift;
  const size_t index = InputFiles.size();
  if (index < Opt.InputTsScale.size()) input.TsScale = Opt.InputTsScale[index];
  guard.ctx = nullptr;
  InputFiles.push_back(input);

  // 15. Describe it in the log.
  if (Opt.Verbose >= 0)
    ff::av_dump_format(input.Ctx, static_cast<int>(index), libraryName.c_str(), 0);

  // 16. What applied to this input only.
  Opt.VideoChannel = 0;
  Opt.VideoCodecName.clear();
  Opt.AudioCodecName.clear();
  Opt.SubtitleCodecName.clear();
  return true;
}
