/*
 * Checks the probe's text helpers and the TAVProbe class. The helpers format sizes, durations,
 * start times, rates, metadata blocks and codec descriptions, and each is compared with fixed
 * strings. TAVProbe is then opened on sample media, and its counts, per-stream records and
 * CRLF-separated report are checked against what those files hold. Every test loads the conversion
 * libraries before probing, except the last, which checks the error raised when they are absent.
 * The anonymous namespace holds a guard that frees a test's dictionary and a finder that picks one
 * report line by its prefix.
 */
#include "component/av_probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "media/ff.h"
#include "media/loader.h"
#include "media/wide_name.h"
#include "platform/codepage.h"
#include "test_support.h"

namespace {

using namespace avprobe;

// Owns one AVDictionary for a single test, so the dictionary is freed on every exit path,
// including a failed EXPECT.
struct DictionaryFree {
  AVDictionary* Dict = nullptr;
  ~DictionaryFree() { ff::av_dict_free(&Dict); }
};

// The report's line that starts with the given text, or "" when there is none.
std::string LineStarting(const std::string& report, const std::string& start) {
  size_t pos = 0;
  while (pos < report.size()) {
    // Lines are split on "\r\n" only. When no terminator is left, end is npos and substr takes the
    // rest, so a last line without CRLF is still checked.
    const size_t end = report.find("\r\n", pos);
    const std::string line = report.substr(pos, end - pos);
    // rfind with position 0 can only match at the start, so this is a prefix test. For example,
    // with report "A: 1\r\nB: 2" and start "B:", "A: 1" fails, pos moves to 6, and "B: 2" is
    // returned.
    if (line.rfind(start, 0) == 0) return line;
    if (end == std::string::npos) break;
    // Skips both bytes of the "\r\n" terminator.
    pos = end + 2;
  }
  return {};
}

}  // namespace

// The unit changes only above 1024 of the lower unit: 1024 stays "1024 Byte" and 1025 becomes
// "1.00 KB". 2.5 GiB shows two decimals.
TEST(AVProbeText, SizesDurationsAndStartTimes) {
  const struct {
    int64_t Size;
    const char* Text;
  } sizes[] = {{0, "0 Byte"},
               {1024, "1024 Byte"},
               {1025, "1.00 KB"},
               {1048576, "1024.00 KB"},
               {1048577, "1.00 MB"},
               {1073741824, "1024.00 MB"},
               {1073741824LL * 5 / 2, "2.50 GB"}};
  for (const auto& row : sizes) EXPECT_EQ(FormatFileSize(row.Size), row.Text) << row.Size;

  const struct {
    int64_t Microseconds;
    const char* Text;
  } durations[] = {{0, "00:00:00.000"},
                   {90LL * 60 * 1000000, "01:30:00.000"},
                   {3723456789LL, "01:02:03.456"},
                   {101LL * 3600 * 1000000 + 999, "101:00:00.000"}};
  for (const auto& row : durations) EXPECT_EQ(FormatDuration(row.Microseconds), row.Text);

  // Start times are microseconds shown as seconds with six decimals, keeping the sign for
  // negatives.
  EXPECT_EQ(FormatStartTime(0), "0.000000");
  EXPECT_EQ(FormatStartTime(523344), "0.523344");
  EXPECT_EQ(FormatStartTime(12000001), "12.000001");
  EXPECT_EQ(FormatStartTime(-1500000), "-1.500000");
}

// Fractional rates get two decimals (30000/1001 ≈ 29.97003 gives "29.97"), and whole rates get
// none. Whole multiples of 1000 are shortened with "k": 90000 gives "90k", while 12800 stays
// whole. Each result begins with ", " so pieces can be appended to a stream line.
TEST(AVProbeText, RateFormatting) {
  const struct {
    double Rate;
    const char* Unit;
    const char* Text;
  } rates[] = {{30000.0 / 1001, "fps", ", 29.97 fps"},
               {24000.0 / 1001, "fps", ", 23.98 fps"},
               {25, "tbr", ", 25 tbr"},
               {12800, "tbn", ", 12800 tbn"},
               {90000, "tbn", ", 90k tbn"},
               {1000, "tbn", ", 1k tbn"},
               {59.94, "tbc", ", 59.94 tbc"}};
  for (const auto& row : rates) EXPECT_EQ(FormatRate(row.Rate, row.Unit), row.Text) << row.Rate;
}

// An empty dictionary and one holding only "language" both give an empty string, so the header
// appears only when some other key is present.
TEST(AVProbeText, MetadataBlocksAndKeyNames) {
  LoadConversionLibraries();
  DictionaryFree empty;
  EXPECT_EQ(MetadataBlock(empty.Dict, ""), "");

  DictionaryFree languageOnly;
  ff::av_dict_set(&languageOnly.Dict, "language", "chi", 0);
  EXPECT_EQ(MetadataBlock(languageOnly.Dict, "  "), "");

  DictionaryFree mixed;
  ff::av_dict_set(&mixed.Dict, "TIT2", "Song", 0);
  ff::av_dict_set(&mixed.Dict, "language", "eng", 0);
  ff::av_dict_set(&mixed.Dict, "TXXX", "kept", 0);
  ff::av_dict_set(&mixed.Dict, "encoder", "Lavf", 0);
  // Known frame keys are renamed (TIT2 becomes title) and unknown ones such as TXXX are kept as
  // they are. Insertion order is kept, and each key is padded to 16 columns after the block's
  // indent plus four spaces.
  EXPECT_EQ(MetadataBlock(mixed.Dict, "  "),
            "  Metadata:\r\n"
            "    title           : Song\r\n"
            "    TXXX            : kept\r\n"
            "    encoder         : Lavf\r\n");

  EXPECT_EQ(MetadataKeyName("TPE1"), "artist");
  EXPECT_EQ(MetadataKeyName("TSOP"), "authorsort");
  // The key lookup is case-sensitive: lowercase "tpe1" passes through unchanged.
  EXPECT_EQ(MetadataKeyName("tpe1"), "tpe1");
}

TEST(AVProbeText, CodecDescriptionRule) {
  LoadConversionLibraries();
  AVCodecParameters* parameters = ff::avcodec_parameters_alloc();
  ASSERT_NE(parameters, nullptr);
  // One parameters object is reused, with codec_id and codec_tag overwritten on each row. Without
  // a codec id, a tag is shown as four characters plus its hex value, or as four-digit hex alone
  // (0x12 gives "0x0012").
  const struct {
    AVCodecID Id;
    uint32_t Tag;
    const char* Text;
  } cases[] = {
      {AV_CODEC_ID_PCM_S16LE, 0, "pcm_s16le(PCM signed 16-bit little-endian)"},
      {AV_CODEC_ID_MPEG2TS, 0, "mpeg2ts"},
      {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), "abcd / 0x64636261"},
      {AV_CODEC_ID_NONE, 0x12, "0x0012"},
  };
  for (const auto& row : cases) {
    parameters->codec_id = row.Id;
    parameters->codec_tag = row.Tag;
    EXPECT_EQ(CodecDescription(parameters), row.Text);
  }
  ff::avcodec_parameters_free(&parameters);
}

// The sample is 3 s of 48 kHz stereo 16-bit PCM, so the stream bit rate is 48000 × 2 × 16 =
// 1536000, reported as "1536 kb/s".
TEST(AVProbe, AudioFileRecordsAndReport) {
  LoadConversionLibraries();
  const std::string name = MediaFile("tone48k.wav");
  TAVProbe probe;
  ASSERT_TRUE(probe.Open(name)) << probe.LastErrMsg();
  EXPECT_EQ(probe.GetFileName(), name);
  EXPECT_EQ(probe.GetFormatName(), "wav");
  EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(std::filesystem::file_size(name)));
  EXPECT_EQ(probe.StreamCount(), 1);
  EXPECT_EQ(probe.ProgramCount(), 0);
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  EXPECT_EQ(probe.FirstAudioStream(), 0);
  EXPECT_EQ(probe.FirstVideoStream(), -1);
  EXPECT_EQ(probe.FirstSubtitleStream(), -1);

  const TFileStreamInfo file = probe.GetFileStreamInfo();
  EXPECT_EQ(file.Duration, 3000000);
  EXPECT_NEAR(file.BitRate, 48000 * 2 * 16, 1000);  // the container's total, header included

  // Index -1 asks for the first audio stream.
  const TAudioStreamInfo audio = probe.GetAudioStreamInfo(-1);
  EXPECT_EQ(audio.Codec, "pcm_s16le(PCM signed 16-bit little-endian)");
  EXPECT_EQ(audio.SampleRate, 48000);
  EXPECT_EQ(audio.Channels, 2);
  EXPECT_EQ(audio.SampleFormat, AV_SAMPLE_FMT_S16);
  EXPECT_EQ(audio.BitRate, 48000 * 2 * 16);
  // StreamDuration is counted in time-base units: 3 s at 1/48000 gives 144000.
  EXPECT_EQ(audio.StreamDuration, 3 * 48000);  // time base 1/48000
  EXPECT_EQ(audio.Duration, 3000000);

  const std::string report = probe.ReportText();
  EXPECT_EQ(report.rfind("File Name: " + name + "\r\nFormat Name: wav\r\n", 0), 0u) << report;
  EXPECT_EQ(LineStarting(report, "File Size:"), "File Size: " + FormatFileSize(probe.FileSize()));
  EXPECT_EQ(LineStarting(report, "Duration:"), "Duration: 00:00:03.000");
  EXPECT_EQ(LineStarting(report, "Bit Rate:"), "Bit Rate: 1536 kb/s");
  const std::string stream = LineStarting(report, "Stream #0");
  EXPECT_EQ(stream.rfind("Stream #0, 1/48000: Audio: pcm_s16le", 0), 0u) << stream;
  EXPECT_NE(stream.find("48000 Hz"), std::string::npos) << stream;
  // ", Duration: 00:00:03.000" is exactly 24 characters, so this checks that the stream line ends
  // with the stream's duration.
  EXPECT_EQ(stream.substr(stream.size() - 24), ", Duration: 00:00:03.000") << stream;

  // Wrong kinds and indexes leave the record cleared.
  const struct {
    int Index;
    const char* Error;
  } videoCases[] = {{-1, "no video stream."},
                    {0, "stream #0 is not video stream."},
                    {1, "stream index #1 is invalid."}};
  // With index -1, 0 and 1, each failure has its own message, and the returned record keeps its -1
  // and empty defaults.
  for (const auto& row : videoCases) {
    const TVideoStreamInfo video = probe.GetVideoStreamInfo(row.Index);
    EXPECT_EQ(probe.LastErrMsg(), row.Error);
    EXPECT_EQ(video.Width, -1);
    EXPECT_EQ(video.FrameRateNum, -1);
    EXPECT_EQ(video.DisplayAspectRatio, -1.0f);
    EXPECT_TRUE(video.Codec.empty());
  }

  // After Close, counts and sizes read -1, the report is empty and the record getters report "file
  // not loaded.".
  probe.Close();
  EXPECT_EQ(probe.StreamCount(), -1);
  EXPECT_EQ(probe.FileSize(), -1);
  EXPECT_EQ(probe.ReportText(), "");
  EXPECT_EQ(probe.LastErrMsg(), "file not loaded.");
  EXPECT_EQ(probe.GetFileStreamInfo().Duration, -1);
  EXPECT_EQ(probe.GetAudioStreamInfo(-1).SampleRate, -1);
}

TEST(AVProbe, VideoStreamLineAndRecord) {
  LoadConversionLibraries();
  TAVProbe probe;
  ASSERT_TRUE(probe.Open(MediaFile("ntsc_mpeg2.mpg"))) << probe.LastErrMsg();
  const TVideoStreamInfo video = probe.GetVideoStreamInfo(-1);
  EXPECT_EQ(video.Width, 720);
  EXPECT_EQ(video.Height, 480);
  EXPECT_EQ(video.FrameRateNum, 30000);
  EXPECT_EQ(video.FrameRateDen, 1001);
  EXPECT_EQ(video.PixelFormat, AV_PIX_FMT_YUV420P);
  EXPECT_NEAR(video.DisplayAspectRatio, 1.5, 1e-6);
  EXPECT_EQ(video.Codec.rfind("mpeg2video(", 0), 0u) << video.Codec;

  const std::string report = probe.ReportText();
  const std::string line =
      LineStarting(report, "Stream #" + std::to_string(probe.FirstVideoStream()));
  // The stream id appears in brackets before the time base. The 1/90000 time base is shown as "90k
  // tbn" by the rate rule above.
  EXPECT_NE(line.find("[0x1e0], 1/90000: Video: mpeg2video"), std::string::npos) << line;
  EXPECT_NE(line.find(", 29.97 fps, 29.97 tbr, 90k tbn, 29.97 tbc, StartTime: "), std::string::npos)
      << line;
  EXPECT_NE(LineStarting(report, "StartTime: "), "");
}

TEST(AVProbe, ProgramsListTheirStreamsFirst) {
  LoadConversionLibraries();
  TAVProbe probe;
  ASSERT_TRUE(probe.Open(MediaFile("ts_jump.ts"))) << probe.LastErrMsg();
  EXPECT_EQ(probe.ProgramCount(), 1);
  const std::string report = probe.ReportText();
  // The program header line comes before any stream line.
  const size_t program = report.find("\r\nProgram 1 FFmpeg@Service01\r\n");
  ASSERT_NE(program, std::string::npos) << report;
  const size_t firstStream = report.find("Stream #");
  EXPECT_GT(firstStream, program);
  // Every stream is listed once.
  EXPECT_EQ(report.find("Stream #0", firstStream + 1), std::string::npos);
  EXPECT_NE(report.find("Stream #1"), std::string::npos);
}

TEST(AVProbe, OpenFailures) {
  LoadConversionLibraries();
  TempDir dir;
  TAVProbe probe;
  const std::string missing = dir.File("missing.avi");
  EXPECT_FALSE(probe.Open(missing));
  // A failed open reports the file name followed by the library's error text.
  EXPECT_EQ(probe.LastErrMsg(), missing + ": No such file or directory");

  EXPECT_FALSE(probe.Open(MediaFile("tone48k.wav"), "nosuchformat"));
  EXPECT_EQ(probe.LastErrMsg(), "Unknown input format: nosuchformat");

  const std::string text = dir.File("notes.avi");
  {
    std::FILE* f = std::fopen(text.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("plain words, no media here\n", f);
    std::fclose(f);
  }
  EXPECT_FALSE(probe.Open(text));
  EXPECT_EQ(probe.LastErrMsg(), text + ": Invalid data found when processing input");
  // A failed open leaves no context behind, so counts read -1 as after Close.
  EXPECT_EQ(probe.Context(), nullptr);
  EXPECT_EQ(probe.StreamCount(), -1);

  // A forced format is kept while open and cleared by Close.
  ASSERT_TRUE(probe.Open(MediaFile("tone48k.wav"), "wav")) << probe.LastErrMsg();
  EXPECT_EQ(probe.ForcedFormat(), "wav");
  probe.Close();
  EXPECT_EQ(probe.ForcedFormat(), "");
}

TEST(AVProbe, NameOutsideTheCodePageGoesThroughOurIO) {
  LoadConversionLibraries();
  // GBK cannot represent the Japanese file name, so opening must not go through a
  // code-page-converted name.
  platform::SetSystemCodePage("GBK");
  TempDir dir;
  const std::string name = dir.File("ゔぃでお.wav");
  std::filesystem::copy_file(MediaFile("tone48k.wav"), name);
  {
    TAVProbe probe;
    ASSERT_TRUE(probe.Open(name)) << probe.LastErrMsg();
    EXPECT_EQ(probe.GetFileName(), name);
    EXPECT_EQ(probe.FileSize(), static_cast<int64_t>(std::filesystem::file_size(name)));
    EXPECT_EQ(LineStarting(probe.ReportText(), "File Name:"), "File Name: " + name);
  }
  // Undoes the code page switch so later tests do not inherit GBK.
  platform::SetSystemCodePage("");
}

TEST(AVProbe, AttachedContextStaysWithItsOwner) {
  LoadConversionLibraries();
  AVFormatContext* context = nullptr;
  ASSERT_EQ(
      OpenLibraryInput(&context, ToLibraryFileName(MediaFile("tone48k.wav")), nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_find_stream_info(context, nullptr), 0);
  {
    TAVProbe probe;
    // Attach lets the probe read an existing context; the later nb_streams check shows the probe's
    // destructor leaves the context open.
    probe.Attach(context);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    EXPECT_EQ(probe.GetAudioStreamInfo(0).SampleRate, 48000);
  }  // destroying the probe must leave the context open
  EXPECT_EQ(context->nb_streams, 1u);
  CloseLibraryInput(&context);
}

// Streams whose first times lie far apart (another program's WMV: pictures from 1000 hours on,
// sound from 0, the header stating 2.04 s) play from a common start: the file lasts what it
// holds, not from the sound's start to the pictures' end. Each stream keeps its own start.
TEST(AVProbe, StreamsStartingFarApartLastWhatTheyHold) {
  LoadConversionLibraries();
  TAVProbe probe;
  ASSERT_TRUE(probe.Open(FixtureFile("asf_far_apart_times.wmv"))) << probe.LastErrMsg();
  EXPECT_NEAR(probe.GetFileStreamInfo().Duration, 2043000, 1000);
  const std::string report = probe.ReportText();
  EXPECT_EQ(LineStarting(report, "Duration:"), "Duration: 00:00:02.043");
  // 3600000 s is the 1000 hours at which the pictures start; the stream keeps that start even
  // though the file's duration is about 2.043 s.
  EXPECT_NE(report.find("StartTime: 3600000.000000"), std::string::npos) << report;
  // A file whose streams start together keeps the library's length.
  ASSERT_TRUE(probe.Open(FixtureFile("ps_mpeg1_mp2.dat"))) << probe.LastErrMsg();
  EXPECT_EQ(LineStarting(probe.ReportText(), "Duration:"), "Duration: 00:00:04.179");
}

TEST(AVProbe, MissingLibraryRaises) {
  // The check only makes sense in a process where no test has loaded the codec library yet.
  if (TFFmpegLoader::Instance().IsLoaded(TLibraryKind::LibAVCodec))
    GTEST_SKIP() << "libraries already loaded in this process";
  TAVProbe probe;
  try {
    probe.Open("/nonexistent.avi");
    FAIL() << "no error raised";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "LibAVCodec not loaded.");
  }
  // Attach also raises before looking at its argument, so even a null context gets the library
  // error.
  EXPECT_THROW(probe.Attach(nullptr), std::runtime_error);
}
