// A source keeps its shape with the sheet's defaults: each file's output is flagged with the aspect
// item nearest its own display aspect; when neither item is near, a kept frame size keeps the
// source's shape and a fixed one fits the picture inside with black bars. The user's own pick
// wins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "component/zivavuzov.h"
#include "formats/sheet_model.h"
#include "formats/task_records.h"
#include "media/ff.h"
#include "test_support.h"

using namespace formats;

namespace {

// The sheet of one code with its defaults (and the user's picks), confirmed.
PendingTask Confirmed(int code, const std::string& source, const std::string& folder,
                      std::vector<std::pair<SheetRole, const char*>> picks = {},
                      bool firstSecond = false) {
  PendingTask task;
  ResetPendingTask(task);
  task.FormatType = code;
  task.SourceFile = source;
  OptionSheet sheet;
  sheet.PrepareForAdd(true);
  sheet.Fill(task, folder, 3'000'000);
  for (const auto& [role, label] : picks) EXPECT_EQ(sheet.Choose(role, label), std::nullopt);
  if (firstSecond) {
    EXPECT_FALSE(sheet.SetCutEnabled(true));
    EXPECT_FALSE(sheet.SetCutBox(CutBox::StopSeconds, "01"));
  }
  EXPECT_EQ(sheet.Confirm(task), std::nullopt);
  return task;
}

TEST(SourceAspect, RuleTable) {
  struct Case {
    int Code;
    std::vector<std::pair<SheetRole, const char*>> Picks;
    std::optional<double> Source;
    const char* Aspect;
    bool Bars = false;  // fitted inside the fixed frame with black bars
  };
  const Case cases[] = {
      // Kept frame size: the item nearest the source, or none when neither is near.
      {514, {}, 16.0 / 9, "16:9"},
      {514, {}, 4.0 / 3, "4:3"},
      {514, {}, 1.0, ""},
      {510, {}, 1280.0 / 720, "16:9"},
      {500, {}, 720.0 * 16 / 15 / 576, "4:3"},  // PAL picture with 16:15 samples
      {100, {}, 4.0 / 3, "4:3"},                // a row whose default is 16:9
      {514, {}, 1.85, "16:9"},                  // within 5 % of 16:9
      {514, {}, 2.39, ""},                      // cinema scope: keep the shape
      // Unknown source (or not a picture): the sheet's item as before.
      {514, {}, std::nullopt, "4:3"},
      {514, {}, 0.0, "4:3"},
      {514, {}, std::nan(""), "4:3"},
      // The user's own pick wins, even when it is the preselected item (and stretches).
      {514, {{SheetRole::AS, "普通视频4:3模式"}}, 16.0 / 9, "4:3"},
      {514, {{SheetRole::AS, "宽屏视频16:9模式"}}, 1.0, "16:9"},
      {508, {{SheetRole::AS, "普通视频4:3模式"}}, 9.0 / 16, "4:3"},
      // A fixed frame size: the nearest item too, else the row's item with black bars.
      {508, {}, 16.0 / 9, "16:9"},
      {509, {}, 4.0 / 3, "4:3"},  // a row whose default is 16:9
      {514, {{SheetRole::RS, "640*480"}}, 16.0 / 9, "16:9"},
      {508, {}, 9.0 / 16, "4:3", true},  // a phone's portrait clip
      {509, {}, 2.39, "16:9", true},     // cinema scope
      {509, {}, std::nullopt, "16:9"},
      // Back to the kept size: the rule applies again.
      {514, {{SheetRole::RS, "640*480"}, {SheetRole::RS, "保持原分辨率"}}, 16.0 / 9, "16:9"},
      // Disc targets and audio-only formats set no aspect at all.
      {19, {}, 16.0 / 9, ""},
      {19, {}, 9.0 / 16, ""},
      {525, {}, 16.0 / 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " source " +
                 (c.Source ? std::to_string(*c.Source) : std::string("unknown")));
    const PendingTask task = Confirmed(c.Code, "/src/clip.mp4", "/out", c.Picks);
    EXPECT_EQ(OutputAspect(task, c.Source), c.Aspect);
    const TOutputOptions output = BuildOutputOptions(task, "/out/x", AddKind::SingleFile, c.Source);
    EXPECT_EQ(output.FrameAspectRatio, c.Aspect);
    EXPECT_EQ(OutputFitsWithBars(task, c.Source), c.Bars);
    EXPECT_EQ(output.ExtOptions.find("fitpad=1") != std::string::npos, c.Bars) << output.ExtOptions;
  }
}

TEST(SourceAspect, SheetPreselectsTheSameItemTheFileGets) {
  struct Case {
    int Code;
    std::optional<double> Source;
    std::vector<std::pair<SheetRole, const char*>> Picks;
    const char* Shown;  // the aspect item selected after the picks
    bool Chosen;
    const char* Note = "";  // shown beside the list
  };
  const char* const normal = "普通视频4:3模式";
  const char* const wide = "宽屏视频16:9模式";
  const Case cases[] = {
      {514, 16.0 / 9, {}, wide, false},
      {514, 4.0 / 3, {}, normal, false},
      {514, 1.0, {}, normal, false, kAspectKeptNote},  // neither is near: the table's default
      {514, std::nullopt, {}, normal, false},
      {100, 4.0 / 3, {}, normal, false},  // a row whose default is 16:9
      {508, 16.0 / 9, {}, wide, false},   // fixed frame size
      {508, 9.0 / 16, {}, normal, false, kAspectBarsNote},
      {508, 9.0 / 16, {{SheetRole::AS, normal}}, normal, true},
      {514, 16.0 / 9, {{SheetRole::RS, "640*480"}}, wide, false},
      {514, 16.0 / 9, {{SheetRole::RS, "640*480"}, {SheetRole::RS, "保持原分辨率"}}, wide, false},
      {514,
       16.0 / 9,
       {{SheetRole::AS, normal}, {SheetRole::RS, "640*480"}, {SheetRole::RS, "保持原分辨率"}},
       normal,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " source " +
                 (c.Source ? std::to_string(*c.Source) : std::string("unknown")));
    PendingTask task;
    ResetPendingTask(task);
    task.FormatType = c.Code;
    task.SourceFile = "/src/clip.mp4";
    OptionSheet sheet;
    sheet.PrepareForAdd(true);
    sheet.Fill(task, "/out", 3'000'000, c.Source);
    for (const auto& [role, label] : c.Picks) EXPECT_EQ(sheet.Choose(role, label), std::nullopt);
    EXPECT_EQ(sheet.Selected(SheetRole::AS), c.Shown);
    EXPECT_EQ(sheet.AspectNote(), c.Note);
    ASSERT_EQ(sheet.Confirm(task), std::nullopt);
    EXPECT_EQ(task.AspectChosen, c.Chosen);
    // The records of that same file agree with what the sheet showed, unless neither item fits.
    const std::string expected = c.Code == 514 && c.Source == 1.0 ? "" : task.Aspect;
    EXPECT_EQ(OutputAspect(task, c.Source), expected);
  }
}

TEST(SourceAspect, DisplayAspectOfAProbedStream) {
  TVideoStreamInfo video;
  EXPECT_EQ(DisplayAspectOf(video), std::nullopt);
  video.Width = 720;
  video.Height = 576;
  video.DisplayAspectRatio = 4.0f / 3;
  EXPECT_NEAR(*DisplayAspectOf(video), 4.0 / 3, 1e-6);
}

struct FormatCloser {
  void operator()(AVFormatContext* context) const { ff::avformat_close_input(&context); }
};

// The display aspect a player shows for the file's video stream, 0 when there is none.
double DisplayAspectOfFile(const std::string& file) {
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) return 0;
  std::unique_ptr<AVFormatContext, FormatCloser> context(raw);
  if (ff::avformat_find_stream_info(raw, nullptr) < 0) return 0;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    AVStream* stream = raw->streams[i];
    const AVCodecParameters* par = stream->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO || par->height <= 0) continue;
    const AVRational sar = ff::av_guess_sample_aspect_ratio(raw, stream, nullptr);
    const double samples = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1;
    return samples * par->width / par->height;
  }
  return 0;
}

// Runs one task through the conversion component; empty on success, else the reason.
std::string RunTask(const TInputOptions& input, const TOutputOptions& output) {
  TZIvavuZOV component;
  std::vector<TTerminateInfo> ends;
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) { ends.push_back(info); };
  const int index = component.AddTask(input.FileName, &input);
  if (index < 0) return "AddTask: " + component.LastErrMsg();
  if (!component.SetOutputFile(index, output.FileName, &output))
    return "SetOutputFile: " + component.LastErrMsg();
  component.StartTask(0);
  if (ends.empty() || !ends[0].Finished || ends[0].ErrorOccurred)
    return ends.empty() ? std::string("no end") : ends[0].ErrorText;
  return "";
}

// A one-second source of the given frame size and display aspect, made from a fixture clip.
std::string MakeSource(const TempDir& dir, const std::string& name, const char* frameSize,
                       const char* aspect) {
  TInputOptions input;
  InitInputOptions(input);
  input.FileName = MediaFile("mpeg4_mp3.avi");
  TOutputOptions output;
  InitOutputOptions(output);
  output.FileName = dir.File(name);
  output.FrameSize = frameSize;
  output.FrameAspectRatio = aspect;
  output.VideoCodec = "mpeg4";
  output.RecordingTime = 1'000'000;
  const std::string error = RunTask(input, output);
  EXPECT_EQ(error, "") << name;
  return output.FileName;
}

TEST(SourceAspect, DefaultsKeepTheSourcesShapeThroughRealConversions) {
  LoadConversionLibraries();
  TempDir dir;
  struct Source {
    const char* Name;
    std::string File;
    double Aspect;
  };
  const Source sources[] = {
      {"16:9", MakeSource(dir, "wide.mp4", "320*180", "16:9"), 16.0 / 9},
      {"4:3", MediaFile("mpeg4_mp3.avi"), 4.0 / 3},
      {"1:1", MakeSource(dir, "square.mp4", "240*240", "1:1"), 1.0},
  };
  struct Code {
    int Code;
    bool Fixed;  // a fixed frame size with a 4:3 default: a square source is fitted with bars
  };
  const Code codes[] = {{514, false}, {510, false}, {500, false}, {508, true}};

  for (const Source& source : sources) {
    ASSERT_NEAR(DisplayAspectOfFile(source.File), source.Aspect, 0.01) << source.Name;
    // The add flow probes each file before building its records.
    TZIvavuZOV prober;
    ASSERT_TRUE(prober.Probe().Open(source.File)) << prober.Probe().LastErrMsg();
    const std::optional<double> probed = DisplayAspectOf(prober.Probe().GetVideoStreamInfo());
    prober.Probe().Close();
    ASSERT_TRUE(probed);
    for (const Code& code : codes) {
      SCOPED_TRACE(std::string(source.Name) + " through " + std::to_string(code.Code));
      const std::string folder = dir.File(std::to_string(code.Code));
      std::filesystem::create_directories(folder);
      ASSERT_TRUE(std::filesystem::is_directory(folder));
      const PendingTask task = Confirmed(code.Code, source.File, folder, {}, true);
      const TInputOptions input = BuildInputOptions(task);
      const TOutputOptions output =
          BuildOutputOptions(task, task.OutputFile, AddKind::SingleFile, probed);
      ASSERT_EQ(RunTask(input, output), "");
      const double shown = DisplayAspectOfFile(output.FileName);
      EXPECT_NEAR(shown, code.Fixed && source.Aspect == 1.0 ? 4.0 / 3 : source.Aspect, 0.01);
    }
  }
}

// The command line converts with the same sheet model and records: a batch of a wide and a
// square source keeps each one's shape, and "formats CODE" says the rule.
TEST(SourceAspect, CommandLineBatchKeepsEachSourcesShape) {
  LoadConversionLibraries();
  TempDir dir;
  const std::string wide = MakeSource(dir, "wide.mp4", "320*180", "16:9");
  const std::string square = MakeSource(dir, "square.mp4", "240*240", "1:1");
  const std::string out = dir.File("out");
  const std::string cli =
      (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "voderave-cli").string();
  const std::string command = "'" + cli + "' convert --format 514 --output-dir '" + out + "' '" +
                              wide + "' '" + square + "' >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_NEAR(DisplayAspectOfFile(out + "/wide.mp4"), 16.0 / 9, 0.01);
  EXPECT_NEAR(DisplayAspectOfFile(out + "/square.mp4"), 1.0, 0.01);

  const std::string listing = dir.File("sheet.txt");
  ASSERT_EQ(std::system(("'" + cli + "' formats 514 >'" + listing + "'").c_str()), 0);
  std::ifstream in(listing);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(kAspectRuleNote), std::string::npos) << text;
}

}  // namespace
