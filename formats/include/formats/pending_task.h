#pragma once
// The settings that travel from the format catalogue and the option sheet to the add flow of the
// conversion list. Filled by the catalogue (FormatType), the add flow (SourceFile), the sheet fill
// and the sheet confirmation; read by the add flow, which turns them into task option records.
#include <cstdint>
#include <string>

namespace formats {

// Video / audio bit rate meaning "not chosen" (video) or "automatic" (audio).
inline constexpr int32_t kBitRateUnset = -1000;
// Volume that leaves the audio unchanged.
inline constexpr const char* kVolumeUnchanged = "256";
inline constexpr const char* kCutModeSelect = "Select";
inline constexpr const char* kCutModeNoSelect = "NoSelect";

struct PendingTask {
  int32_t FormatType = 500;  // catalogue code; never reset
  std::string SourceFile;    // full path of the file being added; never reset
  std::string OutputFile;    // full output path
  std::string OutputTag;     // extension tag of the format (".avi", ".psp.mp4" …)
  std::string Channels;      // "2", "1" or empty
  std::string SampleRate;    // decimal Hz, "AUTO" or empty
  std::string FrameSize;     // resolution item text as shown, or empty
  std::string FrameRate;     // frame-rate item text as shown, or empty
  std::string TVNorm;        // "PAL", "NTSC" or empty
  std::string VideoFilters;  // comma-separated filter chain, or empty
  std::string Volume = kVolumeUnchanged;
  std::string Aspect;         // "4:3", "16:9" or empty
  bool AspectChosen = false;  // the user picked the aspect item himself (else the default)
  std::string VideoCodec;     // encoder name, or empty for the container's default
  std::string AudioCodec;     // encoder name, "AUTO" or empty
  std::string ForceFormat;    // container name ("mov", "asf") or empty
  std::string Target;         // "dvd", "svcd", "vcd" or empty
  std::string VideoTag;       // four-character video code ("DX50", "XVID") or empty
  int32_t VideoBitRate = -1;  // bit/s; kBitRateUnset = not chosen
  int32_t AudioBitRate = -1;  // bit/s; kBitRateUnset = automatic
  bool AudioOnly = false;
  int64_t CutStart = -1;                   // milliseconds
  int64_t CutLength = -1;                  // milliseconds
  std::string CutMode = kCutModeNoSelect;  // never reset
};

// Puts every field except FormatType, SourceFile and CutMode back to its start-of-add value.
void ResetPendingTask(PendingTask& task);

}  // namespace formats
