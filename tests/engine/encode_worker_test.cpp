// The thread that codes a video stream's pictures: order, waiting, failures and stopping; and a
// whole job coded through it gives the same file as on the loop's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/encode_worker.h"
#include "engine/ffmpeg_exception.h"
#include "engine/streams.h"
#include "job_fixture.h"
#include "media/ff.h"
#include "media/ff_ptr.h"
#include <fstream>
#include <iterator>

using namespace std::chrono_literals;

namespace {

class EncodeWorkerTest : public JobTest {
 protected:
  // A picture that can be referenced (as the loop's pictures are): its number in pts.
  ff::FramePtr Picture(int64_t number) {
    ff::FramePtr frame(ff::av_frame_alloc());
    frame->format = AV_PIX_FMT_GRAY8;
    frame->width = 16;
    frame->height = 16;
    EXPECT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
    frame->pts = number;
    return frame;
  }
  static std::string Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  TOutputStream Stream;
  TempDir Dir;
};

TEST_F(EncodeWorkerTest, CodesInOrderAndFinishWaitsForAll) {
  std::vector<int64_t> coded;
  std::vector<std::thread::id> threads;
  {
    TEncodeWorker worker([&](TOutputStream& ost, AVFrame* frame) {
      EXPECT_EQ(&ost, &Stream);
      std::this_thread::sleep_for(2ms);  // slower than the loop: the queue fills and Push waits
      coded.push_back(frame->pts);
      threads.push_back(std::this_thread::get_id());
    });
    for (int64_t i = 0; i < 20; ++i) worker.Push(Stream, Picture(i).get());
    worker.Finish();
    ASSERT_EQ(coded.size(), 20u);
  }
  for (int64_t i = 0; i < 20; ++i) EXPECT_EQ(coded[i], i);
  EXPECT_NE(threads.front(), std::this_thread::get_id());
}

TEST_F(EncodeWorkerTest, LinesLoggedWhileCodingCarryTheJobThreadsId) {
  std::vector<unsigned> ids;
  std::mutex lock;
  TFFLogger::Get().OnLog = [&](void*, unsigned threadId, TLogLevel, const std::string& msg) {
    std::lock_guard guard(lock);
    if (msg == "coding" || msg.find("from the library") != std::string::npos)
      ids.push_back(threadId);
  };
  {
    TEncodeWorker worker([&](TOutputStream&, AVFrame*) {
      TFFLogger::Get().Log(nullptr, llError, "coding");
      ff::av_log(nullptr, AV_LOG_ERROR, "from the library\n");
    });
    worker.Push(Stream, Picture(0).get());
    worker.Finish();
  }
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], TFFLogger::LogThreadId());
  EXPECT_EQ(ids[1], TFFLogger::LogThreadId());
}

TEST_F(EncodeWorkerTest, AFailureStopsCodingAndReachesTheLoop) {
  std::atomic<int> calls{0};
  TEncodeWorker worker([&](TOutputStream&, AVFrame* frame) {
    ++calls;
    if (frame->pts == 3) throw FFmpegException("Video encoding failed");
  });
  bool thrown = false;
  for (int64_t i = 0; i < 50 && !thrown; ++i) {
    try {
      worker.Push(Stream, Picture(i).get());
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), "Video encoding failed");
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);  // the queue holds two at most: the failure shows within a few pictures
  EXPECT_THROW(worker.Finish(), FFmpegException);
  EXPECT_EQ(calls.load(), 4);  // nothing coded after the failing picture
}

TEST_F(EncodeWorkerTest, StoppingDropsWhatWaitsAndWaitsForThePictureBeingCoded) {
  std::atomic<bool> inside{false}, done{false};
  std::atomic<int> calls{0};
  {
    TEncodeWorker worker([&](TOutputStream&, AVFrame*) {
      ++calls;
      inside = true;
      std::this_thread::sleep_for(50ms);
      done = true;
    });
    for (int64_t i = 0; i < 3; ++i) worker.Push(Stream, Picture(i).get());
    while (!inside) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(done);          // the picture being coded was finished before the thread ended
  EXPECT_LE(calls.load(), 2);  // the rest were dropped (their references freed)
}

// The same job through the coding thread and through the loop alone (vstats keep a stream on
// the loop): identical packets, so identical files.
TEST_F(EncodeWorkerTest, AJobGivesTheSameFileWithAndWithoutTheThread) {
  auto convert = [&](const std::string& out, bool vstats) {
    TCustomFFmpeg job(4);
    if (vstats) job.SetOption("vstats_file", Dir.File("vstats.log"));
    EXPECT_TRUE(job.OpenInputFile(MediaFile("h264_aac.mp4"))) << job.LastErrMsg;
    job.SetOption("vcodec", "mpeg4");
    job.SetOption("acodec", "mp2");
    EXPECT_GE(job.OpenOutputFile(out), 0) << job.LastErrMsg;
    job.Start(false);
    EXPECT_FALSE(job.ErrorOccurred) << job.ErrorText;
  };
  convert(Dir.File("threaded.avi"), false);
  convert(Dir.File("loop.avi"), true);
  const std::string a = Bytes(Dir.File("threaded.avi")), b = Bytes(Dir.File("loop.avi"));
  EXPECT_GT(a.size(), 10000u);
  EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size();
}

}  // namespace
