/*
 * Tests TFFLogger, the single logger that maps library log levels to TLogLevel, filters messages
 * against its level, joins library fragments into whole lines per thread and hands each line to
 * OnLog. Recorder installs an OnLog that stores every line under a mutex. LibraryLog feeds
 * printf-style arguments into LibraryCallback, as the libraries would. Tests that call into ff::
 * load the conversion libraries first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "media/ff.h"
#include "media/log_router.h"
#include "platform/main_thread.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

// One delivered line: the sending thread's id, the mapped level and the text without its trailing
// newline.
struct Line {
  unsigned ThreadId;
  TLogLevel Level;
  std::string Text;
};

// A logger that records what reaches OnLog, at the info level whatever earlier tests left (the
// level is the process's).
struct Recorder {
  // Only one TFFLogger may exist at a time, since a second one throws std::logic_error, so each
  // test holds one Recorder.
  TFFLogger logger;
  std::mutex lock;
  std::vector<Line> lines;
  Recorder() {
    logger.SetLogLevel(llInfo);
    // The handler runs on whichever thread delivers the event, hence the lock.
    logger.OnLog = [this](void*, unsigned id, TLogLevel level, const std::string& msg) {
      std::lock_guard guard(lock);
      lines.push_back({id, level, msg});
    };
  }
};

// Packs the variadic arguments into a va_list, as the library callback receives them; va_end must
// follow va_start.
void LibraryLog(void* context, int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TFFLogger::LibraryCallback(context, level, format, args);
  va_end(args);
}

}  // namespace

// Library levels map by range: -8 and below is quiet, -7 to 7 panic, 8 fatal, 16 to 23 error, 24
// warning, 32 info, 40 to 47 verbose and 48 up debug. For example, 23 is still below 24, so it
// maps to error. The reverse map gives -8, 32 and 48.
TEST(LogRouter, LevelTablesBothWays) {
  const struct {
    int library;
    TLogLevel level;
  } cases[] = {{-20, llQuiet}, {-8, llQuiet}, {-7, llPanic}, {0, llPanic},   {7, llPanic},
               {8, llFatal},   {16, llError}, {23, llError}, {24, llWarning}, {32, llInfo},
               {40, llVerbose}, {47, llVerbose}, {48, llDebug}, {90, llDebug}};
  for (const auto& c : cases) EXPECT_EQ(LibraryToLogLevel(c.library), c.level) << c.library;
  EXPECT_EQ(LogLevelToLibrary(llQuiet), -8);
  EXPECT_EQ(LogLevelToLibrary(llInfo), 32);
  EXPECT_EQ(LogLevelToLibrary(llDebug), 48);
}

TEST(LogRouter, LevelTextNamesAndNumbers) {
  Recorder r;
  // Names match regardless of case. A number is read as a library level, so "20" maps to error and
  // "-20" to quiet, while an unknown word throws std::invalid_argument.
  r.logger.SetLogLevelText("WaRnInG");
  EXPECT_EQ(r.logger.GetLogLevel(), llWarning);
  r.logger.SetLogLevelText("20");
  EXPECT_EQ(r.logger.GetLogLevel(), llError);
  r.logger.SetLogLevelText("-20");
  EXPECT_EQ(r.logger.GetLogLevel(), llQuiet);
  EXPECT_THROW(r.logger.SetLogLevelText("loud"), std::invalid_argument);
  // r's logger is alive, so constructing another one throws.
  EXPECT_THROW(TFFLogger second, std::logic_error);
}

TEST(LogRouter, VerboseEngineMessagesPassUnlessQuiet) {
  Recorder r;
  r.logger.SetLogLevel(llInfo);
  // At the info level, a verbose engine message passes but a debug one is dropped; at quiet even
  // verbose is dropped.
  r.logger.Log(nullptr, llVerbose, "v");
  r.logger.Log(nullptr, llDebug, "d");
  r.logger.SetLogLevel(llQuiet);
  r.logger.Log(nullptr, llVerbose, "hidden");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].Text, "v");
}

TEST(LogRouter, LibraryThresholdFollowsTheLevel) {
  LoadConversionLibraries();
  Recorder r;
  r.logger.SetLogLevel(llInfo);
  // Library level 40 is verbose, which the library threshold drops at the info level.
  LibraryLog(nullptr, 40, "dropped\n");
  EXPECT_TRUE(r.lines.empty());
  r.logger.SetLogLevel(llDebug);
  // Setting the logger's level also sets the library's own threshold, here 48 for debug.
  EXPECT_EQ(ff::av_log_get_level(), 48);
  ff::av_log(nullptr, AV_LOG_VERBOSE, "through the library %d\n", 7);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].Level, llVerbose);
  // The level comes back mapped to verbose, and the newline is stripped.
  EXPECT_EQ(r.lines[0].Text, "through the library 7");
}

TEST(LogRouter, FragmentsAssembleIntoLinesPerThreadWithOnePrefix) {
  LoadConversionLibraries();
  Recorder r;
  AVFormatContext* context = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&context, nullptr, "wav", nullptr), 0);
  // Fragments without a newline wait per thread until one arrives. The context's "[wav @ ..."
  // prefix appears once at the start of the line, and text after a newline starts the next line.
  LibraryLog(context, 32, "first half, ");
  LibraryLog(context, 32, "second half\nnext ");
  LibraryLog(context, 32, "line\n");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].Text.rfind("[wav @ ", 0), 0u) << r.lines[0].Text;
  EXPECT_NE(r.lines[0].Text.find("]first half, second half"), std::string::npos);
  EXPECT_EQ(r.lines[1].Text, "next line");
  ff::avformat_free_context(context);

  // Two workers interleave fragments; the main thread runs the handler for both.
  r.lines.clear();
  // Makes this thread the main one, so events the workers queue are delivered here while
  // WaitWhileDraining runs.
  platform::SetMainThread();
  std::atomic<int> step{0};
  // step orders the four calls as t1 fragment, t2 fragment, t1 end, t2 end, so each thread's
  // partial line is pending while the other one logs.
  auto worker = [&](const char* a, const char* b, int mine) {
    while (step.load() != mine) std::this_thread::yield();
    LibraryLog(nullptr, 32, "%s", a);
    ++step;
    while (step.load() != mine + 2) std::this_thread::yield();
    LibraryLog(nullptr, 32, "%s\n", b);
    ++step;
  };
  std::thread t1(worker, "one-", "a", 0);
  std::thread t2(worker, "two-", "b", 1);
  // Drains the main thread's queue every 1 ms until step reaches 4, for at most 10 s.
  platform::WaitWhileDraining([&] { return step.load() == 4; }, 1ms, 10s);
  t1.join();
  t2.join();
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].Text, "one-a");
  EXPECT_EQ(r.lines[1].Text, "two-b");
  EXPECT_NE(r.lines[0].ThreadId, r.lines[1].ThreadId);
}

TEST(LogRouter, LongMessagesAreCutNotOverflowed) {
  Recorder r;
  const std::string huge(5000, 'x');
  LibraryLog(nullptr, 16, "%s\n", huge.c_str());
  LibraryLog(nullptr, 16, "\n");
  ASSERT_EQ(r.lines.size(), 1u);
  // The 5000-character text is cut to 2047 characters, and the bare newline that follows adds no
  // second line.
  EXPECT_EQ(r.lines[0].Text.size(), 2047u);
}

// The libraries call the log callback from C code: nothing may leave it. A line whose handling
// throws (no memory left, a failing handler) is dropped and the lines after it still arrive.
TEST(LogRouter, TheLibraryCallbackNeverThrows) {
  Recorder r;
  // With TriggerEventInMainThread off, OnLog runs on the library's thread inside the callback, so
  // its exceptions reach the callback directly.
  r.logger.TriggerEventInMainThread = false;  // the handler runs inside the callback
  int calls = 0;
  // Keeps the recorder's handler, so lines that do not throw are still stored.
  const TLogEvent record = r.logger.OnLog;
  r.logger.OnLog = [&](void* sender, unsigned id, TLogLevel level, const std::string& msg) {
    ++calls;
    if (msg == "no memory") throw std::bad_alloc();
    if (msg == "failing") throw std::runtime_error("handler failed");
    record(sender, id, level, msg);
  };
  std::thread library([] {
    EXPECT_NO_THROW(LibraryLog(nullptr, 16, "no memory\n"));
    EXPECT_NO_THROW(LibraryLog(nullptr, 16, "failing\n"));
    EXPECT_NO_THROW(LibraryLog(nullptr, 16, "after\n"));
  });
  library.join();
  // All three lines reached the handler, but only "after" was recorded.
  EXPECT_EQ(calls, 3);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0].Text, "after");
}
