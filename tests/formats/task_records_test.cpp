// The add flow's task records built from the pending settings: every field of the contract, the
// encoder names of today's libraries, and whole sheets confirmed with their defaults.
#include "formats/task_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "formats/option_resolution.h"
#include "formats/sheet_model.h"
#include "media/ff.h"
#include "test_support.h"

using namespace formats;

namespace {

// Starts from a reset task and sets only a source file and an ".avi" output tag, so each case
// below changes just the fields it tests while every other field keeps its reset value.
PendingTask Fresh() {
  PendingTask task;
  ResetPendingTask(task);
  task.SourceFile = "/src/clip.avi";
  task.OutputTag = ".avi";
  return task;
}

TOutputOptions Output(const PendingTask& task, AddKind kind = AddKind::SingleFile) {
  return BuildOutputOptions(task, "/out/clip.avi", kind);
}

// A reset task must come out fully unset: empty strings, -1 for numeric audio and video values, 0
// for target type and norm, and NoPTS for both times.
TEST(TaskRecords, ResetSettingsLeaveEveryOutputFieldUnset) {
  const TOutputOptions output = Output(Fresh());
  TOutputOptions unset;
  InitOutputOptions(unset);
  EXPECT_EQ(output.FileName, "/out/clip.avi");
  // Compared against a freshly initialised record rather than a literal, so this expectation
  // follows whatever InitOutputOptions puts there.
  EXPECT_EQ(output.FileFormat, unset.FileFormat);
  EXPECT_EQ(output.AudioCodec, "");
  EXPECT_EQ(output.VideoCodec, "");
  EXPECT_EQ(output.VideoPreset, "");
  // -1 is the unset marker for the numeric fields; 0 is a real value for AudioVolume (see the
  // "silence" case).
  EXPECT_EQ(output.AudioVolume, -1);
  EXPECT_EQ(output.AudioChannels, -1);
  EXPECT_EQ(output.AudioSampleRate, -1);
  EXPECT_EQ(output.AudioBitrate, -1);
  EXPECT_EQ(output.VideoBitrate, -1);
  EXPECT_EQ(output.FrameSize, "");
  EXPECT_EQ(output.FrameRate, "");
  EXPECT_EQ(output.FrameAspectRatio, "");
  EXPECT_EQ(output.VideoTag, "");
  EXPECT_EQ(output.VideoFilters, "");
  EXPECT_EQ(output.TargetType, 0);
  EXPECT_EQ(output.TargetNorm, 0);
  EXPECT_FALSE(output.DisableVideo);
  EXPECT_EQ(output.StartTime, NoPTS);
  EXPECT_EQ(output.RecordingTime, NoPTS);
}

TEST(TaskRecords, InputFormatAndStart) {
  struct Case {
    const char* Source;
    const char* CutMode;
    int64_t CutStart;
    const char* Format;
    int64_t StartTime;
  };
  // A ".dat" extension selects "mpeg" whatever its case, but only when it is the last extension:
  // "movie.dat.avi" and a bare "dat" get no format. The start is CutStart × 1000 under "Select",
  // e.g. 4'500'000 → 4'500'000'000.
  const Case cases[] = {
      {"/v/movie.dat", kCutModeNoSelect, 0, "mpeg", 0},
      {"/v/MOVIE.DAT", kCutModeNoSelect, 0, "mpeg", 0},
      {"/v/movie.Dat", kCutModeSelect, 10000, "mpeg", 10'000'000},
      {"/v/movie.dat.avi", kCutModeNoSelect, 0, "", 0},
      {"/v/dat", kCutModeNoSelect, 0, "", 0},
      {"/v/clip.avi", kCutModeSelect, 0, "", 0},
      {"/v/clip.avi", kCutModeSelect, 4'500'000, "", 4'500'000'000},
      // A cut left over from an earlier add counts only with "Select"; reset values give 0.
      {"/v/clip.avi", kCutModeNoSelect, 10000, "", 0},
      {"/v/clip.avi", kCutModeNoSelect, -1, "", 0},
  };
  for (const Case& c : cases) {
    PendingTask task = Fresh();
    task.SourceFile = c.Source;
    task.CutMode = c.CutMode;
    task.CutStart = c.CutStart;
    const TInputOptions input = BuildInputOptions(task);
    // The trace is set after the record is built, but it still labels every expectation that
    // follows in this iteration.
    SCOPED_TRACE(c.Source);
    EXPECT_EQ(input.FileName, c.Source);
    EXPECT_EQ(input.FileFormat, c.Format);
    EXPECT_EQ(input.StartTime, c.StartTime);
    // No case picks a program, so ProgramID stays -1 throughout.
    EXPECT_EQ(input.ProgramID, -1);
  }
}

// RecordingTime is CutLength × 1000 (50000 → 50'000'000). CutStart is set as well, yet it does not
// change the length.
TEST(TaskRecords, RecordingTimeOnlyForASingleFileWithTheCutOn) {
  PendingTask task = Fresh();
  task.CutMode = kCutModeSelect;
  task.CutStart = 10000;
  task.CutLength = 50000;
  EXPECT_EQ(Output(task).RecordingTime, 50'000'000);
  // The same task added as several files gets no recording time.
  EXPECT_EQ(Output(task, AddKind::SeveralFiles).RecordingTime, NoPTS);
  task.CutMode = kCutModeNoSelect;
  // Turning the cut off also clears the recording time, even though CutLength is still 50000.
  EXPECT_EQ(Output(task).RecordingTime, NoPTS);
}

// Each row changes one field, or one related group, of a fresh task and checks only the output
// fields that follow from it.
TEST(TaskRecords, FieldsOfTheContract) {
  struct Case {
    const char* Name;
    std::function<void(PendingTask&)> Set;
    std::function<void(const TOutputOptions&)> Check;
  };
  // "AUTO" and kBitRateUnset map to -1 or an empty string. Volume "256" maps to -1 (unchanged),
  // while "0" and "512" pass through as numbers.
  const Case cases[] = {
      {"stereo", [](PendingTask& t) { t.Channels = "2"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, 2); }},
      {"mono", [](PendingTask& t) { t.Channels = "1"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioChannels, 1); }},
      {"sample rate", [](PendingTask& t) { t.SampleRate = "44100"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, 44100); }},
      {"automatic sample rate", [](PendingTask& t) { t.SampleRate = "AUTO"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioSampleRate, -1); }},
      {"frame size with a note",
       [](PendingTask& t) { t.FrameSize = "480*272  (PSP 3.03或更高固件版本适用)"; },
       [](const TOutputOptions& o) {
         // Trailing text after the dimensions is kept verbatim; the builder neither parses nor
         // trims the frame size.
         EXPECT_EQ(o.FrameSize, "480*272  (PSP 3.03或更高固件版本适用)");
       }},
      {"frame rate", [](PendingTask& t) { t.FrameRate = "29.97"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameRate, "29.97"); }},
      {"vcd ntsc",
       [](PendingTask& t) {
         t.Target = "vcd";
         t.TVNorm = "NTSC";
       },
       [](const TOutputOptions& o) {
         // Targets map vcd → 1, svcd → 2, dvd → 3; norms map PAL → 1, NTSC → 2.
         EXPECT_EQ(o.TargetType, 1);
         EXPECT_EQ(o.TargetNorm, 2);
       }},
      {"svcd pal",
       [](PendingTask& t) {
         t.Target = "svcd";
         t.TVNorm = "PAL";
       },
       [](const TOutputOptions& o) {
         EXPECT_EQ(o.TargetType, 2);
         EXPECT_EQ(o.TargetNorm, 1);
       }},
      {"dvd", [](PendingTask& t) { t.Target = "dvd"; },
       [](const TOutputOptions& o) {
         EXPECT_EQ(o.TargetType, 3);
         // With no TV norm chosen, a dvd target keeps norm 0.
         EXPECT_EQ(o.TargetNorm, 0);
       }},
      {"unchanged volume", [](PendingTask& t) { t.Volume = "256"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioVolume, -1); }},
      {"silence", [](PendingTask& t) { t.Volume = "0"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioVolume, 0); }},
      {"louder", [](PendingTask& t) { t.Volume = "512"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioVolume, 512); }},
      {"audio only", [](PendingTask& t) { t.AudioOnly = true; },
       [](const TOutputOptions& o) { EXPECT_TRUE(o.DisableVideo); }},
      {"aspect", [](PendingTask& t) { t.Aspect = "16:9"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FrameAspectRatio, "16:9"); }},
      {"video bit rate", [](PendingTask& t) { t.VideoBitRate = 528000; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, 528000); }},
      {"video bit rate not chosen", [](PendingTask& t) { t.VideoBitRate = kBitRateUnset; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoBitrate, -1); }},
      {"audio bit rate", [](PendingTask& t) { t.AudioBitRate = 12200; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, 12200); }},
      {"automatic audio bit rate", [](PendingTask& t) { t.AudioBitRate = kBitRateUnset; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioBitrate, -1); }},
      {"forced container", [](PendingTask& t) { t.ForceFormat = "asf"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.FileFormat, "asf"); }},
      {"filters", [](PendingTask& t) { t.VideoFilters = "hflip,vflip,negate"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoFilters, "hflip,vflip,negate"); }},
      {"x264 gets its preset", [](PendingTask& t) { t.VideoCodec = "libx264"; },
       [](const TOutputOptions& o) {
         EXPECT_EQ(o.VideoCodec, "libx264");
         // The preset name is shown only for libx264; wmv2 below gets none.
         EXPECT_EQ(o.VideoPreset, "libx264-default");
       }},
      {"other encoders get no preset", [](PendingTask& t) { t.VideoCodec = "wmv2"; },
       [](const TOutputOptions& o) {
         EXPECT_EQ(o.VideoCodec, "wmv2");
         EXPECT_EQ(o.VideoPreset, "");
       }},
      {"Divx 5 in AVI",
       [](PendingTask& t) {
         t.VideoCodec = "mpeg4";
         // With the mpeg4 encoder in an ".avi" output, the tags DX50 and XVID are kept.
         t.VideoTag = "DX50";
       },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, "DX50"); }},
      {"XviD in AVI",
       [](PendingTask& t) {
         t.VideoCodec = "mpeg4";
         t.VideoTag = "XVID";
       },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, "XVID"); }},
      {"Divx 5 in MP4",
       [](PendingTask& t) {
         t.VideoCodec = "mpeg4";
         t.VideoTag = "DX50";
         // The same DX50 tag is dropped once the output tag is ".mp4".
         t.OutputTag = ".mp4";
       },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, ""); }},
      {"Divx 5 in a PSP file",
       [](PendingTask& t) {
         t.VideoCodec = "mpeg4";
         t.VideoTag = "DX50";
         // ".psp.mp4" drops the tag too.
         t.OutputTag = ".psp.mp4";
       },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, ""); }},
      {"other tags of mpeg4 dropped",
       [](PendingTask& t) {
         t.VideoCodec = "mpeg4";
         // Other mpeg4 tags such as FMP4 are dropped even in AVI.
         t.VideoTag = "FMP4";
       },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, ""); }},
      {"tag without encoder kept", [](PendingTask& t) { t.VideoTag = "XVID"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.VideoTag, "XVID"); }},
      {"automatic audio encoder", [](PendingTask& t) { t.AudioCodec = "AUTO"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, ""); }},
      {"AAC by today's name", [](PendingTask& t) { t.AudioCodec = "libfaac"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "aac"); }},
      {"AMR", [](PendingTask& t) { t.AudioCodec = "libopencore_amrnb"; },
       [](const TOutputOptions& o) { EXPECT_EQ(o.AudioCodec, "libopencore_amrnb"); }},
  };
  // The trace comes first so that failures inside Check name the row. Every row starts from Fresh,
  // so no change leaks into the next row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PendingTask task = Fresh();
    c.Set(task);
    c.Check(Output(task));
  }
}

// A whole sheet confirmed with its defaults, as the add flow turns it into records.
TOutputOptions DefaultsOf(int code, const std::string& source = "/src/clip.avi") {
  // Builds a reset task carrying only the format code and the source file; the sheet supplies
  // everything else.
  PendingTask task;
  ResetPendingTask(task);
  task.FormatType = code;
  task.SourceFile = source;
  OptionSheet sheet;
  // Prepare, then Fill, then Confirm: the same order the add flow uses. Fill receives the output
  // folder "/out".
  sheet.PrepareForAdd(true);
  sheet.Fill(task, "/out", 300'000'000);
  // A non-nullopt result from Confirm records a failure, but the records are still built and
  // returned.
  EXPECT_EQ(sheet.Confirm(task), std::nullopt);
  return BuildOutputOptions(task, task.OutputFile, AddKind::SingleFile);
}

TEST(TaskRecords, SheetDefaultsOfSomeFormats) {
  const TOutputOptions avi = DefaultsOf(1);
  EXPECT_EQ(avi.FileName, "/out/clip.avi");
  EXPECT_EQ(avi.VideoCodec, "mpeg4");
  EXPECT_EQ(avi.VideoTag, "DX50");
  EXPECT_EQ(avi.VideoBitrate, 528000);
  EXPECT_EQ(avi.FrameSize, "320*240");
  EXPECT_EQ(avi.FrameRate, "25.00");
  EXPECT_EQ(avi.AudioCodec, "libmp3lame");
  EXPECT_EQ(avi.AudioBitrate, 128000);
  EXPECT_EQ(avi.AudioSampleRate, 44100);
  EXPECT_EQ(avi.AudioChannels, 2);
  EXPECT_EQ(avi.FrameAspectRatio, "4:3");
  EXPECT_EQ(avi.AudioVolume, -1);

  const TOutputOptions mp4 = DefaultsOf(519);  // Divx 5 on MP4: the tag is dropped
  EXPECT_EQ(mp4.VideoCodec, "mpeg4");
  EXPECT_EQ(mp4.VideoTag, "");

  const TOutputOptions amr = DefaultsOf(209);
  // This sheet disables video, so the video bit rate stays -1 as well.
  EXPECT_TRUE(amr.DisableVideo);
  EXPECT_EQ(amr.AudioCodec, "libopencore_amrnb");
  EXPECT_EQ(amr.AudioBitrate, 7400);
  EXPECT_EQ(amr.AudioSampleRate, 8000);
  EXPECT_EQ(amr.AudioChannels, 1);
  EXPECT_EQ(amr.VideoBitrate, -1);

  const TOutputOptions dvd = DefaultsOf(19);
  // The file name gains a "_PAL" suffix and a ".mpg" extension from the sheet.
  EXPECT_EQ(dvd.FileName, "/out/clip_PAL.mpg");
  EXPECT_EQ(dvd.TargetType, 3);
  EXPECT_EQ(dvd.TargetNorm, 1);
  // The disc target leaves the video encoder and both bit rates unset.
  EXPECT_EQ(dvd.VideoCodec, "");
  EXPECT_EQ(dvd.AudioCodec, "libmp3lame");  // the audio list still counts for disc targets
  EXPECT_EQ(dvd.VideoBitrate, -1);
  EXPECT_EQ(dvd.AudioBitrate, -1);

  const TOutputOptions rm = DefaultsOf(15);
  EXPECT_EQ(rm.VideoCodec, "rv10");
  // This sheet gives no audio encoder and leaves audio bit rate and sample rate at -1.
  EXPECT_EQ(rm.AudioCodec, "");
  EXPECT_EQ(rm.AudioBitrate, -1);
  EXPECT_EQ(rm.AudioSampleRate, -1);

  const TOutputOptions mov = DefaultsOf(106);
  EXPECT_EQ(mov.FileFormat, "mov");
  EXPECT_EQ(mov.VideoCodec, "");
  EXPECT_EQ(mov.AudioCodec, "aac");

  const TOutputOptions asf = DefaultsOf(506);
  EXPECT_EQ(asf.FileFormat, "asf");
  EXPECT_EQ(asf.VideoCodec, "msmpeg4");
}

// Every encoder a sheet label can name exists, under its current name, in the loaded libraries.
TEST(TaskRecords, EveryEncoderOfTheLabelsIsInTheLibraries) {
  // The libraries must be loaded before encoders can be looked up by name.
  LoadConversionLibraries();
  for (const VideoEncoderLabel& label : VideoEncoderLabels()) {
    // Labels with an empty codec string name no encoder and are skipped.
    if (!*label.Codec) continue;
    const std::string name = CurrentEncoderName(label.Codec);
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
    // ASSERT stops at the first missing encoder; the message gives both the label and the resolved
    // name.
    ASSERT_NE(codec, nullptr) << label.Label << ": " << name;
    EXPECT_EQ(codec->type, AVMEDIA_TYPE_VIDEO) << name;
  }
  for (const LabelValue& label : AudioEncoderLabels()) {
    // "AUTO" is skipped because it resolves to no encoder, as the "automatic audio encoder" case
    // shows.
    if (!*label.Value || std::string(label.Value) == "AUTO") continue;
    const std::string name = CurrentEncoderName(label.Value);
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
    ASSERT_NE(codec, nullptr) << label.Label << ": " << name;
    EXPECT_EQ(codec->type, AVMEDIA_TYPE_AUDIO) << name;
  }
  EXPECT_EQ(CurrentEncoderName("libfaac"), "aac");
  EXPECT_EQ(CurrentEncoderName("libmp3lame"), "libmp3lame");
}

}  // namespace
