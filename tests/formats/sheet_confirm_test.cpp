// Confirming the option sheet: labels into PendingTask, disc targets, filters, the cut, and the
// list refresh when the video encoder changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "confirm_cases.h"
#include "formats/catalogue.h"
#include "formats/option_resolution.h"
#include "formats/sheet_model.h"

using namespace formats;

namespace {

// Fixture shared by the confirmation tests. One PendingTask and one OptionSheet are reused, and
// Show refills both for each case, so every case starts from a reset task and a freshly filled
// sheet.
class Sheet : public ::testing::Test {
 protected:
  // Shows the sheet for one single-file add, as the add flow does.
  void Show(int code, const std::string& source = confirmcases::kSource,
            std::optional<int64_t> duration = confirmcases::kDuration) {
    // Resetting first stops values confirmed by an earlier case from leaking into the next one.
    // The reset keeps FormatType, SourceFile and CutMode, so the first two are overwritten right
    // after it.
    ResetPendingTask(task);
    task.FormatType = code;
    task.SourceFile = source;
    // PrepareForAdd(true) marks a single-file add and runs before Fill. Only in this mode can the
    // cut be enabled; CutInputRules shows that PrepareForAdd(false) refuses it.
    sheet.PrepareForAdd(true);
    // Fill builds the lists and defaults for task.FormatType and proposes OutputFile in the
    // folder. The duration is in microseconds: the Cut test passes 300 s as 300'000'000, which
    // sets the stop boxes.
    sheet.Fill(task, confirmcases::kOutputFolder, duration);
  }
  // Choose returns nullopt when the label is one of the role's items and an error message
  // otherwise. Asserting here stops the case at the first label that fails.
  void Pick(SheetRole role, const char* label) {
    ASSERT_EQ(sheet.Choose(role, label), std::nullopt);
  }
  // Enables the cut, then writes the texts in CutBox order by casting index i to the enum. A
  // shorter vector leaves the remaining boxes at the text Fill gave them.
  void SetCut(std::vector<const char*> boxes) {
    ASSERT_FALSE(sheet.SetCutEnabled(true));
    for (size_t i = 0; i < boxes.size(); ++i)
      ASSERT_FALSE(sheet.SetCutBox(static_cast<CutBox>(i), boxes[i]));
  }

  PendingTask task;
  OptionSheet sheet;
};

// Copies the role's items into strings so gtest can compare them with expected vectors. Only begin
// and end of Items' result are used.
std::vector<std::string> ItemsOf(const OptionSheet& sheet, SheetRole role) {
  const auto items = sheet.Items(role);
  return {items.begin(), items.end()};
}

}  // namespace

// The shared table: the window tests confirm the same cases through the sheet window.
TEST_F(Sheet, ConfirmResolvesTheVisibleLabels) {
  // The cases come from confirm_cases.h, so this sheet model and the window tests must resolve the
  // same labels into the same PendingTask values.
  for (const confirmcases::ConfirmCase& c : confirmcases::Cases()) {
    SCOPED_TRACE(c.Name);
    Show(c.Code, confirmcases::kSource, confirmcases::kDuration);
    for (const auto& [role, label] : c.Picks) Pick(role, label);
    // Each number is a filter checkbox index. SetFilter returns a falsy value when the box accepts
    // the change.
    for (size_t box : c.Filters) ASSERT_FALSE(sheet.SetFilter(box, true));
    ASSERT_EQ(sheet.Confirm(task), std::nullopt);
    confirmcases::ExpectResolved(c.Expected, task);
  }
}

// Confirm stores the encoder's tag in VideoTag for every code here, but OutputVideoTag passes it
// on only for codes 1 and 513. Codes 514 and 518 keep DX50 or XVID in the task yet emit an empty
// tag, and encoders with no tag give empty in both.
TEST_F(Sheet, FourCcReachesTheOutputOnlyForAvi) {
  struct Case {
    int Code;
    const char* Encoder;
    const char* PendingTag;
    const char* OutputTag;
  };
  const Case cases[] = {
      {1, "Divx 5 视频压缩器", "DX50", "DX50"}, {513, "XviD 视频压缩器1", "XVID", "XVID"},
      {514, "Divx 5 视频压缩器", "DX50", ""},   {518, "XviD 视频压缩器1", "XVID", ""},
      {1, "XviD 视频压缩器2", "", ""},          {1, "MPEG4 视频压缩器", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " " + c.Encoder);
    Show(c.Code);
    Pick(SheetRole::VE, c.Encoder);
    ASSERT_EQ(sheet.Confirm(task), std::nullopt);
    EXPECT_EQ(task.VideoTag, c.PendingTag);
    EXPECT_EQ(OutputVideoTag(task), c.OutputTag);
  }
}

// Disc codes take codec, size, rate and bit-rate settings from a preset named by Target and
// TVNorm. The audio encoder and volume picks are still resolved into the task.
TEST_F(Sheet, DiscTargetsUsePresetsButKeepAudioEncoderAndVolume) {
  struct Case {
    int Code;
    const char* Encoder;
    const char* Target;
    const char* Norm;
    const char* Output;
  };
  const Case cases[] = {
      {19, "PAL_DVD视频压缩器", "dvd", "PAL", "/out/clip_PAL.mpg"},
      {517, "NTSC_DVD视频压缩器", "dvd", "NTSC", "/out/clip_NTSC.mpg"},
      {20, "PAL_SVCD视频压缩器", "svcd", "PAL", "/out/clip_PAL.mpg"},
      {21, "NTSC_VCD视频压缩器", "vcd", "NTSC", "/out/clip_NTSC.mpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Encoder);
    Show(c.Code);
    Pick(SheetRole::VE, c.Encoder);
    Pick(SheetRole::AE, "AC3音频编码器");
    Pick(SheetRole::VOL, "音量增加50%");
    // A failed cut check first: the second confirmation must not stack the suffix.
    SetCut({"00", "02", "00", "00", "01", "00"});
    // The start at 0:02:00 is after the stop at 0:01:00, so this Confirm fails after the first
    // step of its work.
    EXPECT_EQ(sheet.Confirm(task), kCutStartNotBeforeStopMessage);
    // Disabling the cut removes the failing check, so the next Confirm succeeds with no cut.
    ASSERT_FALSE(sheet.SetCutEnabled(false));
    ASSERT_EQ(sheet.Confirm(task), std::nullopt);
    // The expected name is the filled proposal with "_" and the norm added once, for example
    // clip.mpg becoming /out/clip_PAL.mpg.
    EXPECT_EQ(task.OutputFile, c.Output);
    EXPECT_EQ(task.Target, c.Target);
    EXPECT_EQ(task.TVNorm, c.Norm);
    EXPECT_EQ(task.AudioCodec, "ac3");
    // "音量增加50%" resolves to 384, which is 256 × 1.5, the same rule the volume table test checks.
    EXPECT_EQ(task.Volume, "384");
    // The preset supplies the remaining settings, so Confirm leaves these fields at their reset
    // values: empty strings and kBitRateUnset.
    EXPECT_EQ(task.VideoCodec, "");
    EXPECT_EQ(task.VideoBitRate, kBitRateUnset);
    EXPECT_EQ(task.AudioBitRate, kBitRateUnset);
    EXPECT_EQ(task.FrameSize, "");
    EXPECT_EQ(task.FrameRate, "");
    EXPECT_EQ(task.Channels, "");
    EXPECT_EQ(task.SampleRate, "");
    EXPECT_EQ(task.Aspect, "");
  }
}

// The failed Confirm in the middle must not append the filters a second time or change their
// order.
TEST_F(Sheet, FilterChainKeepsItsOrderAcrossAFailedConfirmation) {
  struct Case {
    std::vector<size_t> Boxes;
    const char* Chain;
  };
  const Case cases[] = {
      {{2, 0, 1}, "hflip,vflip,negate"}, {{1}, "vflip"}, {{2, 0}, "hflip,negate"}, {{}, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Chain);
    Show(1);
    for (size_t box : c.Boxes) ASSERT_FALSE(sheet.SetFilter(box, true));
    // A stop at 0:05:01 lies past the source length, so Confirm is rejected with
    // kCutStopTooLateMessage.
    SetCut({"00", "00", "00", "00", "05", "01"});
    EXPECT_EQ(sheet.Confirm(task), kCutStopTooLateMessage);
    // Lowering the stop to 0:04:01 brings it inside the source, and the second Confirm must give
    // exactly the expected chain.
    ASSERT_FALSE(sheet.SetCutBox(CutBox::StopMinutes, "04"));
    ASSERT_EQ(sheet.Confirm(task), std::nullopt);
    EXPECT_EQ(task.VideoFilters, c.Chain);
  }
}

// Cut offsets are stored in milliseconds and checked against the source length given to Fill.
TEST_F(Sheet, Cut) {
  struct Case {
    std::vector<const char*> Boxes;  // start h m s, stop h m s
    int64_t DurationSeconds;
    const char* Message;  // nullptr: accepted
    int64_t Start, Length;
  };
  // Box text is read as plain numbers with carry, and empty text counts as zero. In the first
  // case, 0:00:10 to 0:01:00 gives start 10000 and length 60000 − 10000 = 50000. The "75" minutes
  // case gives start 4'500'000 and a stop of 7'200'000, so length 2'700'000. A stop of exactly 300
  // s is accepted, while 301 s is rejected. A stop of "00:60" equals a 1:00 start, so it fails the
  // order check.
  const Case cases[] = {
      {{"00", "00", "10", "00", "01", "00"}, 300, nullptr, 10000, 50000},
      {{"00", "00", "00", "00", "05", "01"}, 300, kCutStopTooLateMessage, 0, 0},
      {{"00", "02", "00", "00", "01", "00"}, 300, kCutStartNotBeforeStopMessage, 0, 0},
      {{"00", "01", "00", "00", "00", "60"}, 300, kCutStartNotBeforeStopMessage, 0, 0},
      {{"0", "75", "0", "2", "0", "0"}, 3 * 3600, nullptr, 4'500'000, 2'700'000},
      {{"", "", "5", "", "", "300"}, 300, nullptr, 5000, 295'000},
      {{"00", "00", "00", "00", "00", "00"}, 300, kCutStartNotBeforeStopMessage, 0, 0},
      // Huge boxes neither overflow nor pass.
      {{"0", "0", "0", "99999999999999999999", "0", "0"}, 300, kCutStopTooLateMessage, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Boxes[1]) + ":" + c.Boxes[2] + "-" + c.Boxes[4] + ":" + c.Boxes[5]);
    // The length in seconds times 1'000'000 gives the microsecond duration that Fill takes.
    Show(1, "/src/clip.avi", c.DurationSeconds * 1'000'000);
    SetCut(c.Boxes);
    // A rejected cut must leave CutMode as it was and CutStart at its reset value of -1.
    const std::string modeBefore = task.CutMode;
    const SheetError result = sheet.Confirm(task);
    if (c.Message) {
      EXPECT_EQ(result, c.Message);
      EXPECT_EQ(task.CutMode, modeBefore);
      EXPECT_EQ(task.CutStart, -1);
    } else {
      ASSERT_EQ(result, std::nullopt);
      EXPECT_EQ(task.CutMode, kCutModeSelect);
      EXPECT_EQ(task.CutStart, c.Start);
      EXPECT_EQ(task.CutLength, c.Length);
    }
  }
}

TEST_F(Sheet, CutBoxesFilledWithZerosAndUnknownLengthChecksOnlyTheOrder) {
  // With no duration the stop boxes start empty, so there is no upper limit and only
  // start-before-stop is checked.
  Show(1, "/src/clip.avi", std::nullopt);
  ASSERT_FALSE(sheet.SetCutEnabled(true));
  // Both ends are zero at this point, so the order check fails, and afterwards the empty stop
  // boxes read "00".
  EXPECT_EQ(sheet.Confirm(task), kCutStartNotBeforeStopMessage);
  EXPECT_EQ(sheet.CutBoxText(CutBox::StopHours), "00");
  ASSERT_FALSE(sheet.SetCutBox(CutBox::StopHours, "10"));
  ASSERT_EQ(sheet.Confirm(task), std::nullopt);
  // A 10-hour stop from a zero start gives 36'000'000 ms, accepted because the source length is
  // unknown.
  EXPECT_EQ(task.CutLength, 36'000'000);
}

TEST_F(Sheet, CutInputRules) {
  Show(1);
  // Any non-digit text, including a minus sign, is rejected with kDigitsOnlyMessage, and the box
  // keeps its earlier "00".
  EXPECT_EQ(sheet.SetCutBox(CutBox::StartMinutes, "1a"), kDigitsOnlyMessage);
  EXPECT_EQ(sheet.SetCutBox(CutBox::StartMinutes, "-1"), kDigitsOnlyMessage);
  EXPECT_EQ(sheet.CutBoxText(CutBox::StartMinutes), "00");
  // Allowed keys are the ASCII digits plus backspace (8) and carriage return (13). Letters,
  // punctuation, space and non-ASCII characters are refused.
  for (char32_t key : {U'0', U'9', char32_t{8}, char32_t{13}})
    EXPECT_TRUE(OptionSheet::CutKeyAllowed(key));
  for (char32_t key : {U'a', U'-', U'.', U' ', U'时'})
    EXPECT_FALSE(OptionSheet::CutKeyAllowed(key));
  // Several files at once: no cut.
  sheet.PrepareForAdd(false);
  // SetCutEnabled returns an error here, and the cut stays off.
  EXPECT_TRUE(sheet.SetCutEnabled(true));
  EXPECT_FALSE(sheet.CutEnabled());
}

// AB labels for code 209 are kbps figures with decimals, scaled by 1000: "12.2" gives 12200. Code
// 15's automatic label confirms as kBitRateUnset.
TEST_F(Sheet, AudioBitRatesAndAutomaticChoices) {
  struct Case {
    int Code;
    const char* Label;
    int Bits;
  };
  const Case cases[] = {{209, "12.2", 12200},
                        {209, "7.95", 7950},
                        {209, "4.75", 4750},
                        {209, "7.4", 7400},
                        {15, "自动音频比特率", kBitRateUnset}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    Show(c.Code);
    Pick(SheetRole::AB, c.Label);
    ASSERT_EQ(sheet.Confirm(task), std::nullopt);
    EXPECT_EQ(task.AudioBitRate, c.Bits);
  }
  // These checks see only the last case, code 15: its automatic choices confirm as the text
  // "AUTO", and its video codec is rv10.
  EXPECT_EQ(task.AudioCodec, "AUTO");
  EXPECT_EQ(task.SampleRate, "AUTO");
  EXPECT_EQ(task.VideoCodec, "rv10");
}

TEST_F(Sheet, VideoEncoderChangeRefreshesLists) {
  struct Case {
    int Code;
    std::vector<const char*> Encoders;  // picked in this order
    SheetRole Role;
    std::vector<std::string> Items;  // empty: the list the fill made
    const char* Selected;
  };
  const std::vector<std::string> mjpeg = {
      "128 kbps(超低质量)",  "288 kbps(低质量)",    "528 kbps(低质量)",    "816 kbps(低质量)",
      "1200 kbps(一般质量)", "1600 kbps(一般质量)", "1800 kbps(一般质量)", "2000 kbps(中等质量)",
      "3000 kbps(高质量)",   "4000 kbps(高质量)",   "5000 kbps(极高质量)", "6000 kbps(极高质量)",
      "7000 kbps(极高质量)", "8000 kbps(极高质量)", "9000 kbps(极高质量)"};
  const std::vector<std::string> small = {"112*96",  "128*96",  "160*112", "160*120",
                                          "176*144", "192*144", "208*176", "220*176",
                                          "320*208", "320*224", "320*240"};
  // Each case fills, records the filled list, picks the encoders in order, and then compares the
  // role's list and selection. The code 3 and 510 cases expect the fill's list to be back, each
  // with its own selection.
  const Case cases[] = {
      {101,
       {"Divx 视频压缩器"},
       SheetRole::RS,
       {"128*96", "176*144", "352*288", "740*567"},
       "176*144"},
      {100, {"XviD 视频压缩器1"}, SheetRole::RS, small, "176*144"},
      {100, {"H264/AVC高清视频压缩器"}, SheetRole::RS, {}, "保持原分辨率"},
      {2, {"Mjpeg 视频压缩器"}, SheetRole::VB, mjpeg, "3000 kbps(高质量)"},
      {3, {"Mjpeg 视频压缩器", "H264/AVC高清视频压缩器"}, SheetRole::VB, {}, "528 kbps(中等质量)"},
      // Back to the first encoder: the refreshed list stays.
      {101,
       {"Divx 视频压缩器", "H264/AVC高清视频压缩器"},
       SheetRole::RS,
       {"128*96", "176*144", "352*288", "740*567"},
       "176*144"},
      {510, {"Mjpeg 视频压缩器"}, SheetRole::VB, {}, "816 kbps(高质量)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    Show(c.Code);
    // Captured before any pick, so an empty Items means the list equals what Fill made.
    const std::vector<std::string> filled = ItemsOf(sheet, c.Role);
    for (const char* encoder : c.Encoders) Pick(SheetRole::VE, encoder);
    EXPECT_EQ(ItemsOf(sheet, c.Role), c.Items.empty() ? filled : c.Items);
    EXPECT_EQ(sheet.Selected(c.Role), c.Selected);
  }
}

// Code 1 already shows "Divx 5 视频压缩器" after the fill, so choosing it again must not refresh VB and
// drop the user's bit rate.
TEST_F(Sheet, PickingTheShownEncoderAgainKeepsTheUsersBitRate) {
  Show(1);
  Pick(SheetRole::VB, "1800 kbps(极高质量)");
  Pick(SheetRole::VE, "Divx 5 视频压缩器");
  EXPECT_EQ(sheet.Selected(SheetRole::VB), "1800 kbps(极高质量)");
}

// Code 508 offers only "单声道" for CH. A label outside the list is refused with a message that
// carries the role heading and the quoted choices, and the selection stays unchanged.
TEST_F(Sheet, UnknownLabelListsTheChoices) {
  Show(508);
  const SheetError error = sheet.Choose(SheetRole::CH, "立体声");
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("声道设置："), std::string::npos);
  EXPECT_NE(error->find("“单声道”"), std::string::npos);
  EXPECT_EQ(sheet.Selected(SheetRole::CH), "单声道");
}

// Code 23's default encoder resolves to msmpeg4 and also forces the asf container and the wmav2
// audio codec.
TEST_F(Sheet, AsfEncoderForcesTheContainer) {
  Show(23);
  ASSERT_EQ(sheet.Confirm(task), std::nullopt);
  EXPECT_EQ(task.VideoCodec, "msmpeg4");
  EXPECT_EQ(task.ForceFormat, "asf");
  EXPECT_EQ(task.AudioCodec, "wmav2");
}

// Preview passes SourceFile unchanged, including non-ASCII characters, to the OnOpenDocument
// callback.
TEST_F(Sheet, PreviewOpensTheSource) {
  Show(1, "/src/片段.avi");
  std::string opened;
  sheet.OnOpenDocument = [&](const std::string& name) { opened = name; };
  sheet.Preview();
  EXPECT_EQ(opened, "/src/片段.avi");
}

// Reset clears the per-sheet values to their defaults: output empty, volume "256", bit rates and
// cut offsets -1, and AudioOnly false.
TEST(PendingTaskReset, KeepsCodeSourceAndCutMode) {
  PendingTask task;
  task.FormatType = 209;
  task.SourceFile = "/a.wav";
  task.CutMode = kCutModeSelect;
  task.OutputFile = "/out/a.amr";
  task.Volume = "0";
  task.VideoBitRate = 1;
  task.AudioOnly = true;
  task.CutStart = task.CutLength = 5;
  ResetPendingTask(task);
  EXPECT_EQ(task.FormatType, 209);
  EXPECT_EQ(task.SourceFile, "/a.wav");
  EXPECT_EQ(task.CutMode, kCutModeSelect);
  EXPECT_EQ(task.OutputFile, "");
  EXPECT_EQ(task.Volume, "256");
  EXPECT_EQ(task.VideoBitRate, -1);
  EXPECT_EQ(task.AudioBitRate, -1);
  EXPECT_FALSE(task.AudioOnly);
  EXPECT_EQ(task.CutStart, -1);
  EXPECT_EQ(task.CutLength, -1);
}
