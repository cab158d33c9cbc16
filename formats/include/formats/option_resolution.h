#pragma once
// Label tables of the option sheet: what each visible item means to the engine, and the readers
// for the labels that carry numbers (bit rates, cut boxes).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace formats {

struct VideoEncoderLabel {
  const char* Label;
  const char* Codec;        // "" = the container's default encoder
  const char* Tag;          // VideoTag, or ""
  const char* ForceFormat;  // container forced by the choice, or ""
  const char* DiscTarget;   // "dvd", "svcd", "vcd" for the disc labels, else ""
  const char* Norm;         // "PAL" / "NTSC" for the disc labels, else ""
};

struct LabelValue {
  const char* Label;
  const char* Value;
};

std::span<const VideoEncoderLabel> VideoEncoderLabels();
std::span<const LabelValue> AudioEncoderLabels();  // Value: encoder name, "AUTO" or ""
std::span<const LabelValue> VolumeLabels();        // Value: 256 × factor
std::span<const LabelValue> ChannelLabels();       // "立体声" → "2", "单声道" → "1"
std::span<const LabelValue> AspectLabels();  // "普通视频4:3模式" → "4:3" …, "无" → ""

// The aspect item nearest a source's display aspect (width × sample aspect / height): its label,
// or nullptr when no item is within kAspectTolerance of it (or the aspect is unknown).
const LabelValue* NearestAspect(std::optional<double> sourceAspect);
inline constexpr double kAspectTolerance = 0.05;  // relative

const VideoEncoderLabel* FindVideoEncoderLabel(std::string_view label);
// Nullptr when the label is not in the table.
const LabelValue* FindLabel(std::span<const LabelValue> table, std::string_view label);

inline constexpr const char* kFilterNames[3] = {"hflip", "vflip", "negate"};
inline constexpr const char* kKeepFrameSize = "保持原分辨率";
inline constexpr const char* kKeepFrameRate = "保持原帧速率";
inline constexpr const char* kNoneItem = "无";
inline constexpr const char* kAutoSampleRate = "自动音频采样率";
inline constexpr const char* kAutoAudioBitRate = "自动音频比特率";

// "816 kbps(高质量)" → 816000, "无" → kBitRateUnset; nullopt when the text holds no number.
std::optional<int32_t> VideoBitRateOf(std::string_view label);
// "128" → 128000, "12.2" → 12200, "自动音频比特率" → kBitRateUnset; nullopt when unreadable.
std::optional<int32_t> AudioBitRateOf(std::string_view label);

// Reads one cut box: "" counts as 0, anything but digits is nullopt. Large values saturate so
// that hours, minutes and seconds can be combined without overflow.
std::optional<int64_t> CutBoxValue(std::string_view text);

// Milliseconds of hours, minutes and seconds; no box has an upper limit (75 minutes = 4500 s).
int64_t CutMilliseconds(int64_t hours, int64_t minutes, int64_t seconds);

struct PendingTask;
// The four-character code the output record gets: VideoTag, except that for "mpeg4" only "DX50"
// and "XVID" survive, and only when OutputTag is ".avi".
std::string OutputVideoTag(const PendingTask& task);

inline constexpr const char* kCutStopTooLateMessage =
    "截取时间设置错误，不允许停止时间大于时间长度！";
inline constexpr const char* kCutStartNotBeforeStopMessage =
    "截取时间设置错误，不允许起始时间大于等于停止时间！";
inline constexpr const char* kDigitsOnlyMessage = "对不起，这里只能输入数字！";

}  // namespace formats
