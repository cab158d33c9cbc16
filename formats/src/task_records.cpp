/*
 * Turns a PendingTask into the engine's input and output option records. BuildInputOptions names
 * the source, forces the "mpeg" format for .dat files and converts a selected cut start into the
 * start time. BuildOutputOptions copies the task's choices, parses its numeric text fields, maps
 * the disc target and TV norm names to positions, and swaps old encoder names for current ones.
 * The output aspect and the extra option lines both depend on the source's display aspect. When
 * that aspect is known and the task did not choose one, OutputAspect takes the entry NearestAspect
 * returns. If there is no such entry, OutputExtraOptions asks for fitting with bars instead.
 */
#include "formats/task_records.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "formats/option_resolution.h"
#include "platform/files.h"

namespace formats {
namespace {

// Pairs an encoder name as the sheet stores it (Old) with the name passed to the engine (Current).
struct EncoderRename {
  const char* Old;
  const char* Current;
};

// Encoders of the sheet that today's libraries build under another name.
constexpr EncoderRename kEncoderRenames[] = {
    {"libfaac", "aac"},
};

// A sample rate or audio codec equal to this text leaves the output record's default in place.
constexpr const char* kAutoChoice = "AUTO";
// An unmatched name gives 0 through PositionOf, e.g. "bluray" -> 0 while "dvd" -> 3.
constexpr const char* kDiscTargets[] = {"vcd", "svcd", "dvd"};  // TargetType 1, 2, 3
constexpr const char* kNorms[] = {"PAL", "NTSC"};               // TargetNorm 1, 2

// Accepts only the whole string as a decimal int32. Empty text, trailing characters ("44100Hz"), a
// leading '+' or space, or an out-of-range value all give nullopt, so callers keep the default.
std::optional<int32_t> IntegerOf(const std::string& text) {
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns the 1-based position of an exact, case-sensitive match, or 0 when absent, e.g. "NTSC" ->
// 2 but "ntsc" -> 0.
template <size_t N>
int32_t PositionOf(const char* const (&names)[N], const std::string& value) {
  for (size_t i = 0; i < N; ++i)
    if (value == names[i]) return static_cast<int32_t>(i + 1);
  return 0;
}

// Lowercases only ASCII letters of the extension, so ".DAT" and ".Dat" both match.
bool IsDatFile(const std::string& fileName) {
  std::string ext = platform::ExtractFileExtW(fileName);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".dat";
}

}  // namespace

// Returns Current on a match with Old, otherwise the name unchanged, e.g. "libfaac" -> "aac",
// "libmp3lame" -> "libmp3lame".
std::string CurrentEncoderName(std::string_view name) {
  for (const EncoderRename& rename : kEncoderRenames)
    if (name == rename.Old) return rename.Current;
  return std::string(name);
}

// The negated comparison also rejects a NaN ratio, which a plain "<= 0" test would let through.
std::optional<double> DisplayAspectOf(const TVideoStreamInfo& video) {
  if (video.Width <= 0 || video.Height <= 0 || !(video.DisplayAspectRatio > 0)) return std::nullopt;
  return static_cast<double>(video.DisplayAspectRatio);
}

namespace {
// False for nullopt, zero, negative, infinite or NaN values.
bool KnownAspect(std::optional<double> aspect) {
  return aspect && *aspect > 0 && std::isfinite(*aspect);
}
}  // namespace

// Keeps the task's aspect when the user chose it, when it is empty or when the source aspect is
// unknown. With no nearest entry, it gives "" when there is no frame size; otherwise it keeps the
// task's aspect and OutputFitsWithBars then holds.
std::string OutputAspect(const PendingTask& task, std::optional<double> sourceAspect) {
  if (task.AspectChosen || task.Aspect.empty() || !KnownAspect(sourceAspect)) return task.Aspect;
  if (const LabelValue* nearest = NearestAspect(sourceAspect)) return nearest->Value;
  return task.FrameSize.empty() ? "" : task.Aspect;
}

// True only in the case where OutputAspect passes both earlier returns and reaches a non-empty
// frame size, for output that carries video.
bool OutputFitsWithBars(const PendingTask& task, std::optional<double> sourceAspect) {
  return !task.AudioOnly && !task.AspectChosen && !task.Aspect.empty() && !task.FrameSize.empty() &&
         KnownAspect(sourceAspect) && !NearestAspect(sourceAspect);
}

// Each option is a "name=value" line ending in a newline. pix_fmt is added for every video codec
// except mjpeg, including an empty codec name.
std::string OutputExtraOptions(const PendingTask& task, std::optional<double> sourceAspect) {
  if (task.AudioOnly) return "";
  std::string lines;
  if (OutputFitsWithBars(task, sourceAspect)) lines += std::string(kFitWithBarsOption) + "=1\n";
  if (task.VideoCodec != "mjpeg") lines += std::string("pix_fmt=") + kDevicePixelFormat + "\n";
  return lines;
}

TInputOptions BuildInputOptions(const PendingTask& task) {
  TInputOptions input;
  InitInputOptions(input);
  input.FileName = task.SourceFile;
  if (IsDatFile(task.SourceFile)) input.FileFormat = "mpeg";
  // The cut start counts only in select mode and when positive; it is scaled by 1000, e.g.
  // CutStart 12 -> StartTime 12000.
  const bool cut = task.CutMode == kCutModeSelect && task.CutStart > 0;
  input.StartTime = cut ? task.CutStart * 1000 : 0;
  return input;
}

TOutputOptions BuildOutputOptions(const PendingTask& task, const std::string& outputName,
                                  AddKind kind, std::optional<double> sourceAspect) {
  TOutputOptions output;
  InitOutputOptions(output);
  output.FileName = outputName;

  // Only single-file adds get a recording length; other kinds run to the source's end even in
  // select mode.
  if (kind == AddKind::SingleFile && task.CutMode == kCutModeSelect && task.CutLength > 0)
    output.RecordingTime = task.CutLength * 1000;
  // Non-numeric channel text leaves the default from InitOutputOptions.
  if (const auto channels = IntegerOf(task.Channels)) output.AudioChannels = *channels;
  // AUTO and non-numeric rates both leave the default sample rate.
  if (task.SampleRate != kAutoChoice)
    if (const auto rate = IntegerOf(task.SampleRate)) output.AudioSampleRate = *rate;
  output.FrameSize = task.FrameSize;
  output.FrameRate = task.FrameRate;
  output.TargetType = PositionOf(kDiscTargets, task.Target);
  output.TargetNorm = PositionOf(kNorms, task.TVNorm);
  // The unchanged marker and non-numeric text both skip the volume.
  if (task.Volume != kVolumeUnchanged)
    if (const auto volume = IntegerOf(task.Volume)) output.AudioVolume = *volume;
  output.DisableVideo = task.AudioOnly;
  output.FrameAspectRatio = OutputAspect(task, sourceAspect);
  output.ExtOptions = OutputExtraOptions(task, sourceAspect);
  // A bitrate equal to the unset marker keeps the default.
  if (task.VideoBitRate != kBitRateUnset) output.VideoBitrate = task.VideoBitRate;
  if (task.AudioBitRate != kBitRateUnset) output.AudioBitrate = task.AudioBitRate;
  output.FileFormat = task.ForceFormat;
  output.VideoFilters = task.VideoFilters;

  // The task's tag holds only when no video codec is named; otherwise OutputVideoTag replaces it.
  output.VideoTag = task.VideoTag;
  if (!task.VideoCodec.empty()) {
    output.VideoCodec = CurrentEncoderName(task.VideoCodec);
    // Compared against the task's name before renaming, so the preset follows the sheet's
    // spelling.
    if (task.VideoCodec == "libx264") output.VideoPreset = "libx264-default";
    output.VideoTag = OutputVideoTag(task);
  }
  // An empty or AUTO audio codec leaves the output's codec at its default.
  if (!task.AudioCodec.empty() && task.AudioCodec != kAutoChoice)
    output.AudioCodec = CurrentEncoderName(task.AudioCodec);
  return output;
}

}  // namespace formats
