// A job that runs out of memory fails that file with a message of ours; the process and the
// other jobs go on.
#include <gtest/gtest.h>

#include <new>

#include "output_path_fixture.h"

namespace {

using OutOfMemoryTest = OutputPathJobTest;

// The allocation fails in the middle of the transcode loop (here inside the progress report the
// loop makes after each packet, the one place a test can make it fail on demand).
TEST_F(OutOfMemoryTest, TheJobFailsWithAMessageAndTheNextOneRuns) {
  int reports = 0;
  Job.ReportInterval = -1;
  Job.ProgressCallback = [&](TCustomFFmpeg*, const TProgressInfo&) {
    if (++reports == 3) throw std::bad_alloc();
  };
  EXPECT_FALSE(Run({"-i", MediaFile("tone48k.wav"), Dir.File("out.wav")}));
  EXPECT_TRUE(Job.ErrorOccurred);
  EXPECT_FALSE(Job.Finished);
  EXPECT_EQ(Job.ErrorText, "内存不足");

  TCustomFFmpeg next(4);
  next.Reset();
  ASSERT_TRUE(next.OpenInputFile(MediaFile("tone48k.wav"))) << next.LastErrMsg;
  ASSERT_GE(next.OpenOutputFile(Dir.File("next.wav")), 0) << next.LastErrMsg;
  next.Start(false);
  EXPECT_TRUE(next.Finished && !next.ErrorOccurred) << next.ErrorText;
}

}  // namespace
