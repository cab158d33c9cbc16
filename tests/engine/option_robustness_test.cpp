// Every name of the vocabulary with values it does not expect: each is taken or refused with an
// exception, never a crash (the sanitizer build runs this too), and the job stays usable.
#include <gtest/gtest.h>

#include "job_fixture.h"
#include "test_support.h"

namespace {

const char* const Names[] = {
    "L", "h", "version", "formats", "codecs", "bsfs", "protocols", "filters", "loglevel", "f", "i",
    "y", "map", "map_meta_data", "t", "fs", "ss", "itsoffset", "itsscale", "timestamp", "metadata",
    "dframes", "benchmark", "timelimit", "dump", "hex", "re", "loop_input", "loop_output", "v",
    "target", "threads", "vsync", "async", "adrift_threshold", "vglobal", "copyts", "shortest",
    "dts_delta_threshold", "programid", "xerror", "copyinkf", "b", "vb", "vframes", "r", "s",
    "aspect", "pix_fmt", "croptop", "cropbottom", "cropleft", "cropright", "padtop", "padbottom",
    "padleft", "padright", "padcolor", "intra", "vn", "vdt", "qscale", "rc_override", "vcodec",
    "me_threshold", "sameq", "pass", "passlogfile", "deinterlace", "psnr", "vstats", "vstats_file",
    "vhook", "vfilters", "vf", "fitpad", "intra_matrix", "inter_matrix", "top", "dc", "vtag", "newvideo",
    "vlang", "qphist", "force_fps", "streamid", "ab", "aframes", "aq", "ar", "ac", "an", "acodec",
    "atag", "vol", "newaudio", "alang", "sample_fmt", "sn", "scodec", "newsubtitle", "slang",
    "stag", "vc", "tvstd", "isync", "muxdelay", "muxpreload", "absf", "vbsf", "sbsf", "apre", "vpre",
    "spre", "fpre", "g", "strict", "sws_flags", "no_such_option"};

const char* const OddValues[] = {"",        "0",      "-1",    "abc",  "99999999999999999999999",
                                 "1:2:3",   "=",      ":",     "%s%n%x", "0x7fffffff",
                                 "-2147483649", "1e308", "nan",  "pal-",  "a=b=c=d",
                                 "|||",     "  ",     "\t\n",  "/nonexistent/x.ffpreset"};

}  // namespace

TEST_F(JobTest, EveryOptionTakesOrRefusesOddValuesWithoutHarm) {
  TempDir dir;
  const std::string longValue(5000, '9');
  for (const char* name : Names) {
    for (const char* value : OddValues) {
      SCOPED_TRACE(std::string(name) + "=" + value);
      try {
        Job.SetOption(name, value);
      } catch (const std::exception&) {
        // a refusal is fine
      }
    }
    try {
      Job.SetOption(name, longValue);
    } catch (const std::exception&) {
    }
    // The next option still works on the same job.
    Job.Opt.VStatsFileName.clear();
    EXPECT_NO_THROW(Job.SetOption("vcodec", "mpeg4")) << name;
  }
  // And the job can still be described and run after a reset.
  TFFLogger::Get().SetLogLevel(llInfo);
  Job.Reset();
  ASSERT_TRUE(Job.OpenInputFile(MediaFile("tone48k.wav"))) << Job.LastErrMsg;
  Job.SetOption("t", "0.5");
  ASSERT_GE(Job.OpenOutputFile(dir.File("after.wav")), 0) << Job.LastErrMsg;
  Job.Start(false);
  EXPECT_TRUE(Job.Finished) << Job.ErrorText;
}
