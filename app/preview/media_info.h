#pragma once
// The values of the media information window, gathered from the conversion component's probe:
// partly from its records, partly cut out of its text report. Called by the main window for
// the "信息" button and a double click on a row; the window only displays them.
#include <QString>

class TCustomAVProbe;

namespace app {

struct MediaInfo {
  QString FileName;    // as the probe reports it (full path)
  QString FormatName;  // short container name
  QString FormatLongName;
  QString Report;     // the probe's whole text report
  QString FileSize;   // " 57.50 KB"
  QString Duration;   // " 01:02:03" (hours, minutes, seconds); empty when unknown
  QString BitRate;    // " 1234 kb/s"
  QString VideoText;  // "Video: h264 …" up to the stream's ", StartTime:"; empty: none
  QString AudioText;  // "Audio: aac …"; empty: none
  int SampleRate = -1;
  int Channels = -1;
  int AudioKbps = 0;
  int VideoKbps = 0;
  int Width = -1;
  int Height = -1;
  int FrameRateNum = -1;
  int FrameRateDen = -1;
  bool HasVideo = false;
  bool HasAudio = false;
};

// Opens fileName with the probe (its result is not consulted: an unreadable file leaves the
// texts empty and the stream values cleared) and gathers the values.
MediaInfo GatherMediaInfo(TCustomAVProbe& probe, const QString& fileName);

// The pieces cut from a report (used by GatherMediaInfo; the report's lines end with CR LF).
void CutReport(const QString& report, MediaInfo& info);

// The texts the window shows, one per value label, in the window's order.
struct MediaInfoTexts {
  QString FileName, FormatName, Duration, FileSize, BitRate, FormatLongName, Extension;
  QString Resolution, FrameRate, VideoKbps, VideoText;
  QString SampleRate, Channels, AudioKbps, AudioText;
};
MediaInfoTexts FormatMediaInfo(const MediaInfo& info);

}  // namespace app
