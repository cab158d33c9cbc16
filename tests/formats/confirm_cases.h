/*
 * Holds one table of option-sheet confirmations, each giving a format code, the sheet picks made
 * in order, the filter boxes ticked, and the PendingTask fields the confirmation must produce.
 * Cases() builds the table once and hands out the same vector to every test that includes this
 * header. ExpectResolved compares a confirmed task against a row's Resolved, field by field. The
 * expected output names, such as /out/clip.mp4, match kOutputFolder and the stem of kSource.
 */
#pragma once
// Confirmations of the option sheet and the PendingTask each must give: one table, driven through
// the sheet model (tests/formats) and through the sheet window (tests/app), so the window can
// only be a view over the model.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/pending_task.h"
#include "formats/sheet_tables.h"

namespace confirmcases {

inline constexpr const char* kSource = "/src/clip.avi";
inline constexpr const char* kOutputFolder = "/out";
// 300'000'000 microseconds is 300 seconds, a five-minute clip.
inline constexpr int64_t kDuration = 300'000'000;  // microseconds

// A positional aggregate: each row must list its 19 values in exactly this declaration order, and
// ExpectResolved checks them in the same order. An empty string means the task field is expected
// empty, and formats::kBitRateUnset marks an unset bit rate.
struct Resolved {
  const char* VideoCodec;
  const char* VideoTag;
  int32_t VideoBitRate;
  const char* FrameSize;
  const char* FrameRate;
  const char* Aspect;
  const char* AudioCodec;
  int32_t AudioBitRate;
  const char* SampleRate;
  const char* Channels;
  const char* Volume;
  const char* VideoFilters;
  const char* Target;
  const char* TVNorm;
  const char* ForceFormat;
  const char* OutputFile;
  const char* OutputTag;
  bool AudioOnly;
  // True only in WidescreenPickedByHand, where the aspect comes from a pick; every default aspect
  // leaves it false.
  bool AspectChosen;
};

struct ConfirmCase {
  const char* Name;
  // The format code the sheet is filled with; for example, rows with 514 expect ".mp4" and rows
  // with 500 expect ".wmv".
  int Code;
  // Each pair is a sheet role and the exact visible text of the entry to choose, including notes
  // such as the PSP firmware text. The text must therefore match the sheet's table character for
  // character.
  std::vector<std::pair<formats::SheetRole, const char*>> Picks;  // in this order
  // Indexes of the filter boxes, in the order they are ticked. AllFiltersAndXvid ticks {2, 0, 1}
  // yet expects "hflip,vflip,negate", so the filter string follows box order, not tick order.
  std::vector<size_t> Filters;                                    // boxes ticked
  Resolved Expected;
};

using formats::SheetRole;

// clang-format off
inline const std::vector<ConfirmCase>& Cases() {
  // A function-local static, initialised once on first call; every caller gets a reference to the
  // same vector.
  static const std::vector<ConfirmCase> cases = {
      {"DefaultsOfCodeOne", 1, {}, {},
       {"mpeg4", "DX50", 528000, "320*240", "25.00", "4:3", "libmp3lame", 128000, "44100", "2",
        "256", "", "", "", "", "/out/clip.avi", ".avi", false, false}},
      // A kept frame size keeps the source's rate too ("保持原帧速率" preselected).
      {"Mp4Defaults", 514, {}, {},
       {"mpeg4", "", 1000000, "", "", "4:3", "libmp3lame", 128000, "44100", "2", "256", "", "",
        "", "", "/out/clip.mp4", ".mp4", false, false}},
      {"WmvDefaults", 500, {}, {},
       {"wmv2", "", 1000000, "", "", "4:3", "wmav2", 128000, "48000", "2", "256", "", "", "",
        "", "/out/clip.wmv", ".wmv", false, false}},
      {"WidescreenPickedByHand", 514, {{SheetRole::AS, "宽屏视频16:9模式"}}, {},
       {"mpeg4", "", 1000000, "", "", "16:9", "libmp3lame", 128000, "44100", "2", "256", "", "",
        "", "", "/out/clip.mp4", ".mp4", false, true}},
      {"PhoneEncoderRefreshAndPicks", 101,
       {{SheetRole::VE, "Divx 视频压缩器"}, {SheetRole::FR, "25.00"}, {SheetRole::CH, "单声道"},
        {SheetRole::VOL, "音量降低50%"}}, {},
       {"msmpeg4", "", 1600000, "176*144", "25.00", "16:9", "libfaac", 192000, "48000", "1",
        "128", "", "", "", "", "/out/clip.avi", ".avi", false, false}},
      {"AllFiltersAndXvid", 513, {{SheetRole::VB, "1800 kbps(极高质量)"}}, {2, 0, 1},
       {"mpeg4", "XVID", 1800000, "", "", "4:3", "libmp3lame", 128000, "44100", "2", "256",
        "hflip,vflip,negate", "", "", "", "/out/clip.avi", ".avi", false, false}},
      // A rate picked by hand stays, and a fixed frame size keeps the row's rate.
      {"RatePickedByHandOnAKeptSize", 514, {{SheetRole::FR, "25"}}, {},
       {"mpeg4", "", 1000000, "", "25", "4:3", "libmp3lame", 128000, "44100", "2", "256", "", "",
        "", "", "/out/clip.mp4", ".mp4", false, false}},
      {"FixedSizeKeepsTheRowsRate", 514, {{SheetRole::RS, "640*480"}}, {},
       {"mpeg4", "", 1000000, "640*480", "25", "4:3", "libmp3lame", 128000, "44100", "2", "256",
        "", "", "", "", "/out/clip.mp4", ".mp4", false, false}},
      {"PalDvdKeepsAudioEncoderAndVolume", 19,
       {{SheetRole::AE, "AC3音频编码器"}, {SheetRole::VOL, "音量增加50%"}}, {},
       {"", "", formats::kBitRateUnset, "", "", "", "ac3", formats::kBitRateUnset, "", "", "384",
        "", "dvd", "PAL", "", "/out/clip_PAL.mpg", ".mpg", false, false}},
      {"AsfForcesTheContainer", 23, {}, {},
       {"msmpeg4", "", 528000, "320*240", "25.00", "4:3", "wmav2", 128000, "48000", "2", "256", "",
        "", "", "asf", "/out/clip.asf", ".asf", false, false}},
      {"PspFrameSizeWithItsNote", 523, {{SheetRole::RS, "480*272  (PSP 3.03或更高固件版本适用)"}}, {},
       {"mpeg4", "", 512000, "480*272  (PSP 3.03或更高固件版本适用)", "29.97", "4:3", "libfaac",
        128000, "24000", "2", "256", "", "", "", "", "/out/clip.mp4", ".psp.mp4", false, false}},
      {"AmrFractionalBitRate", 209, {{SheetRole::AB, "12.2"}}, {},
       {"", "", formats::kBitRateUnset, "", "", "", "libopencore_amrnb", 12200, "8000", "1", "256",
        "", "", "", "", "/out/clip.amr", ".amr", true, false}},
      {"RmAutomaticAudio", 15, {}, {},
       {"rv10", "", 528000, "", "", "4:3", "AUTO", formats::kBitRateUnset, "AUTO", "2", "256", "",
        "", "", "", "/out/clip.rm", ".rm", false, false}},
      {"Mp3AudioOnly", 525, {{SheetRole::AB, "320"}, {SheetRole::VOL, "无声音"}}, {},
       {"", "", formats::kBitRateUnset, "", "", "", "libmp3lame", 320000, "48000", "2", "0", "",
        "", "", "", "/out/clip.mp3", ".mp3", true, false}},
  };
  return cases;
}
// clang-format on

inline void ExpectResolved(const Resolved& e, const formats::PendingTask& t) {
  // EXPECT_EQ rather than ASSERT_EQ, so a single mismatch still reports every other field that
  // differs.
  EXPECT_EQ(t.VideoCodec, e.VideoCodec);
  EXPECT_EQ(t.VideoTag, e.VideoTag);
  EXPECT_EQ(t.VideoBitRate, e.VideoBitRate);
  EXPECT_EQ(t.FrameSize, e.FrameSize);
  EXPECT_EQ(t.FrameRate, e.FrameRate);
  EXPECT_EQ(t.Aspect, e.Aspect);
  EXPECT_EQ(t.AudioCodec, e.AudioCodec);
  EXPECT_EQ(t.AudioBitRate, e.AudioBitRate);
  EXPECT_EQ(t.SampleRate, e.SampleRate);
  EXPECT_EQ(t.Channels, e.Channels);
  EXPECT_EQ(t.Volume, e.Volume);
  EXPECT_EQ(t.VideoFilters, e.VideoFilters);
  EXPECT_EQ(t.Target, e.Target);
  EXPECT_EQ(t.TVNorm, e.TVNorm);
  EXPECT_EQ(t.ForceFormat, e.ForceFormat);
  EXPECT_EQ(t.OutputFile, e.OutputFile);
  EXPECT_EQ(t.OutputTag, e.OutputTag);
  EXPECT_EQ(t.AudioOnly, e.AudioOnly);
  EXPECT_EQ(t.AspectChosen, e.AspectChosen);
  // No row cuts, so every confirmation must leave the cut unselected and start at 0.
  EXPECT_EQ(t.CutStart, 0);
  EXPECT_EQ(t.CutMode, formats::kCutModeNoSelect);
}

}  // namespace confirmcases
