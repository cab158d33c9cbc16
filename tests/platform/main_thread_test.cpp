/*
 * Tests the main-thread call machinery and two groups of helpers. SetMainThread marks the calling
 * thread. CallInMainThread from another thread blocks until the main thread runs the call inside
 * WaitWhileDraining, and exceptions come back to the caller. On the main thread the call runs at
 * once, while QueueForMainThread waits for the next drain. Also covered are the file-name helpers
 * and GBK conversion.
 */
#include "platform/main_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"

using namespace std::chrono_literals;

TEST(MainThread, WorkerCallsRunOnTheMainThreadWhileItWaits) {
  // Each test marks its own thread as the main one before any call is routed.
  platform::SetMainThread();
  std::atomic<bool> ranOnMain{false};
  std::atomic<bool> finished{false};
  int wakes = 0;
  // The hook counts wakes: one queued call from the worker must give exactly one.
  platform::SetMainThreadWakeHook([&] { ++wakes; });
  std::thread worker([&] {
    platform::CallInMainThread([&] { ranOnMain = platform::IsMainThread(); });
    finished = true;
  });
  // Arguments are the condition, the 5 ms slice and the 10 s timeout; the result is true once the
  // condition holds.
  EXPECT_TRUE(platform::WaitWhileDraining([&] { return finished.load(); }, 5ms, 10s));
  worker.join();
  platform::SetMainThreadWakeHook(nullptr);
  EXPECT_TRUE(ranOnMain);
  EXPECT_EQ(wakes, 1);
}

TEST(MainThread, ExceptionsReachTheCallerAndDirectCallsOnMain) {
  platform::SetMainThread();
  int direct = 0;
  // On the main thread the call runs before CallInMainThread returns.
  platform::CallInMainThread([&] { ++direct; });
  EXPECT_EQ(direct, 1);
  std::atomic<bool> caught{false};
  std::thread worker([&] {
    try {
      platform::CallInMainThread([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
  });
  // Its result is not checked; caught is checked after the join.
  platform::WaitWhileDraining([&] { return caught.load(); }, 5ms, 10s);
  worker.join();
  EXPECT_TRUE(caught);
}

TEST(Files, NamePartsAndSplitOff) {
  EXPECT_EQ(platform::ExtractFilePathW("/a/b/c.avi"), "/a/b/");
  EXPECT_EQ(platform::ExtractFileNameW("/a/b/c.avi"), "c.avi");
  EXPECT_EQ(platform::ExtractFilePathW("c.avi"), "");
  // The dot belongs to the folder, not to the name, so there is no extension.
  EXPECT_EQ(platform::ExtractFileExtW("/a.b/c"), "");
  EXPECT_EQ(platform::ChangeFileExtW("/x/clip.rmvb", ".avi"), "/x/clip.avi");
  EXPECT_EQ(platform::IncludeTrailingBackslashW("/tmp"), "/tmp/");
  EXPECT_EQ(platform::IncludeTrailingBackslashW("/tmp/"), "/tmp/");
  std::string text = "a=b=c";
  // Returns the text before the first separator and leaves the rest; without a separator it
  // returns everything and empties the text.
  EXPECT_EQ(platform::SplitOff(text, "=", true), "a");
  EXPECT_EQ(text, "b=c");
  text = "abc";
  EXPECT_EQ(platform::SplitOff(text, "=", true), "abc");
  EXPECT_EQ(text, "");
  EXPECT_EQ(platform::WideFileSize("/nonexistent/x"), -1);
  // A directory counts as no file for both size and existence.
  EXPECT_EQ(platform::WideFileSize("/tmp"), -1);
  EXPECT_FALSE(platform::WideFileExists("/tmp"));
  EXPECT_FALSE(platform::ExeDirW().empty());
}

TEST(CodePage, GbkRepresentsChineseButNotJapaneseKana) {
  platform::SetSystemCodePage("GBK");
  std::string narrow;
  EXPECT_TRUE(platform::Utf8ToCodePage("视频.avi", narrow));
  // Two characters of two bytes each plus ".avi" make 8.
  EXPECT_EQ(narrow.size(), 8u);  // two double-byte characters and ".avi"
  EXPECT_EQ(platform::CodePageToUtf8(narrow), "视频.avi");
  // Either the conversion fails or the round trip differs, since kana and the emoji are outside
  // GBK.
  EXPECT_FALSE(platform::Utf8ToCodePage("ビデオ😀.avi", narrow) &&
               platform::CodePageToUtf8(narrow) == "ビデオ😀.avi");
  // Restores the empty code-page name so later tests do not run under GBK.
  platform::SetSystemCodePage("");
}

// The slices are far longer than the test may take: a wait that only looked at the end of a
// slice would run into its timeout and return false.
TEST(MainThread, WaitsWakeWhenACallIsQueuedOrAWakerSignals) {
  platform::SetMainThread();
  // 30 s serves as both slice and timeout.
  constexpr auto never = std::chrono::milliseconds(30s);
  std::atomic<bool> ran{false};
  std::thread caller([&] { platform::CallInMainThread([&] { ran = true; }); });
  EXPECT_TRUE(platform::WaitWhileDraining([&] { return ran.load(); }, never, never));
  caller.join();

  std::atomic<bool> flag{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(20ms);
    flag = true;
    // The flag is set before the wake so the woken wait finds it true.
    platform::WakeMainThreadWaits();
  });
  EXPECT_TRUE(platform::WaitWhileDraining([&] { return flag.load(); }, never, never));
  waker.join();
}

TEST(MainThread, QueuedCallsRunAtTheNextDrainEvenFromTheMainThread) {
  platform::SetMainThread();
  std::vector<int> order;
  platform::CallInMainThread([&] {
    // A call queued from inside a running call is not run within it, so after CallInMainThread
    // only 1 is recorded; ProcessPendingCalls then runs it and returns the count, 1.
    platform::QueueForMainThread([&] { order.push_back(2); });
    order.push_back(1);
  });
  EXPECT_EQ(order, std::vector<int>{1});
  EXPECT_EQ(platform::ProcessPendingCalls(), 1);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}
