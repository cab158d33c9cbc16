/*
 * Checks the job's option vocabulary one option at a time, mostly by calling SetOption and then
 * reading what landed in Job.Opt, TotalDuration or the codec sets. The JobTest fixture supplies
 * the job, the captured log (Lines and Logged) and Refusal, whose result is compared with each
 * refused option's message. The options covered are the constructor's file limit, what Reset puts
 * back, the exact refusal messages, how each value parser reads its text, and which options only
 * log. The remaining checks cover the direct setters that skip absent values and hook modules
 * loaded through vhook.
 */
#include <climits>
#include <cmath>
#include <cstdlib>

#include "job_fixture.h"
#include "media/ff.h"
#include "media/frame_hook.h"
#include "media/loader.h"

// The FFmpegException handler comes before the std::runtime_error one, so an FFmpegException
// counts as the wrong kind of failure and is never accepted as the assertion.
TEST(JobLimits, MaxFilesOutsideOneTo512IsAnAssertionFailure) {
  for (int bad : {0, -1, 513}) {
    try {
      TCustomFFmpeg job(bad);
      // Reached only when the constructor accepted the out-of-range count.
      FAIL() << bad;
    } catch (const FFmpegException&) {
      FAIL() << "an ordinary error, not FFmpegException";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "Assertion failure");
    }
  }
  // The two ends of the range, 1 and 512, are accepted and reported back by MaxFiles.
  EXPECT_EQ(TCustomFFmpeg(1).MaxFiles(), 1);
  EXPECT_EQ(TCustomFFmpeg(512).MaxFiles(), 512);
}

// In a process of its own (earlier tests of this program load the libraries, which stay loaded).
TEST(JobLimits, ResetWithoutLibrariesChangesNothing) {
  // The threadsafe style re-executes the test binary to run this one test, so unloading the
  // libraries in the child cannot affect tests that run later in the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code. It exits with 0 only when Reset left both the option
  // and TotalDuration as they were set, and std::_Exit leaves without running static destructors.
  EXPECT_EXIT(
      {
        TFFmpegLoader::Instance().UnloadLibs(PlayerLibraries);
        bool unchanged = false;
        {
          TCustomFFmpeg job(2);
          job.Opt.AudioChannels = 6;
          job.TotalDuration = 5;
          job.Reset();
          unchanged = job.Opt.AudioChannels == 6 && job.TotalDuration == 5;
        }
        std::_Exit(unchanged ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(JobTest, ResetRestoresDefaults) {
  // The default is read before any option is set, so after Reset a freshly made set can be
  // compared with it instead of with a fixed number.
  const int64_t defaultRate = Job.CodecSet(0)->bit_rate;
  Job.SetOption("ac", "6");
  Job.SetOption("t", "10");
  Job.SetOption("vcodec", "copy");
  Job.SetOption("b", "900000");
  // Reset must undo each option set above and also the state that is not an option: TotalDuration
  // goes back to -1 and the recorded list empties.
  Job.Reset();
  EXPECT_EQ(Job.Opt.AudioChannels, 2);
  EXPECT_EQ(Job.Opt.AudioSampleRate, 44100);
  EXPECT_EQ(Job.Opt.RecordingTime, INT64_MAX);
  EXPECT_FALSE(Job.Opt.VideoStreamCopy);
  EXPECT_EQ(Job.Opt.IntraDcPrecision, 8);
  EXPECT_FLOAT_EQ(Job.Opt.AudioQScale, -99999.0f);
  EXPECT_FLOAT_EQ(Job.Opt.MuxPreload, 0.5f);
  EXPECT_EQ(Job.TotalDuration, -1);
  EXPECT_TRUE(Job.Recorded().empty());
  EXPECT_EQ(Job.CodecSet(0)->bit_rate, defaultRate);  // the sets were made anew
  EXPECT_EQ(Job.CodecSet(3)->codec_type, AVMEDIA_TYPE_SUBTITLE);
}

TEST_F(JobTest, RefusalsCarryTheirMessageAndLeaveTheJobUsable) {
  // Builds "1,2,...,63", one coefficient short of a full matrix. The expected message names coeff
  // 62, the index of the last value given.
  const std::string matrix63 = [] {
    std::string text = "1";
    for (int i = 1; i < 63; ++i) text += "," + std::to_string(i + 1);
    return text;
  }();
  // The size is set first so the crop cases have something to exceed: croptop 480 reaches the
  // height and cropleft 700 passes the width. Afterwards FrameHeight must still be 480.
  Job.SetOption("s", "640x480");
  const struct {
    const char* Name;
    std::string Value;
    std::string Message;
  } cases[] = {
      {"aspect", "16:0", "Incorrect aspect ratio specification."},
      {"aspect", "abc", "Incorrect aspect ratio specification."},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255"},
      {"qscale", "0", "qscale must be > 0.0 and <= 255"},
      {"qscale", "x", "'x' is not a valid floating point value"},
      {"vdt", "1.5", "'1.5' is not a valid integer value"},
      {"vtag", "XVI", "video tag parameter must be 4 chars"},
      {"atag", "abcde", "audio tag parameter must be 4 chars"},
      {"stag", "a", "subtitle tag parameter must be 4 chars"},
      {"metadata", "title", "Missing ="},
      {"itsscale", "20:1", "stream index over MAX_STREAMS(20)"},
      {"itsscale", "-1:1", "stream index over MAX_STREAMS(20)"},
      {"streamid", "5", "Invalid value \"5\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", ":5", "Invalid value \":5\" for option \"streamid\", required syntax is \"index:value\""},
      {"streamid", "20:1", "Invalid stream index 20 for option \"streamid\": it must lie in 0..19"},
      {"vbsf", "no_such_filter", "Unknown bitstream filter no_such_filter"},
      {"absf", " no_such_filter=x ", "Unknown bitstream filter no_such_filter=x"},
      {"threads", "2", "TODO: option - threads"},
      {"padtop", "10", "Please use vfilters=pad"},
      {"padcolor", "000000", "Please use vfilters=pad"},
      {"pass", "3", "pass number can be only 1 or 2"},
      {"pix_fmt", "nosuchfmt", "Unknown pixel format requested: nosuchfmt"},
      {"r", "abc", "Incorrect frame rate"},
      {"r", "-25", "Incorrect frame rate"},
      {"s", "abc", "Incorrect frame size"},
      {"s", "0x480", "Incorrect frame size"},
      {"t", "xx", "Invalid duration specification for t: xx"},
      {"ss", "1:2:3:4", "Invalid duration specification for ss: 1:2:3:4"},
      {"timestamp", "yesterday", "Invalid date specification for timestamp: yesterday"},
      {"intra_matrix", matrix63, "Syntax error in matrix \"" + matrix63 + "\" at coeff 62"},
      {"croptop", "480", "Vertical crop dimensions are outside the range of the original image.\n"
                         "Remember to crop first and scale second."},
      {"cropleft", "700", "Horizontal crop dimensions are outside the range of the original "
                          "image.\nRemember to crop first and scale second."},
      {"newvideo", "", "At least one output file must be specified"},
      {"newaudio", "", "At least one output file must be specified"},
      {"newsubtitle", "", "At least one output file must be specified"},
      {"target", "tape", "Unknown target type"},
      {"loglevel", "loud", "'loud' is not a valid integer value"},
      {"vhook", "/no/such/hook.so 1", "Failed to add video hook function: /no/such/hook.so 1"},
      {"vhook", "", "Failed to add video hook function: "},
  };
  // A refused option must not leave the job unable to take the next one, so each refusal is
  // followed by a vcodec that has to succeed.
  for (const auto& c : cases) {
    EXPECT_EQ(Refusal(c.Name, c.Value), c.Message) << c.Name << " " << c.Value;
    // The next option still works.
    Job.SetOption("vcodec", "mpeg4");
    EXPECT_EQ(Job.Opt.VideoCodecName, "mpeg4");
  }
  // The refused itsscale values must not have stored a scale: either nothing was stored or the
  // first entry still holds 0.
  EXPECT_EQ(Job.Opt.FrameHeight, 480);
  EXPECT_TRUE(Job.Opt.InputTsScale.empty() || Job.Opt.InputTsScale[0][0] == 0);
}

TEST_F(JobTest, ValueParsers) {
  // A negative ratio is accepted, so -4:3 is stored as -1.3333. Only the cases above, a zero
  // denominator and text, are refused.
  Job.SetOption("aspect", "-4:3");
  EXPECT_NEAR(Job.Opt.FrameAspectRatio, -1.3333, 1e-4);
  Job.SetOption("aspect", "1.7777");
  EXPECT_NEAR(Job.Opt.FrameAspectRatio, 1.7777, 1e-4);
  // 255 is the top of the accepted range; 255.5 was refused above.
  Job.SetOption("qscale", "255");
  EXPECT_FLOAT_EQ(Job.Opt.VideoQScale, 255);

  Job.SetOption("vtag", "XVID");
  // The four characters are packed with the first one in the low byte.
  EXPECT_EQ(Job.Opt.VideoCodecTag, 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24);
  // An empty tag keeps the previous value instead of raising the four-character error.
  Job.SetOption("vtag", "");
  EXPECT_EQ(Job.Opt.VideoCodecTag, 'X' | 'V' << 8 | 'I' << 16 | 'D' << 24);

  // Only the first '=' splits the text, giving the key "title" and the value "a=b".
  Job.SetOption("metadata", "title=a=b");
  ASSERT_EQ(Job.Opt.MetaData.size(), 1u);
  EXPECT_EQ(Job.Opt.MetaData[0], std::make_pair(std::string("title"), std::string("a=b")));

  // The number before the colon picks the column, so "1:0.5" puts 0.5 at [0][1].
  Job.SetOption("itsscale", "1:0.5");
  ASSERT_EQ(Job.Opt.InputTsScale.size(), 1u);
  EXPECT_EQ(Job.Opt.InputTsScale[0][1], 0.5);
  Job.SetOption("streamid", "0:33");
  EXPECT_EQ(Job.Opt.StreamIdMap[0], 33);

  // Numbers are read with base 0. "0x1.2:0.3" gives file 1, stream 2 and sync stream 3. "1.010"
  // reads stream 010 as octal 8, and with no sync part the sync file and stream repeat file 1,
  // stream 8.
  Job.SetOption("map", "0x1.2:0.3");
  Job.SetOption("map", "1.010");
  ASSERT_EQ(Job.Opt.StreamMaps.size(), 2u);
  EXPECT_EQ(Job.Opt.StreamMaps[0].FileIndex, 1);
  EXPECT_EQ(Job.Opt.StreamMaps[0].StreamIndex, 2);
  EXPECT_EQ(Job.Opt.StreamMaps[0].SyncStreamIndex, 3);
  EXPECT_EQ(Job.Opt.StreamMaps[1].StreamIndex, 8);  // base 0: a leading zero is octal
  EXPECT_EQ(Job.Opt.StreamMaps[1].SyncFileIndex, 1);
  EXPECT_EQ(Job.Opt.StreamMaps[1].SyncStreamIndex, 8);

  // Naming a codec after copy stores the name but does not clear the copy flag.
  Job.SetOption("vcodec", "copy");
  Job.SetOption("vcodec", "mpeg4");
  EXPECT_TRUE(Job.Opt.VideoStreamCopy);
  EXPECT_EQ(Job.Opt.VideoCodecName, "mpeg4");

  // shortest reads its value, so empty means on and "0" means off. copyts is set by "0" as well.
  Job.SetOption("shortest", "");
  EXPECT_TRUE(Job.Opt.OptShortest);
  Job.SetOption("shortest", "0");
  EXPECT_FALSE(Job.Opt.OptShortest);
  Job.SetOption("copyts", "0");
  EXPECT_TRUE(Job.Opt.CopyTs);

  // 1 min 2.5 s is 62.5 s, stored in microseconds as 62500000; -t also sets TotalDuration.
  Job.SetOption("t", "00:01:02.5");
  EXPECT_EQ(Job.Opt.RecordingTime, 62500000);
  EXPECT_EQ(Job.TotalDuration, 62500000);
  // The value is seconds after 1970-01-01 00:00 UTC, so one day later gives 86400.
  Job.SetOption("timestamp", "1970-01-02 00:00:00Z");
  EXPECT_EQ(Job.Opt.RecTimestamp, 86400);

  // pgmyuv is rewritten to image2 with the compatibility flag set and an info-level notice logged.
  Job.SetOption("f", "pgmyuv");
  EXPECT_EQ(Job.Opt.FileFormat, "image2");
  EXPECT_TRUE(Job.Opt.PgmYuvCompat);
  EXPECT_TRUE(Logged("pgmyuv format is deprecated, use image2", llInfo));

  Job.SetOption("r", "30000/1001");
  EXPECT_EQ(Job.Opt.FrameRate.Num, 30000);
  EXPECT_EQ(Job.Opt.FrameRate.Den, 1001);
  Job.SetOption("pix_fmt", "yuv422p");
  EXPECT_EQ(Job.Opt.FramePixFmt, AV_PIX_FMT_YUV422P);
  // An unknown sample format is not refused and leaves -1. A rate of 0 and a channel count of -1
  // are ignored, keeping 44100 and 2.
  Job.SetOption("sample_fmt", "nosuch");
  EXPECT_EQ(Job.Opt.AudioSampleFmt, -1);
  Job.SetOption("ar", "0");
  Job.SetOption("ac", "-1");
  EXPECT_EQ(Job.Opt.AudioSampleRate, 44100);
  EXPECT_EQ(Job.Opt.AudioChannels, 2);
}

// Width, a single 'x' or '*', and height are read and any trailing text is dropped. Names such as
// vga and hd720 stand for their sizes.
TEST_F(JobTest, FrameSizeReadsWidthSeparatorHeightAndIgnoresTheRest) {
  const struct {
    const char* Value;
    int Width, Height;
  } cases[] = {{"480*272  (PSP 3.03或更高固件版本适用)", 480, 272},
               {"740*567", 740, 567},
               {"352x288", 352, 288},
               {"vga", 640, 480},
               {"hd720", 1280, 720}};
  for (const auto& c : cases) {
    Job.SetOption("s", c.Value);
    EXPECT_EQ(Job.Opt.FrameWidth, c.Width) << c.Value;
    EXPECT_EQ(Job.Opt.FrameHeight, c.Height) << c.Value;
  }
}

// A zero band changes nothing and logs nothing. croptop 10 takes 480 down to 470 and logs the
// deprecation warning. SetCrop's second value then takes 20 more rows (470 to 450) and its third
// takes 30 columns (640 to 610).
TEST_F(JobTest, CropReducesTheFrameAndIgnoresZero) {
  Job.SetOption("s", "640x480");
  Job.SetOption("croptop", "0");
  EXPECT_EQ(Job.Opt.FrameHeight, 480);
  EXPECT_FALSE(Logged("CropXXX"));
  Job.SetOption("croptop", "10");
  EXPECT_EQ(Job.Opt.FrameHeight, 470);
  EXPECT_EQ(Job.Opt.FrameTopBand, 10);
  EXPECT_TRUE(Logged("CropXXX is deprecated in favor of the crop avfilter", llWarning));
  Job.SetCrop(0, 20, 30, 0);
  EXPECT_EQ(Job.Opt.FrameHeight, 450);
  EXPECT_EQ(Job.Opt.FrameWidth, 610);
}

// 66 values are given. Only the first 64 are kept, with no error for the extra two, and the intra
// matrix stays untouched.
TEST_F(JobTest, MatrixTakesSixtyFourCoefficientsAndIgnoresTheRest) {
  std::string text;
  for (int i = 0; i < 66; ++i) text += (i ? "," : "") + std::to_string(i + 1);
  Job.SetOption("inter_matrix", text);
  ASSERT_EQ(Job.Opt.InterMatrix.size(), 64u);
  EXPECT_EQ(Job.Opt.InterMatrix[0], 1);
  EXPECT_EQ(Job.Opt.InterMatrix[63], 64);
  EXPECT_TRUE(Job.Opt.IntraMatrix.empty());
}

// The low value is still stored as given (64); only a warning is added. Both b and ab check it.
TEST_F(JobTest, BitRateWarningForValuesInKilobits) {
  Job.SetOption("b", "64");
  EXPECT_EQ(Job.CodecSet(0)->bit_rate, 64);
  const std::string warning =
      "WARNING: The bitrate parameter is set too low. It takes bits/s as argument, not kbits/s";
  EXPECT_TRUE(Logged(warning, llWarning));
  // Lines is cleared so the checks that follow see only new log lines.
  Lines.clear();
  Job.SetOption("b", "64000");
  Job.SetOption("ab", "128000");
  EXPECT_FALSE(Logged(warning));
  Job.SetOption("ab", "96");
  EXPECT_TRUE(Logged(warning));
  Lines.clear();
  Job.SetOption("b", "junk");  // refused by the library: no warning
  EXPECT_FALSE(Logged(warning));
}

// "list" logs a header line beginning "name" and one line per pixel-format descriptor, hence count
// + 1, and leaves the format at -1. For sample formats the total is AV_SAMPLE_FMT_NB + 1.
TEST_F(JobTest, FormatListsAreLoggedAndChangeNothing) {
  Job.SetOption("pix_fmt", "list");
  int count = 0;
  for (const AVPixFmtDescriptor* d = ff::av_pix_fmt_desc_next(nullptr); d;
       d = ff::av_pix_fmt_desc_next(d))
    ++count;
  ASSERT_EQ(static_cast<int>(Lines.size()), count + 1);
  EXPECT_EQ(Lines[0].second.rfind("name", 0), 0u) << Lines[0].second;
  EXPECT_TRUE(Logged("yuv420p", llInfo));
  EXPECT_EQ(Job.Opt.FramePixFmt, -1);
  Lines.clear();
  Job.SetOption("sample_fmt", "list");
  EXPECT_EQ(static_cast<int>(Lines.size()), AV_SAMPLE_FMT_NB + 1);
  EXPECT_TRUE(Logged("s16", llInfo));
  EXPECT_EQ(Job.Opt.AudioSampleFmt, -1);
}

// Options the job does not act on log "Do nothing: option - <name>" at info level, and timelimit
// logs a warning. An unknown name logs nothing and records nothing.
TEST_F(JobTest, IgnoredOptionsLogAndUnknownNamesVanish) {
  for (const char* name : {"L", "h", "version", "formats", "codecs", "bsfs", "protocols",
                           "filters", "i", "y", "benchmark"})
    Job.SetOption(name, "x");
  EXPECT_TRUE(Logged("Do nothing: option - protocols", llInfo));
  EXPECT_TRUE(Logged("Do nothing: option - y", llInfo));
  Job.SetOption("timelimit", "10");
  EXPECT_TRUE(Logged("Warning: -timelimit not implemented", llWarning));
  Lines.clear();
  Job.SetOption("no_such_option", "1");
  EXPECT_TRUE(Lines.empty());
  EXPECT_TRUE(Job.Recorded().empty());
}

// A value that starts with '=' is not refused but stores nothing. "name=args" is split at the
// first '=', so dump_extra is the stored name. Video and audio filters go into separate lists.
TEST_F(JobTest, BitstreamFiltersAreCheckedAndListedPerMediaType) {
  Job.SetOption("absf", "=aac_adtstoasc");
  EXPECT_TRUE(Job.Opt.AudioBitstreamFilters.empty());
  Job.SetOption("vbsf", "h264_mp4toannexb");
  Job.SetOption("vbsf", "dump_extra=freq=keyframe");
  Job.SetOption("absf", "aac_adtstoasc");
  ASSERT_EQ(Job.Opt.VideoBitstreamFilters.size(), 2u);
  EXPECT_EQ(Job.Opt.VideoBitstreamFilters[1].Name, "dump_extra");
  EXPECT_EQ(Job.Opt.AudioBitstreamFilters.size(), 1u);
}

// A fresh one-file job: MaxStreams maps fill the table and the next one throws. With one file, one
// metadata map fits and a second is refused.
TEST_F(JobTest, StreamMapsBeyondTheTableAreRefused) {
  TTestJob job(1);
  job.Reset();
  for (int i = 0; i < MaxStreams; ++i) job.SetOption("map", "0." + std::to_string(i));
  EXPECT_THROW(job.SetOption("map", "0.0"), FFmpegException);
  job.SetOption("map_meta_data", "0:0");
  EXPECT_THROW(job.SetOption("map_meta_data", "0:0"), FFmpegException);
}

// Empty strings, zeros, negative values and AV_NOPTS_VALUE are skipped, leaving the defaults in
// place. An empty audio name stays empty while the video name takes libx264.
TEST_F(JobTest, DirectSettersIgnoreAbsentValues) {
  Job.SetFrameSize("");
  Job.SetFrameRate("");
  Job.SetCodecNames("", "libx264", "");
  Job.SetAudioFormat(0, 0);
  Job.SetVolume(-1);
  Job.SetMuxTiming(0, -1);
  Job.SetProgramId(-1);
  Job.SetStartTime(AV_NOPTS_VALUE);
  Job.SetRecordingTime(AV_NOPTS_VALUE);
  EXPECT_EQ(Job.Opt.FrameWidth, 0);
  EXPECT_EQ(Job.Opt.VideoCodecName, "libx264");
  EXPECT_TRUE(Job.Opt.AudioCodecName.empty());
  EXPECT_EQ(Job.Opt.AudioVolume, 256);
  EXPECT_FLOAT_EQ(Job.Opt.MuxMaxDelay, 0.7f);
  EXPECT_EQ(Job.Opt.StartTime, 0);
  EXPECT_EQ(Job.TotalDuration, -1);
  // Real values are taken. The recording time also sets TotalDuration, and AddMetaData keeps an
  // '=' inside the value.
  Job.SetRecordingTime(5000000);
  Job.SetStartTime(1000000);
  Job.AddMetaData("artist", "x=y");
  EXPECT_EQ(Job.TotalDuration, 5000000);
  EXPECT_EQ(Job.Opt.StartTime, 1000000);
  EXPECT_EQ(Job.Opt.MetaData.back().second, "x=y");
  // Unlike the setters above, which skip absent values, a zero aspect is refused with an
  // exception.
  EXPECT_THROW(Job.SetFrameAspect("0"), FFmpegException);
}

// Loading the same path twice keeps one module handle but adds a second entry. A space or a '|'
// separates the path from its arguments. The path plus 64 words goes over the limit of 64, and
// that refusal leaves the entries at 2.
TEST_F(JobTest, SameHookModuleTwiceLoadsOnceWithTwoEntries) {
  Job.SetOption("vhook", std::string(MARKER_HOOK_PATH) + " 7");
  void* handle = FrameHookModuleHandle(MARKER_HOOK_PATH);
  ASSERT_NE(handle, nullptr);
  Job.SetOption("vhook", std::string(MARKER_HOOK_PATH) + "|9");
  EXPECT_EQ(FrameHookModuleHandle(MARKER_HOOK_PATH), handle);
  ASSERT_NE(Job.Hooks(), nullptr);
  EXPECT_EQ(Job.Hooks()->Entries.size(), 2u);
  EXPECT_TRUE(Job.Opt.UsingVHook);
  std::string many = MARKER_HOOK_PATH;
  for (int i = 0; i < 64; ++i) many += " 1";
  EXPECT_EQ(Refusal("vhook", many),
            "Too many words in the video hook (at most 64): " + many);
  EXPECT_EQ(Job.Hooks()->Entries.size(), 2u);
}
