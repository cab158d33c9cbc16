// Files made by another program (tools/mkforeign), converted by voderave-cli into the formats that
// keep the source's size and into MP3, each output read back by GStreamer's gst-discoverer-1.0, an
// independent reader: length, streams, upright display aspect, no turn left in the track, tags.
// The probe must agree with the same reader on every source.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/preview/media_info.h"
#include "component/av_probe.h"
#include "foreign_reader.h"
#include "media/loader.h"

namespace {
using namespace foreign;

struct TCorpusFile {
  const char* Name;
  double Seconds;                 // the length the pipeline wrote
  int Videos, Audios;             // picture and sound streams (a cover picture is no stream)
  double UprightAspect;           // display aspect of the upright picture (0: no video)
  std::vector<std::string> Tags;  // tags every output that takes tags must keep
  const char* ConvertSkip;        // the conversions are not right yet: why (nullptr: checked)
  const char* ProbeSkip;          // the probe and the reader cannot agree yet: why
  bool Interlaced = false;        // fields of different moments woven into each picture
  // The reader shows the source's first picture (it shows none for streams starting 1000 hours
  // apart, and its decoding pipeline stalls now and then on an AVI cut short, whose index it scans
  // for; the outputs' pictures are then not compared with it).
  bool ReaderShowsPicture = true;
  // The reader states a length it guessed from the bit rate (a program stream has no header that
  // gives it): the probe is compared with the pictures the reader decodes instead.
  bool ReaderGuessesLength = false;
};

const TCorpusFile kCorpus[] = {
    {"portrait.mp4", 2.02, 1, 1, 9.0 / 16, {}, nullptr, nullptr},
    {"upside_down.mp4", 2.02, 1, 1, 16.0 / 9, {}, nullptr, nullptr},
    {"portrait_270.mov", 2.02, 1, 1, 9.0 / 16, {}, nullptr, nullptr},
    {"selfie_mirrored.mp4", 2.02, 1, 1, 9.0 / 16, {}, nullptr, nullptr},
    {"qcif.3gp", 2.0, 1, 1, 4.0 / 3, {}, nullptr, nullptr},
    {"ntsc_4x3.mkv", 2.0, 1, 1, 720.0 * 10 / 11 / 480, {}, nullptr, nullptr},
    {"ntsc_16x9.mp4", 2.0, 1, 1, 720.0 * 40 / 33 / 480, {}, nullptr, nullptr},
    {"sif.mp4", 2.0, 1, 1, 352.0 * 16 / 11 / 240, {}, nullptr, nullptr},
    {"interlaced.ts", 2.0, 1, 1, 16.0 / 9, {}, nullptr, nullptr, true},
    {"avchd.m2ts", 2.0, 1, 1, 16.0 / 9, {}, nullptr, nullptr, true},
    {"tagged.mp3", 2.04, 0, 1, 0, {"title", "artist", "album"}, nullptr, nullptr},
    {"vcd.dat", 4.0, 1, 1, 11.0 / 9, {}, nullptr, nullptr, false, true, true},
    {"far_apart.wmv", 2.04, 1, 1, 4.0 / 3, {}, nullptr, nullptr, false, false},
    // The sound runs 1.5 s past the pictures; the header states the pictures' length. The
    // reader takes the JPEG pictures' levels for limited range, the libraries (as JPEG files
    // define them) for full range: the pictures are not compared.
    {"camera.avi", 3.0, 1, 1, 4.0 / 3, {}, nullptr, nullptr, false, false},
    {"damaged.avi", 2.0, 1, 1, 4.0 / 3, {}, nullptr, nullptr},
    // Cut off at 60 %: what is left of its pictures and sound (0.9 s and 1.3 s) converts.
    {"truncated.avi", 1.33, 1, 1, 4.0 / 3, {}, nullptr, nullptr, false, false},
    {"ball_4x3.mp4", 2.02, 1, 1, 4.0 / 3, {}, nullptr, nullptr},
    {"ball_16x9.mp4", 2.02, 1, 1, 16.0 / 9, {}, nullptr, nullptr},
    {"ball_tall.mp4", 2.02, 1, 1, 180.0 / 320, {}, nullptr, nullptr},
    {"deep10.mp4", 2.02, 1, 1, 16.0 / 9, {}, nullptr, nullptr},
    {"deep444.mkv", 2.02, 1, 1, 16.0 / 9, {}, nullptr, nullptr},
    {"tagged_vorbis.ogg", 2.0, 0, 1, 0, {"title", "artist", "album"}, nullptr, nullptr},
    {"tagged.opus", 2.0, 0, 1, 0, {"title", "artist", "album"}, nullptr, nullptr},
};

struct TOutputFormat {
  int Code;
  bool Video;  // a video format keeping the source's size; otherwise sound only
};
const TOutputFormat kFormats[] = {{514, true}, {500, true}, {524, true}, {200, false}};

// How much the rows of one field stand out from the other field's (combs on motion): the mean
// step between neighbouring rows over the mean step between rows two apart, over the first 20
// pictures decoded as they are stored. About 1 or below for whole pictures, 3 for woven fields.
double CombScore(const std::string& file) {
  const fs::path raw =
      fs::path(::testing::TempDir()) / ("combs-" + std::to_string(::getpid()) + ".gray");
  int status = 0;
  const TReading read = Discover(file);
  RunCommand("timeout 60 gst-launch-1.0 -q filesrc location=" + Quote(file) +
                 " ! decodebin ! videoconvert ! video/x-raw,format=GRAY8 ! filesink location=" +
                 Quote(raw.string()),
             status);
  std::ifstream in(raw, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  fs::remove(raw);
  const size_t width = read.Width, height = read.Height, picture = width * height;
  if (!picture || bytes.size() < picture) return -1;
  double neighbours = 0, sameField = 0;
  for (size_t p = 0; p + picture <= bytes.size() && p < 20 * picture; p += picture)
    for (size_t y = 0; y + 2 < height; y += 2)
      for (size_t x = 0; x < width; ++x) {
        const unsigned char* at = &bytes[p + y * width + x];
        neighbours += std::abs(at[0] - at[width]);
        sameField += std::abs(at[0] - at[2 * width]);
      }
  return sameField > 0 ? neighbours / sameField : -1;
}

double LengthTolerance(double seconds) { return std::max(0.25, 0.03 * seconds); }

std::string TestName(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

struct TConversionCase {
  const TCorpusFile* File;
  TOutputFormat Format;
};
void PrintTo(const TConversionCase& c, std::ostream* os) {
  *os << c.File->Name << " -> " << c.Format.Code;
}
void PrintTo(const TCorpusFile* file, std::ostream* os) { *os << file->Name; }

class ForeignConversion : public ::testing::TestWithParam<TConversionCase> {};

TEST_P(ForeignConversion, OutputReadsBackRight) {
  const TCorpusFile& source = *GetParam().File;
  const TOutputFormat format = GetParam().Format;
  if (source.ConvertSkip) GTEST_SKIP() << source.ConvertSkip;
  const std::string input = CorpusDir() + "/" + source.Name;
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  const fs::path outDir = fs::path(CorpusDir()).parent_path() / "foreign-out" /
                          (TestName(source.Name) + "_" + std::to_string(format.Code));
  fs::remove_all(outDir);
  fs::create_directories(outDir);

  int status = 0;
  const std::string log =
      RunCommand(std::string(VOD_CLI) + " convert --format " + std::to_string(format.Code) +
                     " --output-dir " + Quote(outDir.string()) + " " + Quote(input),
                 status);
  ASSERT_EQ(status, 0) << log;
  std::vector<fs::path> outputs;
  for (const auto& entry : fs::directory_iterator(outDir)) outputs.push_back(entry.path());
  ASSERT_EQ(outputs.size(), 1u) << log;
  const std::string output = outputs[0].string();

  const TReading read = Discover(output);
  ASSERT_TRUE(read.Ok) << output << "\n" << read.Text;
  EXPECT_NEAR(read.Seconds, source.Seconds, LengthTolerance(source.Seconds)) << output;
  EXPECT_EQ(read.Audios, source.Audios) << output;
  if (!format.Video) {
    EXPECT_EQ(read.Videos, 0) << output;
  } else {
    EXPECT_EQ(read.Videos, source.Videos) << output;
    if (source.Videos) {
      EXPECT_NEAR(read.UprightAspect() / source.UprightAspect, 1.0, 0.03)
          << output << ": " << read.Width << "x" << read.Height << " pixels " << read.PixelAspect;
      EXPECT_TRUE(read.Orientation.empty() || read.Orientation == "rotate-0")
          << output << " still asks to be turned: " << read.Orientation;
      // MP4 keeps the source's picture rate by default (a 30 fps camera clip stays 30 fps).
      const double sourceRate = format.Code == 514 ? Discover(input).FrameRate : 0;
      if (sourceRate > 0) EXPECT_NEAR(read.FrameRate / sourceRate, 1.0, 0.01) << output;
    }
  }
  for (const std::string& tag : source.Tags)
    EXPECT_TRUE(read.HasTag(tag)) << output << " lost " << tag;

  // Interlaced pictures are deinterlaced for a progressive output: no combs left.
  if (format.Video && source.Interlaced) {
    ASSERT_GT(CombScore(input), 2.0) << input << " shows no combs";
    EXPECT_LT(CombScore(output), 1.2) << output << " keeps the source's combs";
  }

  // The picture itself is upright: the output's first picture matches the source's first
  // picture as the independent reader turns it.
  if (format.Video && source.Videos && source.UprightAspect > 0) {
    const int height = 64;
    const int width =
        std::max(2, static_cast<int>(std::lround(height * source.UprightAspect)) & ~1);
    const auto actual = UprightPicture(output, width, height);
    ASSERT_EQ(actual.size(), static_cast<size_t>(width) * height) << output;
    if (!source.ReaderShowsPicture) return;
    const auto expected = UprightPicture(input, width, height);
    ASSERT_EQ(expected.size(), static_cast<size_t>(width) * height) << input;
    EXPECT_LT(MeanDifference(expected, actual), 12.0) << output << " is not turned like its source";
  }
}

std::vector<TConversionCase> ConversionCases() {
  std::vector<TConversionCase> cases;
  for (const TCorpusFile& file : kCorpus)
    for (const TOutputFormat& format : kFormats)
      if (format.Video || file.Audios) cases.push_back({&file, format});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Corpus, ForeignConversion, ::testing::ValuesIn(ConversionCases()),
                         [](const ::testing::TestParamInfo<TConversionCase>& info) {
                           return TestName(info.param.File->Name) + "_" +
                                  std::to_string(info.param.Format.Code);
                         });

class ForeignProbe : public ::testing::TestWithParam<const TCorpusFile*> {};

// The probe's report and the information window: the file's length and the first video stream's
// upright size.
TEST_P(ForeignProbe, AgreesWithTheIndependentReader) {
  const TCorpusFile& source = *GetParam();
  if (source.ProbeSkip) GTEST_SKIP() << source.ProbeSkip;
  const std::string input = CorpusDir() + "/" + source.Name;
  int status = 0;
  const std::string report = RunCommand(std::string(VOD_CLI) + " probe " + Quote(input), status);
  ASSERT_EQ(status, 0) << report;
  const TReading read = Discover(input);
  ASSERT_TRUE(read.Ok) << read.Text;

  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(report, m, std::regex("\\nDuration: (\\d+):(\\d+):(\\d+)\\.(\\d+)")))
      << report;
  const double seconds =
      std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]) + std::stod(m[4]) / 1000;
  double length = read.Seconds;
  if (source.ReaderGuessesLength) {
    ASSERT_GT(read.FrameRate, 0) << read.Text;
    length = CountPictures(input) / read.FrameRate;
    ASSERT_GT(length, 0) << input << ": the reader decodes no picture";
  }
  EXPECT_NEAR(seconds, length, LengthTolerance(length)) << report;

  // A song's cover picture is listed as a cover, not as video.
  if (!source.Videos) EXPECT_EQ(report.find("Video:"), std::string::npos) << report;
  if (source.Videos) {
    const size_t video = report.find("Video:");
    ASSERT_NE(video, std::string::npos) << report;
    const std::string line = report.substr(video, report.find('\n', video) - video);
    int width = 0, height = 0;
    if (std::regex_search(line, m, std::regex("upright (\\d+)x(\\d+)")) ||
        std::regex_search(line, m, std::regex(", (\\d+)x(\\d+)"))) {
      width = std::stoi(m[1]);
      height = std::stoi(m[2]);
    }
    EXPECT_EQ(width, read.UprightWidth()) << line;
    EXPECT_EQ(height, read.UprightHeight()) << line;
  }

  // The information window, from the same probe the windows use.
  ASSERT_TRUE(TFFmpegLoader::Instance().LoadLibs(ConversionLibraries));
  TAVProbe probe;
  const app::MediaInfo info = app::GatherMediaInfo(probe, QString::fromStdString(input));
  const app::MediaInfoTexts shown = app::FormatMediaInfo(info);
  if (source.Videos) {
    EXPECT_EQ(shown.Resolution.toStdString(),
              std::to_string(read.UprightWidth()) + "*" + std::to_string(read.UprightHeight()));
  }
  const std::string windowDuration = shown.Duration.toStdString();
  ASSERT_TRUE(std::regex_search(windowDuration, m, std::regex("(\\d+):(\\d+):(\\d+)")))
      << windowDuration;
  const double windowSeconds = std::stod(m[1]) * 3600 + std::stod(m[2]) * 60 + std::stod(m[3]);
  EXPECT_NEAR(windowSeconds, length, 1.0) << "the window shows whole seconds";
}

// Converts a file with the command line into a fresh folder of foreign-out: what it printed, its
// exit status and the folder.
struct TCliRun {
  std::string Log;
  int Status = 0;
  fs::path Dir;
};
TCliRun ConvertWithCli(const std::string& input, const std::string& options,
                       const std::string& folder) {
  TCliRun run;
  run.Dir = fs::path(CorpusDir()).parent_path() / "foreign-out" / folder;
  fs::remove_all(run.Dir);
  run.Log = RunCommand(std::string(VOD_CLI) + " convert " + options + " --output-dir " +
                           Quote(run.Dir.string()) + " " + Quote(input),
                       run.Status);
  return run;
}

// The camcorder clip into formats with limits of their own: the disc formats take their
// channels from the disc's presets (a DVD keeps 5.1) and their sound encoder from the sheet (MP3 by
// default), so the 5.1 sound is mixed to the encoder's two channels instead of failing the file;
// RealMedia takes no packet over 64 KiB, which the HD key pictures exceeded at the sheet's rate.
TEST(ForeignCamcorder, FormatsWithLimitsOfTheirOwnConvertTheClip) {
  const std::string input = CorpusDir() + "/avchd.m2ts";
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  const std::pair<int, const char*> formats[] = {
      {19, "avchd_PAL.mpg"}, {20, "avchd_PAL.mpg"}, {15, "avchd.rm"}};
  for (const auto& [code, name] : formats) {
    const TCliRun run = ConvertWithCli(input, "--format " + std::to_string(code),
                                       "avchd_limits_" + std::to_string(code));
    ASSERT_EQ(run.Status, 0) << code << ": " << run.Log;
    const TReading read = Discover((run.Dir / name).string());
    ASSERT_TRUE(read.Ok) << read.Text;
    EXPECT_NEAR(read.Seconds, 2.0, LengthTolerance(2.0)) << code;
    EXPECT_EQ(read.Videos, 1) << code;
    EXPECT_EQ(read.Audios, 1) << code;
    EXPECT_NE(read.Text.find("Channels: 2"), std::string::npos) << code << ": " << read.Text;
  }
}

// The camera clip (pictures for 1.5 s, sound for 3 s) into program streams: the check's pass at
// the end meets the pictures' last group without its key picture and must not take that for a
// damaged end.
TEST(ForeignCameraClip, ProgramStreamsKeepTheSoundAfterThePictures) {
  const std::string input = CorpusDir() + "/camera.avi";
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  const std::pair<int, const char*> formats[] = {{18, "camera.mpg"}, {19, "camera_PAL.mpg"}};
  for (const auto& [code, name] : formats) {
    const TCliRun run = ConvertWithCli(input, "--format " + std::to_string(code),
                                       "camera_ps_" + std::to_string(code));
    ASSERT_EQ(run.Status, 0) << code << ": " << run.Log;
    const TReading read = Discover((run.Dir / name).string());
    ASSERT_TRUE(read.Ok) << read.Text;
    EXPECT_NEAR(read.Seconds, 3.0, LengthTolerance(3.0)) << code;
    EXPECT_EQ(read.Videos, 1) << code;
    EXPECT_EQ(read.Audios, 1) << code;
  }
}

// A cut of the WMV whose pictures are stamped from 1000 hours on: the file is read from its start
// (the reader's seek by one stream's times lost its place and the sound), both streams are kept.
TEST(ForeignFarApart, ACutKeepsPicturesAndSound) {
  const std::string input = CorpusDir() + "/far_apart.wmv";
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  const TCliRun run =
      ConvertWithCli(input, "--format 514 --cut 00:00:01-00:00:02", "far_apart_cut");
  ASSERT_EQ(run.Status, 0) << run.Log;
  const TReading read = Discover((run.Dir / "far_apart.mp4").string());
  ASSERT_TRUE(read.Ok) << read.Text;
  EXPECT_NEAR(read.Seconds, 1.0, LengthTolerance(1.0));
  EXPECT_EQ(read.Videos, 1);
  EXPECT_EQ(read.Audios, 1);
}

// The camera clip's header states 3 s of sound. Cut off at 60 % (no index, about 1.8 s of sound
// left), the file lasts as long as its data: the stated length is taken only where the data goes
// on to it.
TEST(ForeignCameraClip, ACopyCutShortLastsAsLongAsItsData) {
  const std::string whole = CorpusDir() + "/camera.avi";
  ASSERT_TRUE(fs::exists(whole)) << whole << " is missing (tools/mkforeign writes it)";
  const fs::path cut = fs::path(::testing::TempDir()) / ("camera-cut-" + std::to_string(getpid()));
  fs::create_directories(cut);
  const std::string part = (cut / "camera.avi").string();
  {
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(part, std::ios::binary) << bytes.substr(0, bytes.size() * 6 / 10);
  }
  ASSERT_TRUE(TFFmpegLoader::Instance().LoadLibs(ConversionLibraries));
  TAVProbe probe;
  ASSERT_TRUE(probe.Open(whole)) << probe.LastErrMsg();
  EXPECT_NEAR(probe.GetFileStreamInfo().Duration / 1e6, 3.0, 0.05);
  ASSERT_TRUE(probe.Open(part)) << probe.LastErrMsg();
  const double seconds = probe.GetFileStreamInfo().Duration / 1e6;
  EXPECT_GT(seconds, 1.0);
  EXPECT_LT(seconds, 2.5) << "the header's length was taken for a file cut short";

  // Converted, it lasts that long and passes the output check.
  int status = 0;
  const std::string log = RunCommand(std::string(VOD_CLI) + " convert --format 514 --output-dir " +
                                         Quote((cut / "out").string()) + " " + Quote(part),
                                     status);
  EXPECT_EQ(status, 0) << log;
  const TReading read = Discover((cut / "out" / "camera.mp4").string());
  EXPECT_NEAR(read.Seconds, seconds, LengthTolerance(seconds)) << read.Text;
  fs::remove_all(cut);
}

INSTANTIATE_TEST_SUITE_P(Corpus, ForeignProbe, ::testing::ValuesIn([] {
                           std::vector<const TCorpusFile*> files;
                           for (const TCorpusFile& file : kCorpus) files.push_back(&file);
                           return files;
                         }()),
                         [](const ::testing::TestParamInfo<const TCorpusFile*>& info) {
                           return TestName(info.param->Name);
                         });

// Fixed frame sizes keep the picture's shape by default: a 4:3 or 16:9 source gets the aspect item
// of its own shape (a round ball stays round), a portrait clip is fitted inside the frame with
// black bars. Measured on the first picture as a player shows it.
TEST(ForeignShapes, FixedFramesKeepThePicturesShape) {
  struct Case {
    const char* Source;
    int Code;        // fixed frame size, default aspect item
    double Aspect;   // display aspect of the output
    double Content;  // shape of what is not a black bar
  };
  const Case cases[] = {
      {"ball_4x3.mp4", 509, 4.0 / 3, 4.0 / 3},     // 1024*768, 16:9 by default
      {"ball_4x3.mp4", 113, 4.0 / 3, 4.0 / 3},     // 1920*1080, 16:9 by default
      {"ball_16x9.mp4", 16, 16.0 / 9, 16.0 / 9},   // 320*240, 4:3 by default
      {"ball_tall.mp4", 509, 16.0 / 9, 9.0 / 16},  // neither: black bars
      {"ball_tall.mp4", 16, 4.0 / 3, 9.0 / 16},
      {"ball_tall.mp4", 508, 4.0 / 3, 9.0 / 16},  // 3GP 176*144
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Source) + " -> " + std::to_string(c.Code));
    const std::string input = CorpusDir() + "/" + c.Source;
    ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
    const TCliRun run =
        ConvertWithCli(input, "--format " + std::to_string(c.Code),
                       "shapes_" + TestName(c.Source) + "_" + std::to_string(c.Code));
    ASSERT_EQ(run.Status, 0) << run.Log;
    ASSERT_EQ(std::distance(fs::directory_iterator(run.Dir), fs::directory_iterator()), 1);
    const std::string output = fs::directory_iterator(run.Dir)->path().string();
    const TReading read = Discover(output);
    ASSERT_TRUE(read.Ok) << read.Text;
    EXPECT_NEAR(read.UprightAspect() / c.Aspect, 1.0, 0.03)
        << read.Width << "x" << read.Height << " pixels " << read.PixelAspect;
    const TShownPicture shown = ShownPicture(output, read);
    ASSERT_FALSE(shown.Grey.empty()) << output;
    EXPECT_NEAR(shown.ShapeAbove(200), 1.0, 0.15) << "the ball is not round";
    int contentWidth = 0;
    EXPECT_NEAR(shown.ShapeAbove(60, &contentWidth) / c.Content, 1.0, 0.06)
        << "content " << contentWidth << " of " << shown.Width;
  }
}

// The H.264 device formats code 8-bit 4:2:0 at High profile or below, whatever the source's depth
// and layout.
TEST(ForeignDeepPictures, DeviceFormatsCodeWhatDevicesPlay) {
  for (const char* source : {"deep10.mp4", "deep444.mkv"}) {
    const std::string input = CorpusDir() + "/" + source;
    ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
    const TReading original = Discover(input);
    ASSERT_EQ(original.LumaDepth, 10) << original.Text;
    for (const int code : {113, 101, 117}) {
      SCOPED_TRACE(std::string(source) + " -> " + std::to_string(code));
      const TCliRun run = ConvertWithCli(input, "--format " + std::to_string(code),
                                         "deep_" + TestName(source) + "_" + std::to_string(code));
      ASSERT_EQ(run.Status, 0) << run.Log;
      ASSERT_EQ(std::distance(fs::directory_iterator(run.Dir), fs::directory_iterator()), 1);
      const TReading read = Discover(fs::directory_iterator(run.Dir)->path().string());
      ASSERT_TRUE(read.Ok) << read.Text;
      EXPECT_EQ(read.ChromaFormat, "4:2:0");
      EXPECT_EQ(read.LumaDepth, 8);
      const std::string profiles[] = {"constrained-baseline", "baseline", "main", "high"};
      EXPECT_NE(std::find(std::begin(profiles), std::end(profiles), read.Profile),
                std::end(profiles))
          << read.Profile;
    }
  }
}

// A broadcast stream of two programs converts the one listed first (colour bars, 320x240), though
// its streams are stored after the second program's (black, 160x120).
TEST(ForeignTwoPrograms, TheFirstProgramIsConvertedAtItsOwnSize) {
  const std::string input = CorpusDir() + "/two_programs.ts";
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  const TCliRun run = ConvertWithCli(input, "--format 514", "two_programs");
  ASSERT_EQ(run.Status, 0) << run.Log;
  const std::string output = (run.Dir / "two_programs.mp4").string();
  const TReading read = Discover(output);
  ASSERT_TRUE(read.Ok) << read.Text;
  EXPECT_EQ(read.Videos, 1);
  EXPECT_EQ(read.Audios, 1);
  EXPECT_EQ(read.Width, 320);
  EXPECT_EQ(read.Height, 240);
  const TShownPicture shown = ShownPicture(output, read);
  ASSERT_FALSE(shown.Grey.empty()) << output;
  const double mean =
      std::accumulate(shown.Grey.begin(), shown.Grey.end(), 0.0) / shown.Grey.size();
  EXPECT_GT(mean, 60) << "the second program's black pictures were converted";

  // The probe (the sheet's aspect, the information window) describes the same program.
  ASSERT_TRUE(TFFmpegLoader::Instance().LoadLibs(ConversionLibraries));
  TAVProbe probe;
  ASSERT_TRUE(probe.Open(input)) << probe.LastErrMsg();
  ASSERT_GE(probe.FirstVideoStream(), 0);
  const TVideoStreamInfo video = probe.GetVideoStreamInfo(probe.FirstVideoStream());
  EXPECT_EQ(video.Width, 320);
  EXPECT_EQ(video.Height, 240);
}

// The camcorder's 5.1 sound (the same loud tone on every channel) mixed down to stereo MP3 and WMA
// is scaled so that it does not clip: no sample of the decoded output reaches full scale.
TEST(ForeignDownmix, FiveOneToStereoDoesNotClip) {
  const std::string input = CorpusDir() + "/avchd.m2ts";
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  for (const int code : {200, 201}) {
    SCOPED_TRACE(code);
    const TCliRun run = ConvertWithCli(input, "--format " + std::to_string(code),
                                       "downmix_" + std::to_string(code));
    ASSERT_EQ(run.Status, 0) << run.Log;
    ASSERT_EQ(std::distance(fs::directory_iterator(run.Dir), fs::directory_iterator()), 1);
    const std::string output = fs::directory_iterator(run.Dir)->path().string();
    const fs::path raw = run.Dir.parent_path() / ("downmix-" + std::to_string(code) + ".s16");
    int status = 0;
    RunCommand("timeout 60 gst-launch-1.0 -q filesrc location=" + Quote(output) +
                   " ! decodebin ! audioconvert ! audio/x-raw,format=S16LE,channels=2 ! "
                   "filesink location=" +
                   Quote(raw.string()),
               status);
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    fs::remove(raw);
    ASSERT_GT(samples.size(), 44100u) << output;
    const size_t loud = std::count_if(samples.begin(), samples.end(),
                                      [](int16_t v) { return std::abs(v) >= 32000; });
    const int peak =
        std::abs(*std::max_element(samples.begin(), samples.end(),
                                   [](int16_t a, int16_t b) { return std::abs(a) < std::abs(b); }));
    EXPECT_EQ(loud, 0u) << "peak " << peak;
    EXPECT_GT(peak, 8000) << "the mix is far too quiet";
  }
}

// The clip whose sound starts 0.5 s after its pictures, into sound-only files (MP3 and WAVE keep no
// times): the sound keeps its place after 0.5 s of silence, and the file lasts as long as the clip.
TEST(ForeignLateSound, SoundOnlyOutputsKeepTheLeadAsSilence) {
  const std::string input = CorpusDir() + "/late_sound.mp4";
  ASSERT_TRUE(fs::exists(input)) << input << " is missing (tools/mkforeign writes it)";
  for (const int code : {200, 202}) {
    SCOPED_TRACE(code);
    const TCliRun run = ConvertWithCli(input, "--format " + std::to_string(code),
                                       "late_sound_" + std::to_string(code));
    ASSERT_EQ(run.Status, 0) << run.Log;
    ASSERT_EQ(std::distance(fs::directory_iterator(run.Dir), fs::directory_iterator()), 1);
    const std::string output = fs::directory_iterator(run.Dir)->path().string();
    const TReading read = Discover(output);
    ASSERT_TRUE(read.Ok) << read.Text;
    EXPECT_NEAR(read.Seconds, 2.52, LengthTolerance(2.52));
    const fs::path raw = run.Dir.parent_path() / ("late-sound-" + std::to_string(code) + ".s16");
    int status = 0;
    RunCommand("timeout 60 gst-launch-1.0 -q filesrc location=" + Quote(output) +
                   " ! decodebin ! audioconvert ! audioresample ! "
                   "audio/x-raw,format=S16LE,channels=1,rate=8000 ! filesink location=" +
                   Quote(raw.string()),
               status);
    std::ifstream in(raw, std::ios::binary);
    std::vector<int16_t> samples;
    int16_t sample = 0;
    while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) samples.push_back(sample);
    fs::remove(raw);
    ASSERT_GT(samples.size(), 16000u) << output;
    auto loudest = [&](size_t from, size_t to) {
      int peak = 0;
      for (size_t i = from; i < to && i < samples.size(); ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
      return peak;
    };
    EXPECT_LT(loudest(0, 3200), 500) << "sound in the first 0.4 s";
    EXPECT_GT(loudest(4800, 8000), 5000) << "no sound from 0.6 s on";
  }
}

}  // namespace
