/*
 * Checks that target presets (DVD, VCD, SVCD, DV) and option presets (built-in, files, legacy
 * lines) reach the job's state. Each test sets options on the fixture's Job, then reads the
 * results back from several places: Job.Opt, the option sets (CodecSet(0) holds video settings and
 * CodecSet(1) audio), FormatSet, the dictionary from PrivateOptionsFor, and the collected log
 * lines through Logged. Refusal returns the error text of a refused option, or an empty string
 * when the option is accepted. Reset runs between cases so that one preset's values cannot leak
 * into the next.
 */
#include <fstream>

#include "engine/presets.h"
#include "job_fixture.h"
#include "media/ff.h"
#include "media/loader.h"

namespace {

// Reads an integer option through av_opt_get_int. A failed read counts as a non-fatal failure that
// names the option, and 0 is returned.
int64_t IntOption(void* set, const char* name) {
  int64_t value = 0;
  EXPECT_GE(ff::av_opt_get_int(set, name, 0, &value), 0) << name;
  return value;
}

// Binary mode keeps "\r\n" and a lone "\r" in the test texts byte for byte, so the preset reader
// sees them. The temporary stream flushes and closes at the end of the statement.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// The input is NTSC but the target names PAL, so the named norm wins over the input's rate. The
// spaces around " pal-dvd " are trimmed.
TEST_F(JobTest, PalDvdOnAnNtscInput) {
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("ntsc_mpeg2.mpg"))) << Job.LastErrMsg;
  // Cross-multiplies, so 30000/1001 passes in any scaling; for example 60000/2002 passes too.
  ASSERT_EQ(Job.Opt.FrameRate.Num * 1001, Job.Opt.FrameRate.Den * 30000);
  Job.SetOption("target", " pal-dvd ");
  EXPECT_EQ(Job.Opt.FrameWidth, 720);
  EXPECT_EQ(Job.Opt.FrameHeight, 576);
  EXPECT_EQ(Job.Opt.FrameRate.Num, 25);
  EXPECT_EQ(Job.Opt.FrameRate.Den, 1);
  // PAL DVD uses a GOP of 15; the NTSC case in the next test expects 18.
  EXPECT_EQ(IntOption(Job.CodecSet(0), "g"), 15);
  EXPECT_EQ(IntOption(Job.CodecSet(0), "b"), 6000000);
  EXPECT_EQ(IntOption(Job.CodecSet(1), "b"), 448000);
  EXPECT_EQ(Job.Opt.VideoCodecName, "mpeg2video");
  EXPECT_EQ(Job.Opt.AudioCodecName, "ac3");
  EXPECT_EQ(Job.Opt.FileFormat, "dvd");
  EXPECT_EQ(Job.Opt.AudioSampleRate, 48000);
  EXPECT_EQ(Job.FormatSet()->packet_size, 2048u);
  EXPECT_FALSE(Logged("for target."));  // the norm was given
}

// Three cases, each on a freshly reset job. A rate of 30000/1001 gives NTSC. A rate of 15 fits
// neither norm: with "film" it falls back to NTSC, and with "other" it ends in PAL without logging
// a norm line.
TEST_F(JobTest, NormGuessFromTheRateAndFallback) {
  Job.SetOption("r", "30000/1001");
  Job.SetOption("ac", "1");
  Job.SetOption("aspect", "4:3");
  Job.SetOption("target", "dvd");
  EXPECT_TRUE(Logged("Assuming NTSC for target.", llVerbose));
  EXPECT_EQ(Job.Opt.FrameHeight, 480);
  EXPECT_EQ(IntOption(Job.CodecSet(0), "g"), 18);
  // The target's two channels replace the "ac" value of 1, while the aspect given before the
  // target is kept.
  EXPECT_EQ(Job.Opt.AudioChannels, 2);
  EXPECT_NEAR(Job.Opt.FrameAspectRatio, 4.0 / 3.0, 1e-6);  // set before: kept
  EXPECT_FALSE(Logged("for aspect ratio"));

  Job.Reset();
  // Logged searches every collected line. Without this clear, the NTSC line from the first case
  // would satisfy the check below.
  Lines.clear();
  Job.SetOption("r", "15");
  // Rate 15 is neither 25 nor 30000/1001 and no input is open. The norm is therefore assumed to be
  // NTSC, and "film" gives the rate 24000/1001.
  Job.SetTarget("dvd", "auto", "film");
  EXPECT_EQ(Job.Opt.FrameRate.Num, 24000);
  EXPECT_EQ(Job.Opt.FrameRate.Den, 1001);
  EXPECT_TRUE(Logged("Assuming NTSC for target."));

  Job.Reset();
  Lines.clear();
  Job.SetOption("r", "15");
  Job.SetOption("v", "0");
  // With "other", the same rate of 15 ends in PAL: 288 lines at 25 frames per second and a mux
  // preload of 0.44. The aspect 4:3 is assumed because none was set, and this is logged at info
  // level.
  Job.SetTarget("vcd", "auto", "other");
  EXPECT_EQ(Job.Opt.FrameHeight, 288);
  EXPECT_EQ(Job.Opt.FrameRate.Num, 25);
  EXPECT_FLOAT_EQ(Job.Opt.MuxPreload, 0.44f);
  EXPECT_NEAR(Job.Opt.FrameAspectRatio, 4.0 / 3.0, 1e-6);
  EXPECT_TRUE(Logged("Assuming 4:3 for aspect ratio", llInfo));
  EXPECT_FALSE(Logged("for target."));
}

// A PAL input decides the norm when the rate of 15 does not, and SVCD then sets 480x576.
TEST_F(JobTest, NormGuessFromAnOpenInputWhenTheRateSaysNothing) {
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("pal_mpeg2.mpg"))) << Job.LastErrMsg;
  Job.SetOption("r", "15");
  Job.SetOption("target", "svcd");
  EXPECT_TRUE(Logged("Assuming PAL for target."));
  EXPECT_EQ(Job.Opt.FrameWidth, 480);
  EXPECT_EQ(Job.Opt.FrameHeight, 576);
  // The scan-offset switch of the SVCD target is kept for the MPEG-2 encoder.
  AVDictionary* options = Job.PrivateOptionsFor("mpeg2video");
  // The caller owns the returned dictionary, hence the free that follows.
  ASSERT_NE(ff::av_dict_get(options, "scan_offset", nullptr, 0), nullptr);
  ff::av_dict_free(&options);
}

// Plain "vcd" with no rate and no input has no norm to pick, so it is refused. "ntsc-vcd" names
// the norm and yields 240 lines.
TEST_F(JobTest, TargetWithoutRateOrInputIsRefused) {
  EXPECT_EQ(Refusal("target", "vcd"), "frame_rate is invalid.");
  EXPECT_EQ(Refusal("target", "ntsc-vcd"), "");
  EXPECT_EQ(Job.Opt.FrameHeight, 240);
}

// Each DV target sets its own pixel format (4:2:0 for PAL, 4:1:1 for NTSC, 4:2:2 for DV50) and the
// "dv" container.
TEST_F(JobTest, DvPixelFormats) {
  const struct {
    const char* Target;
    AVPixelFormat Format;
  } cases[] = {{"pal-dv", AV_PIX_FMT_YUV420P},
               {"ntsc-dv", AV_PIX_FMT_YUV411P},
               {"pal-dv50", AV_PIX_FMT_YUV422P},
               {"film-dv50", AV_PIX_FMT_YUV422P}};
  for (const auto& c : cases) {
    Job.SetOption("target", c.Target);
    EXPECT_EQ(Job.Opt.FramePixFmt, c.Format) << c.Target;
    EXPECT_EQ(Job.Opt.FileFormat, "dv");
  }
}

// Every built-in preset applies to libx264 and the encoder opens with everything it set.
TEST_F(JobTest, EveryBuiltinPresetOpensLibx264) {
  // The exact count makes any added or removed built-in preset fail here first.
  ASSERT_EQ(BuiltinPresets().size(), 36u);
  for (const TOptionsPreset& preset : BuiltinPresets()) {
    Job.Reset();
    Job.SetOption("vcodec", "libx264");
    ASSERT_NO_THROW(Job.SetOption("vpre", preset.Name)) << preset.Name;
    AVCodecContext* encoder =
        ff::avcodec_alloc_context3(ff::avcodec_find_encoder_by_name("libx264"));
    encoder->width = 64;
    encoder->height = 64;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    // The 1 is AV_OPT_FLAG_ENCODING_PARAM, so only the set's video encoding options are copied
    // into the encoder.
    Job.ApplyToolOptions(encoder, Job.CodecSet(0), AV_OPT_FLAG_VIDEO_PARAM | 1);
    AVDictionary* options = Job.PrivateOptionsFor("libx264");
    // The guard lasts for the rest of the iteration, so both the open and the free run under
    // CodecLock.
    std::lock_guard guard(CodecLock());
    EXPECT_GE(ff::avcodec_open2(encoder, encoder->codec, &options), 0) << preset.Name;
    // An empty dictionary after opening means libx264 consumed every private option the preset
    // left. Any leftover entry would be an option it does not know.
    EXPECT_EQ(ff::av_dict_count(options), 0) << preset.Name;
    ff::av_dict_free(&options);
    ff::avcodec_free_context(&encoder);
  }
}

// The preset name is matched regardless of case: both spellings give the same generic and private
// values.
TEST_F(JobTest, DefaultPresetAfterLibx264InAnyCase) {
  for (const char* name : {"default", "DEFAULT"}) {
    Job.Reset();
    Job.SetOption("vcodec", "libx264");
    Job.SetOption("vpre", name);
    EXPECT_EQ(IntOption(Job.CodecSet(0), "bf"), 3) << name;
    EXPECT_EQ(IntOption(Job.CodecSet(0), "qmin"), 10);
    EXPECT_EQ(Job.CodecSet(0)->flags & AV_CODEC_FLAG_LOOP_FILTER, AV_CODEC_FLAG_LOOP_FILTER);
    AVDictionary* options = Job.PrivateOptionsFor("libx264");
    const std::pair<const char*, const char*> expected[] = {
        {"coder", "1"},          {"partitions", "i8x8,i4x4,p8x8,b8x8"},
        {"me_method", "hex"},    {"direct-pred", "1"},
        {"mixed-refs", "1"},     {"weightb", "1"},
        {"8x8dct", "1"},         {"fast-pskip", "1"},
        {"wpredp", "2"}};
    for (const auto& [key, value] : expected) {
      const AVDictionaryEntry* entry = ff::av_dict_get(options, key, nullptr, 0);
      ASSERT_NE(entry, nullptr) << key;
      EXPECT_STREQ(entry->value, value) << key;
    }
    ff::av_dict_free(&options);
  }
}

// Legacy flags2 words become libx264 private options in the order written. A '-' yields the off
// value ("none" for b-pyramid) and a '+' yields the on value.
TEST_F(JobTest, LegacyPresetWordsTranslate) {
  const auto off = TranslateLegacyPresetLine(
      "p", "flags2", "-bpyramid-mixed_refs+wpred-dct8x8+fastpskip-mbtree", Job.CodecSet(0));
  EXPECT_EQ(off, (std::vector<std::pair<std::string, std::string>>{{"b-pyramid", "none"},
                                                                  {"mixed-refs", "0"},
                                                                  {"weightb", "1"},
                                                                  {"8x8dct", "0"},
                                                                  {"fast-pskip", "1"},
                                                                  {"mbtree", "0"}}));
  // A generic word stays under flags2, while a word with no equivalent is dropped and logged.
  const auto kept = TranslateLegacyPresetLine("p", "flags2", "+fast+nosuchword", Job.CodecSet(0));
  EXPECT_EQ(kept, (std::vector<std::pair<std::string, std::string>>{{"flags2", "+fast"}}));
  EXPECT_TRUE(Logged("\"+nosuchword\" of flags2 has no equivalent"));
  // Removing every partition type collapses to the single value "none".
  EXPECT_EQ(TranslateLegacyPresetLine("p", "partitions", "-parti8x8-parti4x4-partp8x8-partb8x8",
                                      Job.CodecSet(0)),
            (std::vector<std::pair<std::string, std::string>>{{"partitions", "none"}}));
  // cqp is renamed to qp and its value is unchanged.
  EXPECT_EQ(TranslateLegacyPresetLine("p", "cqp", "0", Job.CodecSet(0)),
            (std::vector<std::pair<std::string, std::string>>{{"qp", "0"}}));
}

TEST_F(JobTest, PresetFilesAndTheirErrors) {
  TempDir dir;
  EXPECT_EQ(Refusal("fpre", "libx264-default"), "Preset \"libx264-default\" not found");
  EXPECT_EQ(Refusal("vpre", dir.File("missing.txt")),
            "Preset \"" + dir.File("missing.txt") + "\" not found");

  // Spaces around "=" stay in the key and the value. The key "bf " therefore matches no option,
  // and the whole line is refused.
  WriteFile(dir.File("blank.txt"), "bf = 3\n");
  EXPECT_EQ(Refusal("fpre", dir.File("blank.txt")),
            dir.File("blank.txt") +
                ": Invalid option or argument: \"bf = 3\", parsed as \"bf \" = \" 3\"");

  WriteFile(dir.File("syntax.txt"), "bf=2\nqmin\n");
  EXPECT_EQ(Refusal("fpre", dir.File("syntax.txt")),
            dir.File("syntax.txt") + ": Invalid syntax: \"qmin\"");
  EXPECT_EQ(IntOption(Job.CodecSet(0), "bf"), 2);  // the lines before stay applied
  WriteFile(dir.File("nokey.txt"), "=3\n");
  EXPECT_EQ(Refusal("fpre", dir.File("nokey.txt")),
            dir.File("nokey.txt") + ": Invalid syntax: \"=3\"");

  // Written as is: the legacy names of the built-in table are not translated for files.
  WriteFile(dir.File("legacy.txt"), "directpred=1\n");
  EXPECT_NE(Refusal("fpre", dir.File("legacy.txt")), "");

  // Blank lines, bare CR and CRLF endings, and surrounding spaces are all tolerated. The
  // mixed-case key "VCodec" still selects the video codec.
  WriteFile(dir.File("good.txt"), "\r\n  VCodec=libx264 \r\nbf=5\r\r\n\ncrf=22\r\n");
  EXPECT_EQ(Refusal("fpre", dir.File("good.txt")), "");
  EXPECT_EQ(Job.Opt.VideoCodecName, "libx264");
  EXPECT_EQ(IntOption(Job.CodecSet(0), "bf"), 5);
  AVDictionary* options = Job.PrivateOptionsFor("libx264");
  EXPECT_STREQ(ff::av_dict_get(options, "crf", nullptr, 0)->value, "22");
  ff::av_dict_free(&options);

  WriteFile(dir.File("empty.txt"), "");
  // An empty file, an empty option name and an empty preset name are each accepted without error.
  EXPECT_EQ(Refusal("apre", dir.File("empty.txt")), "");
  EXPECT_EQ(Refusal("", "x"), "");
  EXPECT_EQ(Refusal("vpre", ""), "");
}
