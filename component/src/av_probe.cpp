/*
 * Reads a media file through the loaded FFmpeg libraries and turns what they find into typed
 * summaries and a plain-text report. Open (or Attach, for a caller's context) fills Context_, and
 * Analyse derives the cached file size, stream counts and first stream of each kind from it. The
 * Get…Info methods and ReportText read Context_ and those caches. Errors land in LastErrMsg_ and
 * often in the log too. Close resets everything to the not-loaded state, where the counts are -1.
 * CodecLock is taken around stream-info probing and codec-context freeing, so the two never run at
 * once.
 */
#include "component/av_probe.h"

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "component/output_check.h"
#include "engine/source_program.h"
#include "engine/stream_times.h"
#include "media/display_turn.h"
#include "media/ff.h"
#include "media/lib_error.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/source_check.h"
#include "media/wide_name.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr int LevelWarning = 24;  // AV_LOG_WARNING
constexpr int LevelError = 16;    // AV_LOG_ERROR
constexpr const char* NotLoaded = "file not loaded.";
constexpr const char* LineEnd = "\r\n";

using platform::Format;
using platform::Trim;

// Libraries checked before opening or attaching, with the text of the first missing one.
struct TRequiredLibrary {
  TLibraryKind Kind;
  const char* Missing;
};
// Scanned in this order, so when several libraries are missing only the first one's text is
// thrown.
constexpr TRequiredLibrary RequiredLibraries[] = {
    {TLibraryKind::LibAVCodec, "LibAVCodec not loaded."},
    {TLibraryKind::LibAVFormat, "LibAVFormat not loaded."},
    {TLibraryKind::LibAVUtil, "LibAVUtil not loaded."},
    {TLibraryKind::LibSwScale, "LibSwScale not loaded."},
};

struct TKeyName {
  const char* Key;
  const char* Name;
};
// Maps ID3 frame ids, in both their four-letter and three-letter forms, to the names shown in the
// report; keys not listed are shown unchanged.
constexpr TKeyName Id3KeyNames[] = {
    {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
    {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
    {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
    {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
    {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
    {"TSOT", "titlesort"}, {"TYER", "year"},
};

std::string MetadataValue(const AVDictionary* metadata, const char* key) {
  // Yields an empty string both for a missing key and for an entry without a value, so callers
  // test only for emptiness.
  const AVDictionaryEntry* entry = ff::av_dict_get(metadata, key, nullptr, 0);
  return entry && entry->value ? entry->value : "";
}

// The leading decimal number of a metadata value ("2010-05-01", "3/12"), 0 when absent.
int32_t MetadataNumber(const AVDictionary* metadata, const char* key) {
  const std::string value = MetadataValue(metadata, key);
  return static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
}

// Saturates instead of wrapping, so a 64-bit rate too large for int32_t shows as INT32_MAX rather
// than as a negative number.
int32_t ClampBitRate(int64_t bitRate) {
  if (bitRate > INT32_MAX) return INT32_MAX;
  if (bitRate < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(bitRate);
}

// Rescales to AV_TIME_BASE units, and an unset time becomes -1. For example, 90000 ticks at a
// 1/90000 base give 1000000.
int64_t ToMicroseconds(int64_t value, AVRational timeBase) {
  return value == AV_NOPTS_VALUE ? -1 : ff::av_rescale_q(value, timeBase, AV_TIME_BASE_Q);
}

// A zero denominator would make every rescale divide by zero; the stream is repaired in place.
void RepairTimeBase(AVStream* stream) {
  // A base of 1/0 becomes 1/1, and 0/0 becomes 0/1.
  if (stream->time_base.den == 0)
    stream->time_base.den = stream->time_base.num ? stream->time_base.num : 1;
}

bool IsPrintableTag(uint32_t tag) {
  // Checks all four bytes, lowest first, against the printable ASCII range 32..126, so the tag can
  // be shown as characters.
  for (int i = 0; i < 4; ++i) {
    const unsigned c = (tag >> (8 * i)) & 0xFF;
    if (c < 32 || c > 126) return false;
  }
  return true;
}

struct CodecContextFree {
  void operator()(AVCodecContext* context) const {
    // Takes the same lock that Open holds around avformat_find_stream_info.
    std::lock_guard lock(CodecLock());
    ff::avcodec_free_context(&context);
  }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;

// A decoder context carrying the stream's parameters, for the codec summary and time base.
CodecContextPtr StreamCodecContext(const AVStream* stream) {
  // The result is null when allocation or the parameter copy fails; callers must test it before
  // use.
  CodecContextPtr context(ff::avcodec_alloc_context3(nullptr));
  if (context && ff::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0)
    context.reset();
  return context;
}

}  // namespace

namespace avprobe {

std::string FormatFileSize(int64_t size) {
  // Each unit applies up to and including its bound: 1024 stays "1024 Byte", and 1536 gives "1.50
  // KB".
  if (size <= 1024) return Format("%" PRId64 " Byte", size);
  if (size <= 1048576) return Format("%.2f KB", static_cast<double>(size) / 1024.0);
  if (size <= 1073741824) return Format("%.2f MB", static_cast<double>(size) / 1048576.0);
  return Format("%.2f GB", static_cast<double>(size) / 1073741824.0);
}

std::string FormatDuration(int64_t microseconds) {
  // Truncates to whole milliseconds. For example, 3725123456 µs gives 3725123 ms and 3725 s, shown
  // as "01:02:05.123".
  const int64_t milliseconds = microseconds / 1000;
  const int64_t seconds = milliseconds / 1000;
  return Format("%.2d:%.2d:%.2d.%.3d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                static_cast<int>(milliseconds % 1000));
}

std::string FormatStartTime(int64_t microseconds) {
  const char* sign = microseconds < 0 ? "-" : "";
  // Negates in unsigned arithmetic so even INT64_MIN has a magnitude. For example, -1500000 gives
  // "-1.500000".
  const uint64_t magnitude = microseconds < 0 ? 0 - static_cast<uint64_t>(microseconds)
                                              : static_cast<uint64_t>(microseconds);
  return Format("%s%" PRIu64 ".%.6d", sign, magnitude / 1000000,
                static_cast<int>(magnitude % 1000000));
}

std::string FormatRate(double rate, const char* unit) {
  // Picks the format from the rounded hundredths: 29.97 gives ", 29.97 fps", 25 gives ", 25 fps",
  // and 90000 gives ", 90k tbn".
  const int64_t hundredths = std::llround(rate * 100);
  if (hundredths % 100 != 0) return Format(", %3.2f %s", rate, unit);
  if (hundredths % 100000 != 0) return Format(", %1.0f %s", rate, unit);
  return Format(", %1.0fk %s", rate / 1000, unit);
}

std::string MetadataKeyName(const std::string& key) {
  for (const TKeyName& row : Id3KeyNames)
    if (key == row.Key) return row.Name;
  return key;
}

std::string MetadataBlock(const AVDictionary* metadata, const std::string& prefix) {
  // No block is produced for an empty dictionary, nor for one holding only "language", since
  // StreamLine already shows the language after the stream number.
  const int count = ff::av_dict_count(metadata);
  if (count == 0) return {};
  if (count == 1 && ff::av_dict_get(metadata, "language", nullptr, 0)) return {};
  std::string text = prefix + "Metadata:" + LineEnd;
  const AVDictionaryEntry* entry = nullptr;
  // With an empty key and AV_DICT_IGNORE_SUFFIX, every entry matches, so this walks the whole
  // dictionary in order.
  while ((entry = ff::av_dict_get(metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
    if (std::string(entry->key) == "language") continue;
    text +=
        Format("%s  %-16s: %s", prefix.c_str(), MetadataKeyName(entry->key).c_str(), entry->value);
    text += LineEnd;
  }
  return text;
}

std::string CodecDescription(const AVCodecParameters* parameters) {
  // Falls back step by step: the decoder's name with its long name, then a fixed name for MPEG-2
  // TS, then the descriptor name cut to 32 characters, and finally the raw codec tag.
  if (const AVCodec* decoder = ff::avcodec_find_decoder(parameters->codec_id)) {
    const std::string longName = decoder->long_name ? Trim(decoder->long_name) : "";
    if (longName.empty()) return decoder->name;
    // The trimmed long name only decides whether to add it; the untrimmed text is what gets
    // printed.
    return Format("%s(%s)", decoder->name, decoder->long_name);
  }
  if (parameters->codec_id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  if (const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(parameters->codec_id)) {
    const std::string name = Trim(std::string(descriptor->name).substr(0, 32));
    if (!name.empty()) return name;
  }
  const uint32_t tag = parameters->codec_tag;
  // Bytes are printed lowest first, so a tag whose bytes run 'a','b','c','d' from the low end
  // shows as "abcd / 0x64636261".
  if (IsPrintableTag(tag))
    return Format("%c%c%c%c / 0x%04X", static_cast<int>(tag & 0xFF),
                  static_cast<int>((tag >> 8) & 0xFF), static_cast<int>((tag >> 16) & 0xFF),
                  static_cast<int>(tag >> 24), tag);
  return Format("0x%04x", tag);
}

}  // namespace avprobe

TCustomAVProbe::TCustomAVProbe() = default;

TCustomAVProbe::~TCustomAVProbe() {
  try {
    // Close can reach library code; any exception is swallowed because a destructor must not
    // throw.
    Close();
  } catch (...) {
  }
}

// Throws before any state changes, so a missing library leaves the current file open in both Open
// and Attach.
void TCustomAVProbe::CheckLibraries() const {
  const TFFmpegLoader& loader = TFFmpegLoader::Instance();
  for (const TRequiredLibrary& library : RequiredLibraries)
    if (!loader.IsLoaded(library.Kind)) throw std::runtime_error(library.Missing);
}

void TCustomAVProbe::ReportError(int libraryLevel, const std::string& text) {
  // The library's level is mapped to the log's own level. The text is also kept as LastErrMsg_ for
  // the caller.
  LogText(LibraryToLogLevel(libraryLevel), text, this);
  LastErrMsg_ = text;
}

bool TCustomAVProbe::Open(const std::string& fileName, const char* formatName) {
  CheckLibraries();
  // The previous file is closed before any check below, so even a failed Open leaves nothing
  // loaded. LastErrorCode_ is set again only when the library open fails.
  Close();
  LastErrorCode_ = 0;
  const AVInputFormat* format = nullptr;
  const bool forced = formatName && *formatName;
  if (forced) {
    format = ff::av_find_input_format(formatName);
    if (!format) {
      LastErrMsg_ = Format("Unknown input format: %s", formatName);
      return false;
    }
  }
  // A pipe, a device or a socket could keep the opening waiting for good: refused at once.
  if (const std::string why = NotAFileReason(fileName); !why.empty()) {
    ReportError(LevelError, why + ": " + fileName);
    return false;
  }
  AVFormatContext* context = ff::avformat_alloc_context();
  if (!context) {
    ReportError(LevelError, FormatLibError(fileName, AVERROR(ENOMEM)));
    return false;
  }
  // Together with Deadline_, which is attached and armed before the open and disarmed after stream
  // probing, this bounds how long the library may wait. Deadline_.Expired() then decides whether a
  // failure is reported as a timeout.
  context->flags |= AVFMT_FLAG_NONBLOCK;
  Deadline_.Attach(context);
  Deadline_.Arm();
  const int rc = OpenLibraryInput(&context, ToLibraryFileName(fileName), format, nullptr);
  if (rc < 0) {
    // The library has freed the context.
    LastErrorCode_ = rc;
    Deadline_.Disarm();
    ReportError(LevelError,
                Deadline_.Expired() ? Deadline_.Message(fileName) : FormatLibError(fileName, rc));
    // Context_ is still null here, so this only resets the cached counts to -1.
    Close();
    return false;
  }
  // From here the context belongs to this object, so every later failure path goes through Close,
  // which frees it.
  Context_ = context;
  OwnsContext_ = true;
  int found;
  {
    std::lock_guard lock(CodecLock());
    found = ff::avformat_find_stream_info(Context_, nullptr);
  }
  Deadline_.Disarm();
  // Expiry is tested first, so a probe cut short by the deadline is reported as a timeout rather
  // than as missing parameters. Both paths set LastErrMsg_ without logging.
  if (found < 0 && Deadline_.Expired()) {
    LastErrMsg_ = Deadline_.Message(fileName);
    Close();
    return false;
  }
  if (found < 0) {
    LastErrMsg_ = Format("%s: could not find codec parameters", fileName.c_str());
    Close();
    return false;
  }
  // Streams whose first times lie far apart play from a common start: the file lasts as long as
  // what it holds, not from the first stream's start to the last one's end.
  UseStatedLengths(Context_);
  Context_->duration = AlignedDuration(Context_);
  // A length the header only guesses from the bit rate is shown as the packets give it, as the
  // output check measures it.
  if (Context_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) {
    const int64_t measured = MeasuredSourceDuration(Context_);
    if (measured > 0) Context_->duration = measured;
  }
  // Runs after the duration adjustments above. ForcedFormat_ is set only on success, because Close
  // cleared it.
  Analyse();
  ForcedFormat_ = forced ? formatName : "";
  return true;
}

void TCustomAVProbe::Attach(AVFormatContext* context) {
  CheckLibraries();
  Close();
  Context_ = context;
  // The caller keeps ownership: Close will drop the pointer without freeing it. No deadline or
  // stream probing is done here; the context is used as given.
  OwnsContext_ = false;
  Analyse();
}

void TCustomAVProbe::Close() {
  ForcedFormat_.clear();
  if (Context_) {
    if (OwnsContext_) CloseLibraryInput(&Context_);
    Context_ = nullptr;
    OwnsContext_ = false;
  }
  // Runs even when nothing was open, so after Close every count and index reads -1.
  Analyse();
}

void TCustomAVProbe::Analyse() {
  // -1 means no file is loaded; once a context exists the per-kind counts start at 0, while a
  // first-stream index stays -1 if no stream of that kind is found.
  FileSize_ = StreamCount_ = ProgramCount_ = -1;
  AudioStreamCount_ = VideoStreamCount_ = SubtitleStreamCount_ = -1;
  FirstAudioStream_ = FirstVideoStream_ = FirstSubtitleStream_ = -1;
  if (!Context_) return;

  int64_t contextSize = -1;
  // Formats flagged AVFMT_NOFILE do no I/O of their own, so their pb is not asked for a size.
  if (Context_->pb && !(Context_->iformat && (Context_->iformat->flags & AVFMT_NOFILE)))
    contextSize = ff::avio_size(Context_->pb);
  if (contextSize > 0) {
    FileSize_ = contextSize;
  } else {
    // Falls back to the size on disk under the context's name. A zero from avio_size is kept as 0,
    // and a negative error becomes -1.
    const std::string name = GetFileName();
    if (platform::WideFileExists(name))
      FileSize_ = platform::WideFileSize(name);
    else
      FileSize_ = contextSize < 0 ? -1 : contextSize;  // an error code is no size
  }

  StreamCount_ = static_cast<int>(Context_->nb_streams);
  ProgramCount_ = static_cast<int>(Context_->nb_programs);
  AudioStreamCount_ = VideoStreamCount_ = SubtitleStreamCount_ = 0;
  for (int i = 0; i < StreamCount_; ++i) {
    switch (Context_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_VIDEO:
        // A song's cover picture is no video.
        if (Context_->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) break;
        // The post-increment tests the old count, so only the first stream of the kind sets the
        // index.
        if (VideoStreamCount_++ == 0) FirstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_AUDIO:
        if (AudioStreamCount_++ == 0) FirstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (SubtitleStreamCount_++ == 0) FirstSubtitleStream_ = i;
        break;
      default:
        break;
    }
  }
  // Of a stream with several programs, the first picture and sound are those of the program a
  // conversion takes.
  const int program = SourceProgram(Context_);
  // When SourceProgram gives a program, the first video and audio indices are replaced by the
  // first matching stream in that program. If the program has none, the earlier choice stays, and
  // the counts are left as they were.
  if (program < 0) return;
  for (int* first : {&FirstVideoStream_, &FirstAudioStream_}) {
    // The kind is chosen by which field the pointer refers to; subtitles are never re-chosen by
    // program.
    const AVMediaType type = first == &FirstVideoStream_ ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    for (int i = 0; i < StreamCount_; ++i) {
      const AVStream* stream = Context_->streams[i];
      if (stream->codecpar->codec_type == type && InProgram(Context_, program, i) &&
          !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        *first = i;
        break;
      }
    }
  }
}

std::string TCustomAVProbe::GetFileName() const {
  // Converts the library-side name back, undoing the ToLibraryFileName conversion done in Open.
  return Context_ ? FromLibraryFileName(Context_->url ? Context_->url : "") : "";
}

std::string TCustomAVProbe::GetFormatName() const {
  return Context_ && Context_->iformat && Context_->iformat->name ? Context_->iformat->name : "";
}

std::string TCustomAVProbe::GetFormatLongName() const {
  return Context_ && Context_->iformat && Context_->iformat->long_name
             ? Context_->iformat->long_name
             : "";
}

TFileStreamInfo TCustomAVProbe::GetFileStreamInfo() {
  TFileStreamInfo info;
  if (!Context_) {
    ReportError(LevelWarning, NotLoaded);
    return info;
  }
  // Start time and duration are in AV_TIME_BASE units, microseconds, with -1 for unknown.
  info.StartTime = Context_->start_time == AV_NOPTS_VALUE ? -1 : Context_->start_time;
  info.Duration = Context_->duration == AV_NOPTS_VALUE ? -1 : Context_->duration;
  info.BitRate = ClampBitRate(Context_->bit_rate);
  const AVDictionary* metadata = Context_->metadata;
  info.Timestamp = 0;
  const std::string created = MetadataValue(metadata, "creation_time");
  int64_t createdMicroseconds = 0;
  // av_parse_time with 0 as its last argument parses a date into microseconds since the epoch;
  // this is cut to whole seconds. Timestamp stays 0 when the tag is missing or does not parse.
  if (!created.empty() && ff::av_parse_time(&createdMicroseconds, created.c_str(), 0) == 0)
    info.Timestamp = createdMicroseconds / AV_TIME_BASE;
  info.Year = MetadataNumber(metadata, "date");
  // The "date" tag wins over "year", and "author" wins over "artist" below.
  if (info.Year == 0) info.Year = MetadataNumber(metadata, "year");
  info.Track = MetadataNumber(metadata, "track");
  info.Title = MetadataValue(metadata, "title");
  info.Author = MetadataValue(metadata, "author");
  if (info.Author.empty()) info.Author = MetadataValue(metadata, "artist");
  info.Rights = MetadataValue(metadata, "copyright");
  info.Comment = MetadataValue(metadata, "comment");
  info.Album = MetadataValue(metadata, "album");
  info.Genre = MetadataValue(metadata, "genre");
  return info;
}

int TCustomAVProbe::ResolveStream(int streamIndex, int mediaType, int firstOfKind,
                                  const char* kindName) {
  if (!Context_) {
    ReportError(LevelWarning, NotLoaded);
    return -1;
  }
  // Any negative index means the first stream of the kind, which Analyse may have taken from the
  // conversion's program. For example, -1 on a file without audio gives "no audio stream."
  if (streamIndex < 0) {
    streamIndex = firstOfKind;
    if (streamIndex == -1) {
      ReportError(LevelError, Format("no %s stream.", kindName));
      return -1;
    }
  }
  // streamIndex is non-negative here, because firstOfKind is either -1, rejected above, or a valid
  // index.
  if (streamIndex >= StreamCount_) {
    ReportError(LevelError, Format("stream index #%d is invalid.", streamIndex));
    return -1;
  }
  if (Context_->streams[streamIndex]->codecpar->codec_type != mediaType) {
    ReportError(LevelError, Format("stream #%d is not %s stream.", streamIndex, kindName));
    return -1;
  }
  return streamIndex;
}

void TCustomAVProbe::FillMediaStreamInfo(TMediaStreamInfo& info, AVStream* stream) {
  info.Language = MetadataValue(stream->metadata, "language");
  info.Codec = avprobe::CodecDescription(stream->codecpar);
  // The repair changes the stream itself, which is why the stream is not const. It must come
  // before the rescales below.
  RepairTimeBase(stream);
  // The raw values in stream time-base units are kept next to their microsecond forms, which are
  // -1 when unset.
  info.StreamStartTime = stream->start_time;
  info.StartTime = ToMicroseconds(stream->start_time, stream->time_base);
  info.StreamDuration = stream->duration;
  info.Duration = ToMicroseconds(stream->duration, stream->time_base);
  info.BitRate = ClampBitRate(stream->codecpar->bit_rate);
}

TAudioStreamInfo TCustomAVProbe::GetAudioStreamInfo(int streamIndex) {
  TAudioStreamInfo info;
  const int index = ResolveStream(streamIndex, AVMEDIA_TYPE_AUDIO, FirstAudioStream_, "audio");
  if (index < 0) return info;
  AVStream* stream = Context_->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  FillMediaStreamInfo(info, stream);
  info.Channels = parameters->ch_layout.nb_channels;
  info.SampleRate = parameters->sample_rate;
  info.SampleFormat = parameters->format;
  return info;
}

TVideoStreamInfo TCustomAVProbe::GetVideoStreamInfo(int streamIndex) {
  TVideoStreamInfo info;
  const int index = ResolveStream(streamIndex, AVMEDIA_TYPE_VIDEO, FirstVideoStream_, "video");
  if (index < 0) return info;
  AVStream* stream = Context_->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  FillMediaStreamInfo(info, stream);
  info.Height = parameters->height;
  info.Width = parameters->width;
  if (parameters->width > 0 && parameters->height > 0) {
    // An unknown sample aspect ratio means square samples.
    AVRational sar = ff::av_guess_sample_aspect_ratio(Context_, stream, nullptr);
    // For example, 720x576 with samples of 16/15 gives 16/15·720/576 ≈ 1.333.
    const double samples = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    info.DisplayAspectRatio = static_cast<float>(samples * parameters->width / parameters->height);
  }
  const TDisplayTurn turn = StreamDisplayTurn(stream);
  info.Rotation = turn.Rotation;
  info.Mirrored = turn.Mirror;
  // Width, height and aspect ratio are given as the picture is shown upright. For example,
  // 1920x1080 at about 1.778 becomes 1080x1920 at about 0.5625.
  if (turn.SwapsSides()) {
    std::swap(info.Width, info.Height);
    if (info.DisplayAspectRatio > 0) info.DisplayAspectRatio = 1.0f / info.DisplayAspectRatio;
  }
  info.PixelFormat = parameters->format;
  info.FrameRateNum = stream->r_frame_rate.num;
  info.FrameRateDen = stream->r_frame_rate.den;
  return info;
}

std::string TCustomAVProbe::StreamLine(int index) {
  // Expects Context_ to be set and index to be below nb_streams; ReportText makes sure of both.
  AVStream* stream = Context_->streams[index];
  const AVCodecParameters* parameters = stream->codecpar;
  RepairTimeBase(stream);
  std::string line = Format("Stream #%d", index);
  if (Context_->iformat && (Context_->iformat->flags & AVFMT_SHOW_IDS))
    line += Format("[0x%x]", stream->id);
  const std::string language = MetadataValue(stream->metadata, "language");
  if (!language.empty()) line += "(" + language + ")";
  // The time base is printed in lowest terms, so 2/180000 shows as "1/90000". The divisor guard
  // covers a gcd of zero.
  const int divisor = static_cast<int>(ff::av_gcd(stream->time_base.num, stream->time_base.den));
  line += Format(", %d/%d", stream->time_base.num / (divisor ? divisor : 1),
                 stream->time_base.den / (divisor ? divisor : 1));

  CodecContextPtr codec = StreamCodecContext(stream);
  char summary[256] = "";
  // The summary stays empty when no codec context could be made.
  if (codec) ff::avcodec_string(summary, sizeof summary, codec.get(), 0);
  // A song's cover picture is shown as one: no rates, no length.
  const bool cover = parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
                     (stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
  std::string described = summary;
  // Replacing the five letters "Video" keeps the ": " that follows, so the text reads "Cover: …".
  if (cover && described.rfind("Video: ", 0) == 0) described.replace(0, 5, "Cover");
  line += ": ";
  line += described;

  const AVRational sar = stream->sample_aspect_ratio;
  // Printed only when the stream's aspect ratio is set and differs from the codec parameters'
  // ratio. For example, 720x576 with 16:15 gives 11520:8640, which reduces to DAR 4:3.
  if (sar.num && av_cmp_q(sar, parameters->sample_aspect_ratio) != 0) {
    int darNum = 0, darDen = 0;
    ff::av_reduce(&darNum, &darDen, static_cast<int64_t>(parameters->width) * sar.num,
                  static_cast<int64_t>(parameters->height) * sar.den, 1024 * 1024);
    line += Format(", PAR %d:%d DAR %d:%d", sar.num, sar.den, darNum, darDen);
  }
  if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
    const TDisplayTurn turn = StreamDisplayTurn(stream);
    if (!turn.IsNone()) {
      line += Format(", rotate: %d", turn.Rotation);
      if (turn.Mirror) line += ", mirrored";
      const bool swap = turn.SwapsSides();
      // Gives the upright frame size, with sides swapped when the turn requires it.
      line += Format(", upright %dx%d", swap ? parameters->height : parameters->width,
                     swap ? parameters->width : parameters->height);
    }
  }

  // A cover returns early: the line and its metadata, with no rates and no times.
  if (cover) return line + LineEnd + avprobe::MetadataBlock(stream->metadata, "  ");
  if (parameters->codec_type == AVMEDIA_TYPE_VIDEO) {
    // The filled context has no time base of its own; the codec's frame unit is then the
    // inverse of the stream's base frame rate.
    AVRational codecTimeBase = codec ? codec->time_base : AVRational{0, 1};
    if (!codecTimeBase.num || !codecTimeBase.den) codecTimeBase = av_inv_q(stream->r_frame_rate);
    const struct {
      AVRational Rate;
      const char* Unit;
    } rates[] = {{stream->avg_frame_rate, "fps"},
                 {stream->r_frame_rate, "tbr"},
                 {av_inv_q(stream->time_base), "tbn"},
                 {av_inv_q(codecTimeBase), "tbc"}};
    // Only rates with a non-zero numerator and denominator are printed; a time base of 1/90000
    // shows as ", 90k tbn".
    for (const auto& rate : rates)
      if (rate.Rate.num && rate.Rate.den) line += avprobe::FormatRate(av_q2d(rate.Rate), rate.Unit);
  }

  if (stream->start_time != AV_NOPTS_VALUE)
    line += ", StartTime: " +
            avprobe::FormatStartTime(ToMicroseconds(stream->start_time, stream->time_base));
  // A negative duration is treated as unknown, just like an unset one.
  if (stream->duration == AV_NOPTS_VALUE || stream->duration < 0)
    line += ", Duration: N/A";
  else
    line += ", Duration: " +
            avprobe::FormatDuration(ToMicroseconds(stream->duration, stream->time_base));
  line += LineEnd;
  line += avprobe::MetadataBlock(stream->metadata, "  ");
  return line;
}

std::string TCustomAVProbe::ReportText() {
  if (!Context_) {
    ReportError(LevelWarning, NotLoaded);
    return {};
  }
  std::string text;
  auto addLine = [&text](const std::string& line) {
    text += line;
    text += LineEnd;
  };
  addLine("File Name: " + GetFileName());
  addLine("Format Name: " + GetFormatName());
  addLine("Format Long Name: " + GetFormatLongName());
  // FileSize_ was set by Analyse, so it is current for the loaded context.
  addLine("File Size: " + avprobe::FormatFileSize(FileSize_));
  const int64_t duration = Context_->duration;
  addLine(duration == AV_NOPTS_VALUE || duration < 0
              ? std::string("Duration: N/A")
              : "Duration: " + avprobe::FormatDuration(duration));
  if (Context_->start_time != AV_NOPTS_VALUE && Context_->start_time >= 0)
    addLine("StartTime: " + avprobe::FormatStartTime(Context_->start_time));
  // The rate is cut to whole kb/s: 1499999 b/s shows as "1499 kb/s".
  addLine(Context_->bit_rate < 1 ? std::string("Bit Rate: N/A")
                                 : Format("Bit Rate: %" PRId64 " kb/s", Context_->bit_rate / 1000));
  // Context_ is set here, so this call adds no "not loaded" warning.
  const TFileStreamInfo info = GetFileStreamInfo();
  if (info.Timestamp > 0) {
    const std::time_t seconds = static_cast<std::time_t>(info.Timestamp);
    std::tm local{};
    char stamp[32] = "";
    // The time is shown in the local time zone. If conversion fails, the line is printed with an
    // empty stamp.
    if (localtime_r(&seconds, &local))
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    addLine(std::string("Time Stamp: ") + stamp);
  }
  text += avprobe::MetadataBlock(Context_->metadata, "");

  // Streams are listed under each program that names them, so a stream in two programs appears
  // twice. Indices beyond nb_streams are skipped. The loop after this one lists only the streams
  // that no program showed.
  std::vector<bool> shown(Context_->nb_streams, false);
  for (unsigned p = 0; p < Context_->nb_programs; ++p) {
    const AVProgram* program = Context_->programs[p];
    std::string provider = MetadataValue(program->metadata, "service_provider");
    std::string name = MetadataValue(program->metadata, "service_name");
    addLine(Format("Program %d %s@%s", program->id, provider.empty() ? "N/A" : provider.c_str(),
                   name.empty() ? "N/A" : name.c_str()));
    text += avprobe::MetadataBlock(program->metadata, "  ");
    for (unsigned k = 0; k < program->nb_stream_indexes; ++k) {
      const unsigned index = program->stream_index[k];
      if (index >= Context_->nb_streams) continue;
      text += StreamLine(static_cast<int>(index));
      shown[index] = true;
    }
  }
  for (unsigned i = 0; i < Context_->nb_streams; ++i)
    if (!shown[i]) text += StreamLine(static_cast<int>(i));
  return text;
}
