#pragma once
// The two records the user interface fills for every task, and their translation into engine
// option pairs (applied by TZIvavuZOV::AddTask and TZIvavuZOV::SetOutputFile).
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

class TCustomFFmpeg;

// The libraries' "no timestamp" value.
inline constexpr int64_t NoPTS = std::numeric_limits<int64_t>::min();

// Metadata of an output file.
struct TStreamInfo {
  double Timestamp = -1.0;  // days since 1899-12-30, local time; 0 = now, < 0 = not set
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title;
  std::string Author;
  std::string Rights;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

struct TInputOptions {
  std::string FileName;
  std::string FileFormat;
  int64_t StartTime = NoPTS;  // µs
  int32_t ProgramID = -1;
  std::string ExtOptions;     // name=value lines
};

struct TOutputOptions {
  std::string FileName;
  std::string FileFormat;
  int32_t PacketSize = -1;
  int32_t MuxRate = -1;
  float MuxDelay = -1.0f;    // s
  float MuxPreload = -1.0f;  // s
  std::string AudioCodec;
  std::string AudioPreset;
  bool DisableAudio = false;
  int32_t AudioVolume = -1;  // 256 = unchanged
  int32_t AudioChannels = -1;
  int32_t AudioSampleRate = -1;
  int32_t AudioBitrate = -1;
  int32_t AudioBitrateTolerance = -1;
  std::string AudioLanguage;
  int32_t AudioSync = 0;
  std::string AudioTag;
  std::string VideoCodec;
  std::string VideoPreset;
  bool DisableVideo = false;
  std::string FrameRate;
  std::string FrameSize;
  std::string FrameAspectRatio;
  int32_t CropTop = -1;
  int32_t CropBottom = -1;
  int32_t CropLeft = -1;
  int32_t CropRight = -1;
  int32_t GroupPictureSize = -1;
  int32_t VideoBitrate = -1;
  int32_t VideoMaxRate = -1;
  int32_t VideoMinRate = -1;
  int32_t VideoBitrateTolerance = -1;
  int32_t VideoBufSize = -1;
  int32_t VideoSync = -1;
  std::string VideoTag;
  std::string VideoFilters;
  std::string VideoLanguage;
  std::string SubtitleCodec;
  std::string SubtitlePreset;
  bool DisableSubtitle = false;
  std::string SubtitleLanguage;
  bool InputSync = false;
  bool CopyTimestamps = false;
  int64_t StartTime = NoPTS;      // µs
  int64_t RecordingTime = NoPTS;  // µs
  TStreamInfo Metadata;
  int32_t TargetType = 0;    // 1 vcd, 2 svcd, 3 dvd
  int32_t TargetNorm = 0;    // 0 auto, 1 pal, 2 ntsc
  int32_t FallbackNorm = 1;  // 1 pal, other ntsc
  bool CustomHook = false;
  bool Join = false;
  std::string ExtOptions;
};

// Give every field its "not set" value.
void InitInputOptions(TInputOptions& options);
void InitOutputOptions(TOutputOptions& options);

// One extra option line: the name lower-cased, the value as written.
struct TExtOption {
  std::string Name;
  std::string Value;
};
// Splits an extra-options text into lines: CR LF, lone CR and "<CRLF>" all end a line.
std::vector<TExtOption> ParseExtOptions(const std::string& text);

// The name/value list of one SetOutputFile call: "def_…" defaults and per-stream values.
using TOptionDefaults = std::vector<std::pair<std::string, std::string>>;
TOptionDefaults BuildOptionDefaults(const TOutputOptions& options);

// Applies the input record before the input is opened.
void ApplyInputOptions(TCustomFFmpeg& job, const TInputOptions& options);
// Applies the output record before the output is created; fills defaults.
void ApplyOutputOptions(TCustomFFmpeg& job, const TOutputOptions& options, TOptionDefaults& defaults);
// Adds the streams the record's "newaudio"/"newvideo"/"newsubtitle" lines ask for, after the
// output was created; consumes the per-stream values of defaults in order.
void AddExtraStreams(TCustomFFmpeg& job, const TOutputOptions& options, TOptionDefaults& defaults);

// Seconds since 1970-01-01 UTC of a local date-time (days since 1899-12-30), with the standard
// time-zone bias in minutes (UTC = local + bias).
int64_t DateTimeToUnixTime(double dateTime, int biasMinutes);
// The standard (non-daylight) bias of the local time zone, minutes.
int LocalStandardBias();
