// Filling the option sheet for a format type code: lists, defaults, proposed names, states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/catalogue.h"
#include "formats/sheet_model.h"

using namespace formats;

namespace {

std::vector<std::string> ItemsOf(const OptionSheet& sheet, SheetRole role) {
  const auto items = sheet.Items(role);
  return {items.begin(), items.end()};
}

// Keeps the task next to the sheet so tests can read what Fill wrote into the task, such as
// OutputFile, OutputTag and ForceFormat.
struct Filled {
  PendingTask Task;
  OptionSheet Sheet;
};

// Unlike the confirmation fixture, this neither resets the task nor calls PrepareForAdd. The
// duration of 300'000'000 µs is 300 s.
Filled FillFor(int code, const std::string& source = "/src/clip.rmvb",
               const std::string& folder = "/out") {
  Filled f;
  f.Task.FormatType = code;
  f.Task.SourceFile = source;
  f.Sheet.Fill(f.Task, folder, 300'000'000);
  return f;
}

}  // namespace

TEST(SheetFill, SpecialLists) {
  using Items = std::vector<std::string>;
  struct Case {
    int Code;
    SheetRole Role;
    Items Expected;  // empty: only the selection is checked
    const char* Selected;
  };
  // An empty Expected means only the selected item is checked, for lists too long to spell out.
  const Case cases[] = {
      {508, SheetRole::CH, {"单声道"}, "单声道"},
      {508, SheetRole::SR, {"8000"}, "8000"},
      {508, SheetRole::FR, {"1", "2", "3", "5", "10", "12", "15"}, "12"},
      {508, SheetRole::VB, {}, "128 kbps"},
      {209, SheetRole::AB, {"4.75", "5.15", "5.9", "6.7", "7.4", "7.95", "10.2", "12.2"}, "7.4"},
      {209, SheetRole::SR, {"8000"}, "8000"},
      {209, SheetRole::CH, {"单声道"}, "单声道"},
      {15, SheetRole::AE, {"自动音频编码器"}, "自动音频编码器"},
      {15, SheetRole::AB, {"自动音频比特率"}, "自动音频比特率"},
      {15, SheetRole::SR, {"自动音频采样率"}, "自动音频采样率"},
      {1, SheetRole::VE, {}, "Divx 5 视频压缩器"},
      {523, SheetRole::RS, {}, "320*240 (PSP所有固件版本适用)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    const Filled f = FillFor(c.Code);
    if (!c.Expected.empty()) {
      EXPECT_EQ(ItemsOf(f.Sheet, c.Role), c.Expected);
    }
    EXPECT_EQ(f.Sheet.Selected(c.Role), c.Selected);
  }
  // Code 508's VE list includes the H263 encoder, and its VB list starts at "8 kbps".
  const auto ve508 = ItemsOf(FillFor(508).Sheet, SheetRole::VE);
  EXPECT_NE(std::find(ve508.begin(), ve508.end(), "H263高清视频压缩器"), ve508.end());
  EXPECT_EQ(ItemsOf(FillFor(508).Sheet, SheetRole::VB).front(), "8 kbps");
}

TEST(SheetFill, ExtensionsAndTags) {
  struct Case {
    std::vector<int> Codes;
    const char* Extension;
    const char* Tag;
  };
  // OutputFile gets the plain extension while OutputTag may carry a longer suffix. For example,
  // codes 4 and 6 both write ".mp4" but tag ".psp.mp4" and ".ipod.mp4".
  const Case cases[] = {
      {{4, 5, 520, 523}, ".mp4", ".psp.mp4"},
      {{6, 7, 8, 9, 521, 522}, ".mp4", ".ipod.mp4"},
      {{22, 500}, ".wmv", ".wmv"},
      {{203}, ".m4a", ".m4a"},
  };
  for (const Case& c : cases) {
    for (int code : c.Codes) {
      SCOPED_TRACE(code);
      const Filled f = FillFor(code);
      EXPECT_EQ(f.Task.OutputFile, std::string("/out/clip") + c.Extension);
      EXPECT_EQ(f.Task.OutputTag, c.Tag);
    }
  }
}

TEST(SheetFill, OutputFileReplacesOrAppendsTheExtension) {
  struct Case {
    const char* Source;
    const char* Folder;
    const char* Expected;
  };
  // Only the last dot of the file name marks the extension. A dot in a directory name is ignored,
  // a name without an extension gets one appended, and a trailing slash on the folder is not
  // doubled.
  const Case cases[] = {
      {"/videos/clip.rmvb", "/out", "/out/clip.wmv"},
      {"/videos/clip", "/out", "/out/clip.wmv"},
      {"/videos.d/clip", "/out/", "/out/clip.wmv"},
      {"/videos/a.b.avi", "/home/u/Video_Directory", "/home/u/Video_Directory/a.b.wmv"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FillFor(22, c.Source, c.Folder).Task.OutputFile, c.Expected);
}

// Runs over every catalogue entry. Audio-only rows must show VE as "该格式无视频" and must still
// confirm.
TEST(SheetFill, EveryCodeStartsWithUnchangedVolumeAndAudioOnlyDisablesVideo) {
  for (const CatalogueEntry& entry : CatalogueEntries()) {
    SCOPED_TRACE(entry.Code);
    Filled f = FillFor(entry.Code);
    EXPECT_EQ(f.Sheet.Selected(SheetRole::VOL), "音量保持不变");
    const bool audioOnly = FindFormatRow(entry.Code)->AudioOnly;
    EXPECT_EQ(f.Sheet.SheetKind(), audioOnly ? "Music" : "Vedio");
    EXPECT_EQ(f.Sheet.Enabled(SheetRole::VE), !audioOnly);
    EXPECT_TRUE(f.Sheet.Enabled(SheetRole::AE));
    if (!audioOnly) continue;
    EXPECT_EQ(ItemsOf(f.Sheet, SheetRole::VE), std::vector<std::string>{"该格式无视频"});
    // Video lists in audio-only rows hold only "无" and are disabled. Choose refuses even that
    // single item, because the list is disabled.
    for (SheetRole role : {SheetRole::VB, SheetRole::RS, SheetRole::FR, SheetRole::AS}) {
      EXPECT_EQ(ItemsOf(f.Sheet, role), std::vector<std::string>{"无"});
      EXPECT_FALSE(f.Sheet.Enabled(role));
      EXPECT_TRUE(f.Sheet.Choose(role, "无"));
    }
    // Filters are refused too, but the volume list stays active: "无声音" confirms as Volume "0".
    EXPECT_TRUE(f.Sheet.SetFilter(0, true));
    EXPECT_FALSE(f.Sheet.Choose(SheetRole::VOL, "无声音"));
    ASSERT_FALSE(f.Sheet.Confirm(f.Task));
    EXPECT_TRUE(f.Task.AudioOnly);
    EXPECT_EQ(f.Task.VideoBitRate, kBitRateUnset);
    EXPECT_EQ(f.Task.FrameSize, "");
    EXPECT_EQ(f.Task.Volume, "0");
  }
}

// The codes just outside the catalogue pages have no format row. Fill leaves the sheet empty and
// the task's earlier output untouched, and Confirm asks for a format to be chosen.
TEST(SheetFill, CodeWithoutRowLeavesSheetEmptyAndRefusesConfirmation) {
  PendingTask task;
  ResetPendingTask(task);
  task.OutputFile = "/out/earlier.avi";
  task.OutputTag = ".avi";
  for (int code : {0, 99, 199, 499, 600}) {
    SCOPED_TRACE(code);
    task.FormatType = code;
    OptionSheet sheet;
    sheet.Fill(task, "/out", 1'000'000);
    EXPECT_FALSE(sheet.HasContent());
    for (const SheetRoleInfo& role : SheetRoles()) EXPECT_TRUE(sheet.Items(role.Role).empty());
    EXPECT_EQ(task.OutputFile, "/out/earlier.avi");
    EXPECT_EQ(task.OutputTag, ".avi");
    EXPECT_EQ(sheet.Confirm(task), kChooseFormatMessage);
  }
}

TEST(SheetFill, RefillDropsEarlierChoicesAndFormatSettings) {
  Filled f = FillFor(106);  // forces "mov"
  EXPECT_EQ(f.Task.ForceFormat, "mov");
  ASSERT_FALSE(f.Sheet.SetFilter(1, true));
  ASSERT_FALSE(f.Sheet.Choose(SheetRole::VOL, "无声音"));
  // Refilling with disc code 19 must clear code 106's forced "mov", the set filter and the volume
  // pick. Any of them surviving would leak into the new format.
  f.Task.FormatType = 19;
  f.Sheet.Fill(f.Task, "/out", std::nullopt);
  EXPECT_EQ(f.Task.ForceFormat, "");
  EXPECT_EQ(f.Sheet.SheetTarget(), "dvd");
  EXPECT_FALSE(f.Sheet.Filter(1));
  EXPECT_EQ(f.Sheet.Selected(SheetRole::VOL), "音量保持不变");
}

TEST(SheetFill, CutStopBoxesShowTheSourceLength) {
  struct Case {
    std::optional<int64_t> Duration;
    const char* Hours;
    const char* Minutes;
    const char* Seconds;
    std::optional<int64_t> SourceSeconds;
  };
  const Case cases[] = {
      {300'000'000, "00", "05", "00", 300},
      {3'725'900'000, "01", "02", "05", 3725},
      {400'000'000'000, "111", "06", "40", 400000},
      {std::nullopt, "", "", "", std::nullopt},
  };
  // Stop boxes show the duration floored to whole seconds and split into h, m and s. For
  // 3'725'900'000 µs that is 3725 s, or 01:02:05, with the .9 s dropped. 400000 s shows as 111
  // hours, so the hours box may exceed two digits.
  for (const Case& c : cases) {
    PendingTask task;
    task.FormatType = 1;
    OptionSheet sheet;
    sheet.Fill(task, "/out", c.Duration);
    EXPECT_EQ(sheet.CutBoxText(CutBox::StartHours), "00");
    EXPECT_EQ(sheet.CutBoxText(CutBox::StartSeconds), "00");
    EXPECT_EQ(sheet.CutBoxText(CutBox::StopHours), c.Hours);
    EXPECT_EQ(sheet.CutBoxText(CutBox::StopMinutes), c.Minutes);
    EXPECT_EQ(sheet.CutBoxText(CutBox::StopSeconds), c.Seconds);
    EXPECT_EQ(sheet.SourceSeconds(), c.SourceSeconds);
  }
}
