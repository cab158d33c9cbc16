#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "media/preview_window.h"
#include "media/rgb_picture.h"
#include "platform/main_thread.h"

extern "C" {
#include <libavutil/avutil.h>
}

using namespace std::chrono_literals;

namespace {

// What the fake windows saw; touched on the main thread only.
struct WindowLog {
  int Created = 0;
  int Destroyed = 0;
  int Width = 0, Height = 0;
  std::vector<std::string> Titles;
  bool OffMainThread = false;
  std::function<void()> Close;  // the last window's close notification
};

class FakeWindow : public TPreviewWindow {
 public:
  explicit FakeWindow(WindowLog& log) : log_(log) {}
  ~FakeWindow() override {
    ++log_.Destroyed;
    log_.OffMainThread |= !platform::IsMainThread();
  }
  void Paint(const TBitmap&, const std::string& title) override {
    log_.Titles.push_back(title);
    log_.OffMainThread |= !platform::IsMainThread();
  }

 private:
  WindowLog& log_;
};

class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMainThread();
    small.SetSize(32, 24);
    large.SetSize(64, 48);
  }
  void TearDown() override { SetPreviewWindowFactory(nullptr); }

  void RegisterFakeFactory() {
    SetPreviewWindowFactory([this](int width, int height, std::function<void()> onClosed) {
      ++log.Created;
      log.Width = width;
      log.Height = height;
      log.Close = std::move(onClosed);
      log.OffMainThread |= !platform::IsMainThread();
      return std::make_unique<FakeWindow>(log);
    });
  }

  // Runs work on a worker thread while the main thread drains its queue.
  void OnWorker(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
    });
    platform::WaitWhileDraining([&] { return done.load(); }, 1ms, 10s);
    worker.join();
  }

  WindowLog log;
  TBitmap small, large;
};

}  // namespace

TEST(PreviewTitle, FormatsMicrosecondsAsClockTime) {
  struct Case {
    int64_t Pts;
    const char* Title;
  };
  const Case cases[] = {{AV_NOPTS_VALUE, "N/A"},
                        {0, "00:00:00.000"},
                        {999, "00:00:00.000"},
                        {3723004000LL, "01:02:03.004"},
                        {100LL * 3600000000LL, "100:00:00.000"},
                        {-1500000, "-00:00:01.500"}};
  for (const Case& c : cases) EXPECT_EQ(PreviewTitle(c.Pts), c.Title) << c.Pts;
}

TEST_F(Preview, WithoutFactoryTheWindowCountsAsClosed) {
  TPreviewer previewer;
  EXPECT_FALSE(previewer.ShowFrame(small, 1, 0));
  EXPECT_TRUE(previewer.Closed());
}

// Pictures shown from a worker are painted on the main thread into one window made with the
// first picture's size; closing one previewer's window leaves the other running.
TEST_F(Preview, PaintsOnTheMainThreadUntilItsWindowIsClosed) {
  RegisterFakeFactory();
  auto first = std::make_unique<TPreviewer>();
  TPreviewer second;
  std::function<void()> closeFirst;
  OnWorker([&] {
    EXPECT_TRUE(first->ShowFrame(small, 1, 40000));
    closeFirst = log.Close;
    EXPECT_TRUE(first->ShowFrame(large, 2, AV_NOPTS_VALUE));
    EXPECT_TRUE(second.ShowFrame(small, 1, 3723004000LL));
  });
  EXPECT_EQ(log.Created, 2);
  EXPECT_EQ(log.Width, 32);
  EXPECT_EQ(log.Height, 24);
  EXPECT_EQ(log.Titles, (std::vector<std::string>{"00:00:00.040", "N/A", "01:02:03.004"}));
  EXPECT_EQ(first->FrameNumber(), 2);

  closeFirst();  // the user closes the first window
  OnWorker([&] {
    EXPECT_FALSE(first->ShowFrame(small, 3, 0));
    EXPECT_TRUE(second.ShowFrame(small, 2, 0));
    first.reset();  // destroys its window on the main thread
  });
  EXPECT_EQ(log.Titles.size(), 4u);
  EXPECT_EQ(log.Destroyed, 1);
  EXPECT_FALSE(log.OffMainThread);
}
