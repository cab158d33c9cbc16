/*
 * Gathers the values for the media information window and turns them into display texts.
 * GatherMediaInfo opens the file with the probe, takes names and the text report from it, and
 * calls CutReport to slice the report into size, duration, bit rate and stream lines. It then
 * reads the first audio and video stream records. FormatMediaInfo renders the collected values as
 * strings, putting "无" in each group whose stream is absent.
 */
#include "app/preview/media_info.h"

#include <QFileInfo>

#include "component/av_probe.h"

namespace app {
namespace {

// The rest of the line that begins with `label` (label excluded, line break excluded).
QString LineValue(const QString& report, const QString& label) {
  // A match counts only at offset 0 or right after a line break, so the label inside another
  // line's text is skipped; a failed search returns -1, which ends the loop.
  int at = report.indexOf(label);
  while (at > 0 && report[at - 1] != '\n') at = report.indexOf(label, at + 1);
  if (at < 0) return {};
  // The value keeps everything after the label, including its leading blank, so " 57.50 KB" comes
  // back with the space.
  const int start = at + label.size();
  int end = report.indexOf('\n', start);
  if (end < 0) end = report.size();
  QString value = report.mid(start, end - start);
  while (value.endsWith('\r')) value.chop(1);
  return value;
}

// From the first `kind` ("Video:", "Audio:") up to the ", StartTime:" of its stream line.
QString StreamText(const QString& report, const QString& kind) {
  // Unlike LineValue, the kind is found anywhere in the report, not only at a line start; the
  // first hit wins.
  const int at = report.indexOf(kind);
  if (at < 0) return {};
  int end = report.indexOf('\n', at);
  if (end < 0) end = report.size();
  QString line = report.mid(at, end - at);
  while (line.endsWith('\r')) line.chop(1);
  // A stream line without ", StartTime:" is returned whole, minus trailing CRs.
  const int stop = line.indexOf(QStringLiteral(", StartTime:"));
  return stop >= 0 ? line.left(stop) : line;
}

}  // namespace

void CutReport(const QString& report, MediaInfo& info) {
  info.VideoText = StreamText(report, QStringLiteral("Video:"));
  info.AudioText = StreamText(report, QStringLiteral("Audio:"));
  info.FileSize = LineValue(report, QStringLiteral("File Size:"));
  // "Duration: 01:02:03.456": hours, minutes and seconds; nothing for "N/A".
  const QString duration = LineValue(report, QStringLiteral("Duration:"));
  // Traced: " 01:02:03.456" has 13 characters and a '.' at index 9, so the left 9 give "
  // 01:02:03"; " N/A" has only 4 characters and yields an empty string.
  info.Duration = duration.size() > 4 && duration.at(duration.size() - 4) == '.'
                      ? duration.left(duration.size() - 4)
                      : QString();
  info.BitRate = LineValue(report, QStringLiteral("Bit Rate:"));
}

MediaInfo GatherMediaInfo(TCustomAVProbe& probe, const QString& fileName) {
  MediaInfo info;
  probe.Open(fileName.toStdString());
  info.FileName = QString::fromStdString(probe.GetFileName());
  info.FormatName = QString::fromStdString(probe.GetFormatName());
  info.FormatLongName = QString::fromStdString(probe.GetFormatLongName());
  info.Report = QString::fromStdString(probe.ReportText());
  CutReport(info.Report, info);
  // A negative stream index means no stream of that kind.
  info.HasAudio = probe.FirstAudioStream() >= 0;
  info.HasVideo = probe.FirstVideoStream() >= 0;
  if (info.HasAudio) {
    const TAudioStreamInfo audio = probe.GetAudioStreamInfo(probe.FirstAudioStream());
    info.SampleRate = audio.SampleRate;
    info.Channels = audio.Channels;
    // The stream record's bit rate is in bits per second; integer division truncates, so 128000
    // becomes 128 and 999 becomes 0.
    info.AudioKbps = audio.BitRate / 1000;
  }
  if (info.HasVideo) {
    const TVideoStreamInfo video = probe.GetVideoStreamInfo(probe.FirstVideoStream());
    info.VideoKbps = video.BitRate / 1000;
    info.Width = video.Width;
    info.Height = video.Height;
    info.FrameRateNum = video.FrameRateNum;
    info.FrameRateDen = video.FrameRateDen;
  }
  // Both flags are overridden afterwards: a stream with a record but no matching report line is
  // treated as absent, so both groups show "无".
  if (info.VideoText.isEmpty()) info.HasVideo = false;
  if (info.AudioText.isEmpty()) info.HasAudio = false;
  return info;
}

MediaInfoTexts FormatMediaInfo(const MediaInfo& info) {
  static const QString none = QStringLiteral("无");
  MediaInfoTexts t;
  const QFileInfo file(info.FileName);
  t.FileName = file.fileName();
  t.FormatName = info.FormatName;
  t.Duration = info.Duration;
  t.FileSize = info.FileSize;
  t.BitRate = info.BitRate;
  t.FormatLongName = info.FormatLongName;
  // Traced: "clip.mp4" gives ".mp4"; a name with no suffix gives an empty extension rather than a
  // lone ".".
  t.Extension = file.suffix().isEmpty() ? QString() : "." + file.suffix();
  if (info.HasVideo) {
    t.Resolution = QString::number(info.Width) + "*" + QString::number(info.Height);
    // Traced: 30000/1001 gives "29.97"; an unknown denominator (-1 or 0) leaves the text empty.
    t.FrameRate = info.FrameRateDen > 0 && info.FrameRateNum >= 0
                      ? QString::number(double(info.FrameRateNum) / info.FrameRateDen, 'f', 2)
                      : QString();
    t.VideoKbps = QString::number(info.VideoKbps) + "  kbps";
    t.VideoText = info.VideoText;
  } else {
    t.Resolution = t.FrameRate = t.VideoKbps = t.VideoText = none;
  }
  if (info.HasAudio) {
    t.SampleRate = QString::number(info.SampleRate);
    // Counts above 2 show as "N声道", such as "6声道"; zero or the default -1 yields an empty string.
    t.Channels = info.Channels == 1   ? QStringLiteral("单声道")
                 : info.Channels == 2 ? QStringLiteral("立体声")
                 : info.Channels > 0  ? QString::number(info.Channels) + QStringLiteral("声道")
                                      : QString();
    t.AudioKbps = QString::number(info.AudioKbps) + "  kbps";
    t.AudioText = info.AudioText;
  } else {
    t.SampleRate = t.Channels = t.AudioKbps = t.AudioText = none;
  }
  return t;
}

}  // namespace app
