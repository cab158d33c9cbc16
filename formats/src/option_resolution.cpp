/*
 * Turns the option sheet's item labels into conversion values, and parses its free-text items.
 * Each Find function scans its table for an exact label, and the bit rate parsers turn "N kbps" or
 * a plain number into bits per second. The cut boxes become a start time through CutBoxValue and
 * CutMilliseconds. NearestAspect matches a source's shape to an aspect item, and OutputVideoTag
 * decides which tag the output video keeps.
 */
#include "formats/option_resolution.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "formats/pending_task.h"

namespace formats {
namespace {

// FindVideoEncoderLabel matches a row on its first column. The other columns hold the values that
// label stands for, empty where it sets none.
constexpr VideoEncoderLabel kVideoEncoders[] = {
    {"Divx 5 视频压缩器", "mpeg4", "DX50", "", "", ""},
    {"XviD 视频压缩器1", "mpeg4", "XVID", "", "", ""},
    {"XviD 视频压缩器2", "libxvid", "", "", "", ""},
    {"Divx 视频压缩器", "msmpeg4", "", "", "", ""},
    {"MPEG4视频压缩器", "mpeg4", "", "", "", ""},
    {"MPEG4 视频压缩器", "mpeg4", "", "", "", ""},
    {"H264/AVC高清视频压缩器", "libx264", "", "", "", ""},
    {"H263高清视频压缩器", "h263", "", "", "", ""},
    {"Mjpeg 视频压缩器", "mjpeg", "", "", "", ""},
    {"RM视频压缩器1", "rv10", "", "", "", ""},
    {"RM视频压缩器2", "rv20", "", "", "", ""},
    {"WMV视频压缩器", "wmv2", "", "", "", ""},
    {"MPEG视频压缩器", "mpeg1video", "", "", "", ""},
    {"ASF视频压缩器", "msmpeg4", "", "asf", "", ""},
    {"FLASH格式视频压缩器", "", "", "", "", ""},
    {"FLV格式视频压缩器", "", "", "", "", ""},
    {"QuickTime视频压缩器", "", "", "", "", ""},
    {"该格式无视频", "", "", "", "", ""},
    {"PAL_DVD视频压缩器", "", "", "", "dvd", "PAL"},
    {"NTSC_DVD视频压缩器", "", "", "", "dvd", "NTSC"},
    {"PAL_SVCD视频压缩器", "", "", "", "svcd", "PAL"},
    {"NTSC_SVCD视频压缩器", "", "", "", "svcd", "NTSC"},
    {"PAL_VCD视频压缩器", "", "", "", "vcd", "PAL"},
    {"NTSC_VCD视频压缩器", "", "", "", "vcd", "NTSC"},
};

constexpr LabelValue kAudioEncoders[] = {
    {"MP3音频编码器", "libmp3lame"},
    {"Flac音频编码器", "flac"},
    {"AAC音频编码器", "libfaac"},
    {"AC3音频编码器", "ac3"},
    {"自动音频编码器", "AUTO"},
    {"WMV音频编码器", "wmav2"},
    {"WMA音频编码器", "wmav2"},
    {"ASF音频编码器1", "wmav2"},
    {"ASF音频编码器2", "wmav1"},
    {"OGG音频编码器", "libvorbis"},
    {"AMR音频编码器", "libopencore_amrnb"},
    {"WAVE音频编码器", ""},
    {"RM音频编码器", ""},
    {"MP2音频编码器", ""},
};

// Volume as a multiple of 256, which leaves the sound unchanged: a 50% cut is 128, and a 10% rise
// is 256 × 1.1 = 281.6, rounded to 282.
constexpr LabelValue kVolumes[] = {
    {"无声音", "0"},          {"音量降低90%", "26"},   {"音量降低80%", "51"},
    {"音量降低70%", "77"},    {"音量降低60%", "102"},  {"音量降低50%", "128"},
    {"音量降低40%", "154"},   {"音量降低30%", "179"},  {"音量降低20%", "205"},
    {"音量降低10%", "230"},   {"音量保持不变", "256"}, {"音量增加10%", "282"},
    {"音量增加20%", "307"},   {"音量增加30%", "333"},  {"音量增加40%", "358"},
    {"音量增加50%", "384"},   {"音量增加60%", "410"},  {"音量增加70%", "435"},
    {"音量增加80%", "461"},   {"音量增加90%", "486"},  {"音量增加1倍", "512"},
    {"音量增加1.5倍", "640"}, {"音量增加2倍", "768"},  {"音量增加3倍", "1024"},
    {"音量增加4倍", "1280"},  {"音量增加5倍", "1536"}, {"音量增加6倍", "1792"},
    {"音量增加7倍", "2048"},
};

constexpr LabelValue kChannels[] = {{"立体声", "2"}, {"单声道", "1"}};

// The last row's value is empty, so NearestAspect passes over it.
constexpr LabelValue kAspects[] = {
    {"普通视频4:3模式", "4:3"}, {"宽屏视频16:9模式", "16:9"}, {"无", ""}};

constexpr int64_t kCutBoxLimit = 1'000'000'000;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::span<const VideoEncoderLabel> VideoEncoderLabels() { return kVideoEncoders; }
std::span<const LabelValue> AudioEncoderLabels() { return kAudioEncoders; }
std::span<const LabelValue> VolumeLabels() { return kVolumes; }
std::span<const LabelValue> ChannelLabels() { return kChannels; }
std::span<const LabelValue> AspectLabels() { return kAspects; }

// Unknown, non-positive or infinite aspects give nullptr. For a 1.78 source, 16:9 is |1.7778 /
// 1.78 − 1| ≈ 0.001 away and 4:3 about 0.25 away. Since best starts at kAspectTolerance, nothing
// farther than that is ever chosen, and with <= a later row wins a tie.
const LabelValue* NearestAspect(std::optional<double> sourceAspect) {
  if (!sourceAspect || !(*sourceAspect > 0) || !std::isfinite(*sourceAspect)) return nullptr;
  const LabelValue* nearest = nullptr;
  double best = kAspectTolerance;
  for (const LabelValue& label : kAspects) {
    int x = 0, y = 0;
    if (std::sscanf(label.Value, "%d:%d", &x, &y) != 2 || x <= 0 || y <= 0) continue;
    const double distance = std::fabs(static_cast<double>(x) / y / *sourceAspect - 1.0);
    if (distance <= best) {
      best = distance;
      nearest = &label;
    }
  }
  return nearest;
}

const VideoEncoderLabel* FindVideoEncoderLabel(std::string_view label) {
  for (const VideoEncoderLabel& entry : kVideoEncoders)
    if (label == entry.Label) return &entry;
  return nullptr;
}

const LabelValue* FindLabel(std::span<const LabelValue> table, std::string_view label) {
  for (const LabelValue& entry : table)
    if (label == entry.Label) return &entry;
  return nullptr;
}

// Reads the digits before "kbps", with spaces trimmed: "800 kbps" gives 800000, and any other text
// before "kbps" gives nullopt. The 2,000,000 kbps cap keeps the product, at most 2e9, inside
// int32_t.
std::optional<int32_t> VideoBitRateOf(std::string_view label) {
  if (label == kNoneItem) return kBitRateUnset;
  const auto pos = label.find("kbps");
  if (pos == std::string_view::npos) return std::nullopt;
  const std::string_view digits = Trim(label.substr(0, pos));
  int32_t kbps = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), kbps);
  if (ec != std::errc() || end != digits.data() + digits.size() || kbps < 0 || kbps > 2'000'000)
    return std::nullopt;
  return kbps * 1000;
}

// Reads a plain number of kbps and allows fractions: "12.2" gives 12200 and "128" gives 128000. A
// unit or any other trailing text gives nullopt.
std::optional<int32_t> AudioBitRateOf(std::string_view label) {
  if (label == kAutoAudioBitRate) return kBitRateUnset;
  const std::string_view text = Trim(label);
  double kbps = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), kbps);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(kbps >= 0) ||
      kbps > 2'000'000)
    return std::nullopt;
  // Rounded: 12.2 × 1000 is not exactly 12200 in binary floating point.
  return static_cast<int32_t>(std::llround(kbps * 1000));
}

// Digits only; any other character, even a space, gives nullopt. Each step is capped at
// kCutBoxLimit, so "99999999999" gives 1,000,000,000 and value × 10 never overflows.
std::optional<int64_t> CutBoxValue(std::string_view text) {
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<int64_t>(value * 10 + (c - '0'), kCutBoxLimit);
  }
  return value;
}

// Codecs other than mpeg4 keep the task's tag. For mpeg4, the DX50 and XVID tags survive only when
// the output tag is ".avi", so an mpeg4 output to ".mp4" gets an empty tag.
std::string OutputVideoTag(const PendingTask& task) {
  if (task.VideoCodec != "mpeg4") return task.VideoTag;
  const bool fourCcKept = task.VideoTag == "DX50" || task.VideoTag == "XVID";
  return fourCcKept && task.OutputTag == ".avi" ? task.VideoTag : "";
}

// 1 h 2 min 3 s gives 3,723,000 ms; the parts are not range-checked, so 90 minutes counts as
// given.
int64_t CutMilliseconds(int64_t hours, int64_t minutes, int64_t seconds) {
  return (hours * 3600 + minutes * 60 + seconds) * 1000;
}

}  // namespace formats
