/*
 * Checks that CutReport splits a probe report into whole MediaInfo values, and that the
 * information window (TForm9) shows what GatherMediaInfo collects from real media files. The
 * report cuts are tested on literal text. The window tests pass each probed file to SetInfo and
 * read the labels only after show, because that is when the window fills them. A missing stream,
 * or a file that is not media at all, gives the none marker 无 in the stream labels instead of -1
 * values.
 */
#include "app/preview/media_info.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/preview/info_window.h"
#include "component/av_probe.h"
#include "scripted_dialogs.h"
#include "test_support.h"

namespace {

// A report as the probe writes it, for a file of 1 h 2 min 3.456 s.
const char* const kLongReport =
    "File Name: /v/long.mkv\r\nFormat Name: matroska,webm\r\nFormat Long Name: Matroska / WebM\r\n"
    "File Size: 1.20 GB\r\nDuration: 01:02:03.456\r\nStartTime: 0.000000\r\nBit Rate: 12345 "
    "kb/s\r\nMetadata:\r\n  encoder         : x\r\nStream #0, 1/1000: Video: h264 (High), "
    "yuv420p, 1920x1080, 25 fps, StartTime: 0.000000, Duration: 01:02:03.456\r\n"
    "Stream #1, 1/1000: Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s, StartTime: 0.000000, "
    "Duration: 01:02:03.456\r\n";

// File-level values keep the space that follows the colon, and the duration loses its fraction:
// 01:02:03.456 becomes " 01:02:03". A duration of N/A gives an empty string, but a bit rate of N/A
// stays as " N/A".
TEST(MediaInfoTest, ReportCutsKeepWholeValues) {
  struct Case {
    const char* Report;
    const char* Duration;
    const char* BitRate;
    const char* FileSize;
  };
  const Case cases[] = {
      {kLongReport, " 01:02:03", " 12345 kb/s", " 1.20 GB"},
      // No file-level start time: still just the duration.
      {"File Name: a\r\nFile Size: 1 KB\r\nDuration: 00:00:09.500\r\nBit Rate: 64 kb/s\r\n"
       "Stream #0, 1/1: Audio: mp3, StartTime: 0.000000, Duration: 00:00:09.500\r\n",
       " 00:00:09", " 64 kb/s", " 1 KB"},
      {"File Name: a\r\nFile Size: 1 KB\r\nDuration: N/A\r\nBit Rate: N/A\r\n", "", " N/A",
       " 1 KB"},
  };
  // Each case gets a fresh MediaInfo, so no field can be left over from the previous report.
  for (const auto& c : cases) {
    app::MediaInfo info;
    app::CutReport(QString::fromUtf8(c.Report), info);
    // Streaming the report into the failure message shows which case failed.
    EXPECT_EQ(info.Duration, c.Duration) << c.Report;
    EXPECT_EQ(info.BitRate, c.BitRate) << c.Report;
    EXPECT_EQ(info.FileSize, c.FileSize) << c.Report;
  }
  // Stream texts are checked once, on the long report. Each text starts at its "Video:" or
  // "Audio:" type, has no leading space, and stops before the stream's own StartTime, so the
  // stream duration never reaches the field.
  app::MediaInfo info;
  app::CutReport(kLongReport, info);
  EXPECT_EQ(info.VideoText, "Video: h264 (High), yuv420p, 1920x1080, 25 fps");
  EXPECT_EQ(info.AudioText, "Audio: ac3, 48000 Hz, 5.1(side), fltp, 448 kb/s");
}

// One window and one probe serve every case. The window is hidden after each case and shown again
// for the next, so each case reads labels filled from its own file.
TEST(MediaInfoTest, WindowShowsProbedFiles) {
  LoadConversionLibraries();
  ScriptedDialogs dialogs;
  app::TForm9 window(dialogs);
  TAVProbe probe;
  struct Case {
    const char* File;
    std::map<QString, QString> Expected;
  };
  // Each map lists only the captions checked for that file. ValueLabel looks the label up by its
  // caption text, colon included. Note the formats: frame rate has two decimals ("25.00"), and the
  // audio bit rate has two spaces before kbps.
  const Case cases[] = {
      {"h264_aac.mp4",
       {{"文件名：", "h264_aac.mp4"},
        {"文件扩展名：", ".mp4"},
        {"播放时长：", " 00:00:03"},
        {"视频分辨率：", "320*240"},
        {"视频帧率：", "25.00"},
        {"音频采样率：", "48000"},
        {"音频声道：", "立体声"},
        {"音频比特率：", "128  kbps"}}},
      // Audio only: the video fields say there is none instead of showing -1 values.
      {"tone44k.mp3",
       {{"视频分辨率：", "无"},
        {"视频帧率：", "无"},
        {"视频比特率：", "无"},
        {"视频流信息：", "无"},
        {"音频采样率：", "44100"},
        {"文件格式：", "mp3"}}},
      {"long60.mp4", {{"音频声道：", "单声道"}, {"音频采样率：", "8000"}}},
      {"video_only.mkv", {{"音频流信息：", "无"}, {"音频声道：", "无"}}},
  };
  for (const auto& c : cases) {
    window.SetInfo(app::GatherMediaInfo(probe, QString::fromStdString(MediaFile(c.File))));
    window.show();  // fills on every show
    for (const auto& [caption, text] : c.Expected)
      EXPECT_EQ(window.ValueLabel(caption)->text(), text) << c.File << " " << caption.toStdString();
    // Whatever the file, the video stream label holds either a text beginning with Video: or the
    // none marker.
    EXPECT_TRUE(window.ValueLabel("视频流信息：")->text().startsWith("Video:") ||
                window.ValueLabel("视频流信息：")->text() == "无");
    window.hide();
  }
}

// A text file named .mp4 is probed. The window still opens, both stream labels show 无, and the
// duration label stays empty.
TEST(MediaInfoTest, UnreadableFileStillOpensWithEmptyValues) {
  LoadConversionLibraries();
  TempDir dir;
  const std::string bad = dir.File("notes.mp4");
  FILE* f = fopen(bad.c_str(), "w");
  fputs("this is text, not a movie\n", f);
  fclose(f);
  TAVProbe probe;
  ScriptedDialogs dialogs;
  app::TForm9 window(dialogs);
  window.SetInfo(app::GatherMediaInfo(probe, QString::fromStdString(bad)));
  window.show();
  EXPECT_EQ(window.ValueLabel("视频流信息：")->text(), "无");
  EXPECT_EQ(window.ValueLabel("音频流信息：")->text(), "无");
  EXPECT_EQ(window.ValueLabel("播放时长：")->text(), "");
  window.hide();
}

}  // namespace
