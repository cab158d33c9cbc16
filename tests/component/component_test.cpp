#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "component/zivavuzov.h"
#include "media/ff.h"
#include "media/loader.h"
#include "media/preview_window.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace {

// What the handlers saw, written from the delivery threads and the main thread.
struct TEvents {
  std::mutex Lock;
  std::vector<TTerminateInfo> Reports;
  std::map<int, int> Progress;  // task index → progress calls
  bool TerminateOnMainThread = false;

  size_t ReportCount() {
    std::lock_guard guard(Lock);
    return Reports.size();
  }
  bool EndSeen() {
    std::lock_guard guard(Lock);
    return std::any_of(Reports.begin(), Reports.end(), [](auto& r) { return r.TaskIndex == -1; });
  }
  int ProgressOf(int task) {
    std::lock_guard guard(Lock);
    return Progress.count(task) ? Progress[task] : 0;
  }
};

class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetMainThread();
    LoadConversionLibraries();
    Component = std::make_unique<TZIvavuZOV>();
    Attach(*Component);
  }

  void Attach(TZIvavuZOV& c) {
    c.SetProgressInterval(100);
    c.OnTerminate = [this](TZIvavuZOV*, const TTerminateInfo& info) {
      std::lock_guard guard(Events.Lock);
      Events.Reports.push_back(info);
      if (platform::IsMainThread()) Events.TerminateOnMainThread = true;
    };
    c.OnProgress = [this](TZIvavuZOV*, PProgressInfo info) {
      std::lock_guard guard(Events.Lock);
      ++Events.Progress[info->TaskIndex];
    };
  }

  // A task converting the WAV tone to WAV: limited to limitUs; realTime reads the input at its
  // own pace, so the task lasts about as long as the part it converts.
  int AddToneTask(int64_t limitUs, bool realTime, bool withOutput = true) {
    TInputOptions in;
    if (realTime) in.ExtOptions = "re=1";
    const int index = Component->AddTask(MediaFile("tone48k.wav"), &in);
    EXPECT_GE(index, 0) << Component->LastErrMsg();
    if (index < 0 || !withOutput) return index;
    TOutputOptions out;
    out.RecordingTime = limitUs;
    EXPECT_TRUE(
        Component->SetOutputFile(index, Dir.File("out" + std::to_string(index) + ".wav"), &out))
        << Component->LastErrMsg();
    return index;
  }

  bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    return platform::WaitWhileDraining(done, 5ms, timeout);
  }

  // The reports once the end-of-run report has arrived, checked for the common rules: every
  // task exactly once, the end of run exactly once and last.
  std::vector<TTerminateInfo> FinalReports(int taskCount) {
    EXPECT_TRUE(WaitFor([&] { return Events.EndSeen(); })) << "no end-of-run report";
    std::lock_guard guard(Events.Lock);
    std::vector<TTerminateInfo> reports = Events.Reports;
    EXPECT_EQ(static_cast<int>(reports.size()), taskCount + 1);
    if (reports.empty()) return reports;
    EXPECT_EQ(reports.back().TaskIndex, -1);
    EXPECT_TRUE(reports.back().Finished);
    EXPECT_FALSE(reports.back().ErrorOccurred);
    std::multiset<int> indexes;
    for (const TTerminateInfo& r : reports) indexes.insert(r.TaskIndex);
    for (int i = -1; i < taskCount; ++i) EXPECT_EQ(indexes.count(i), 1u) << "task " << i;
    return reports;
  }

  static const TTerminateInfo& ReportOf(const std::vector<TTerminateInfo>& reports, int task) {
    for (const TTerminateInfo& r : reports)
      if (r.TaskIndex == task) return r;
    throw std::runtime_error("no report");
  }

  TempDir Dir;
  TEvents Events;
  std::unique_ptr<TZIvavuZOV> Component;
};

}  // namespace

TEST(ComponentProperties, Defaults) {
  TZIvavuZOV c;
  EXPECT_EQ(c.ProgressInterval(), 500);
  EXPECT_FALSE(c.Preview());
  EXPECT_FALSE(c.PreviewBitmap());
  EXPECT_EQ(c.ThreadPriority.load(), tpNormal);
  EXPECT_TRUE(c.TriggerEventInMainThread.load());
  EXPECT_STREQ(TZIvavuZOV::Version(), "3.3");
  EXPECT_EQ(c.TaskCount(), 0);
  for (const auto& [set, read] : {std::pair{50, 100}, {100, 100}, {101, 101}, {-5, 100}}) {
    c.SetProgressInterval(set);
    EXPECT_EQ(c.ProgressInterval(), read) << set;
  }
}

TEST_F(ComponentTest, AddingTasksAndOutputs) {
  EXPECT_TRUE(Component->LoadAVLib(""));
  EXPECT_TRUE(Component->AVLibLoaded());
  EXPECT_EQ(Component->AddTask(Dir.File("missing.avi")), -1);
  EXPECT_EQ(Component->TaskCount(), 0);
  EXPECT_FALSE(Component->LastErrMsg().empty());

  const int index = Component->AddTask(MediaFile("tone48k.wav"));
  ASSERT_EQ(index, 0);
  EXPECT_EQ(Component->TaskCount(), 1);
  ASSERT_NE(Component->InputFormatContext(0, 0), nullptr);
  EXPECT_EQ(Component->InputFormatContext(0, 0)->duration, 3000000);
  EXPECT_THROW(Component->InputFormatContext(0, 1), std::out_of_range);
  EXPECT_THROW(Component->InputFormatContext(1, 0), std::out_of_range);
  EXPECT_EQ(Component->Tasks().Items(0).Probe(0).Context(), Component->InputFormatContext(0, 0));

  for (int i = 0; i < TZIvavuZOV::MaxFiles; ++i)
    ASSERT_TRUE(Component->SetOutputFile(0, Dir.File("o" + std::to_string(i) + ".wav"))) << i;
  EXPECT_FALSE(Component->SetOutputFile(0, Dir.File("o20.wav")));
  EXPECT_EQ(Component->LastErrMsg(), "max output files 20 reached");
  EXPECT_THROW(Component->SetOutputFile(1, Dir.File("x.wav")), std::out_of_range);

  EXPECT_FALSE(Component->SetOutputFile(0, Dir.File("x.unknownext")));
  EXPECT_FALSE(Component->LastErrMsg().empty());

  ASSERT_EQ(Component->AddTask(MediaFile("mpeg4_mp3.avi")), 1);
  Component->RemoveTask(0);
  EXPECT_EQ(Component->TaskCount(), 1);
  EXPECT_THROW(Component->RemoveTask(1), std::out_of_range);
  EXPECT_EQ(Component->InputFormatContext(0, 0)->nb_streams, 2u);

  // Nothing is running: stopping reports nothing.
  Component->Stop(true);
  EXPECT_EQ(Events.ReportCount(), 0u);
}

TEST_F(ComponentTest, ThreeWorkersForFiveTasks) {
  for (int i = 0; i < 5; ++i) AddToneTask(400000, true);
  Component->StartTask(3);
  const TFFmpegList& tasks = Component->Tasks();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(tasks.Items(i).Running() || tasks.Items(i).Terminated());
  for (int i = 3; i < 5; ++i) EXPECT_FALSE(tasks.Items(i).Running() || tasks.Items(i).Terminated());

  int mostRunning = 0;
  bool lateStartedEarly = false;
  WaitFor([&] {
    int running = 0, ended = 0;
    for (int i = 0; i < 5; ++i) {
      running += tasks.Items(i).Running();
      ended += i < 3 && tasks.Items(i).Terminated();
    }
    mostRunning = std::max(mostRunning, running);
    for (int i = 3; i < 5; ++i)
      lateStartedEarly |= (tasks.Items(i).Running() || tasks.Items(i).Terminated()) && ended == 0;
    return Events.EndSeen();
  });
  EXPECT_LE(mostRunning, 3);
  EXPECT_FALSE(lateStartedEarly);
  const auto reports = FinalReports(5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(ReportOf(reports, i).Finished) << i;
    EXPECT_FALSE(ReportOf(reports, i).ErrorOccurred) << ReportOf(reports, i).ErrorText;
    EXPECT_GT(Events.ProgressOf(i), 0) << i;
  }
  EXPECT_FALSE(Events.TerminateOnMainThread);
  EXPECT_TRUE(Component->AllDone());
}

// Inline (0) and with one worker: a task without output reports its error, the run goes on.
TEST_F(ComponentTest, TasksThatCannotStartStillReport) {
  for (const int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    Component->ClearTasks();
    {
      std::lock_guard guard(Events.Lock);
      Events.Reports.clear();
      Events.TerminateOnMainThread = false;
    }
    AddToneTask(300000, false, false);
    AddToneTask(300000, false);
    AddToneTask(300000, false, false);
    Component->StartTask(threads);
    if (threads == 0) {
      EXPECT_TRUE(Events.EndSeen());  // returned after the end of the run
    }
    FinalReports(3);
    std::lock_guard guard(Events.Lock);
    const std::vector<TTerminateInfo>& reports = Events.Reports;
    ASSERT_EQ(reports.size(), 4u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reports[i].TaskIndex, i);
      EXPECT_EQ(reports[i].Finished, i == 1);
      EXPECT_EQ(reports[i].ErrorOccurred, i != 1);
      EXPECT_EQ(reports[i].ErrorText, i == 1 ? "" : "At least one output file must be specified");
    }
    EXPECT_EQ(reports[3].TaskIndex, -1);
    EXPECT_EQ(Events.TerminateOnMainThread, threads == 0);
  }
}

TEST_F(ComponentTest, MoreThreadsThanTasks) {
  AddToneTask(400000, true);
  AddToneTask(400000, true);
  Component->StartTask(10);
  EXPECT_TRUE(Component->Tasks().Items(0).Running());
  EXPECT_TRUE(Component->Tasks().Items(1).Running());
  FinalReports(2);
}

TEST_F(ComponentTest, EmptyListStillEndsTheRun) {
  for (const int threads : {2, 0}) {
    Component->StartTask(threads);
    FinalReports(0);
    Component->ClearTasks();
    std::lock_guard guard(Events.Lock);
    Events.Reports.clear();
  }
}

TEST_F(ComponentTest, RefusalsWhileWorking) {
  AddToneTask(400000, true);
  Component->StartTask(1);
  EXPECT_THROW(
      {
        try {
          Component->ClearTasks();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Cannot ClearTasks while working.");
          throw;
        }
      },
      std::runtime_error);
  const struct {
    std::function<void()> Call;
    const char* Message;
  } refused[] = {
      {[&] { Component->AddTask(MediaFile("tone48k.wav")); }, "Cannot AddTask while working."},
      {[&] { Component->SetOutputFile(0, Dir.File("x.wav")); },
       "Cannot SetOutputFile while working."},
      {[&] { Component->RemoveTask(0); }, "Cannot RemoveTask while working."},
      {[&] { Component->StartTask(1); }, "Cannot StartTask while working."},
  };
  auto checkRefusals = [&] {
    for (const auto& r : refused) {
      try {
        r.Call();
        ADD_FAILURE() << "accepted: " << r.Message;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), r.Message);
      }
    }
    EXPECT_EQ(Component->TaskCount(), 1);
  };
  checkRefusals();
  FinalReports(1);
  checkRefusals();  // a finished list can only be cleared
  Component->ClearTasks();
  EXPECT_EQ(Component->TaskCount(), 0);
  EXPECT_FALSE(Component->Working());
  EXPECT_EQ(Component->AddTask(MediaFile("tone48k.wav")), 0);
}

TEST_F(ComponentTest, StopDuringAThreeWorkerRun) {
  for (int i = 0; i < 5; ++i) AddToneTask(3000000, true);
  Component->StartTask(3);
  ASSERT_TRUE(WaitFor([&] {
    return Events.ProgressOf(0) > 0 && Events.ProgressOf(1) > 0 && Events.ProgressOf(2) > 0;
  }));
  Component->Stop(true);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Component->Tasks().Items(i).Terminated()) << i;
  const auto reports = FinalReports(5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(ReportOf(reports, i).Finished) << i;
    EXPECT_FALSE(ReportOf(reports, i).ErrorOccurred) << ReportOf(reports, i).ErrorText;
  }
  EXPECT_EQ(Events.ProgressOf(3), 0);
  EXPECT_EQ(Events.ProgressOf(4), 0);
  // The stopped outputs are complete files up to where they stopped, under a name that says they
  // are unfinished; none takes the output's own name.
  AVFormatContext* ctx = nullptr;
  ASSERT_GE(ff::avformat_open_input(&ctx, Dir.File("out0(未完成).wav").c_str(), nullptr, nullptr),
            0);
  ff::avformat_close_input(&ctx);
  EXPECT_FALSE(platform::WideFileExists(Dir.File("out0.wav")));
}

TEST_F(ComponentTest, RepeatedStopsReportEveryTaskOnce) {
  for (int i = 0; i < 4; ++i) AddToneTask(3000000, true);
  Component->StartTask(1);
  ASSERT_TRUE(WaitFor([&] { return Events.ProgressOf(0) > 0; }));
  Component->Stop(false);
  Component->Stop(false);
  Component->Stop(true);
  const auto reports = FinalReports(4);
  for (const TTerminateInfo& r : reports) {
    if (r.TaskIndex >= 0) {
      EXPECT_FALSE(r.Finished) << r.TaskIndex;
    }
  }
}

TEST_F(ComponentTest, PausedTasksHoldNothingAndStop) {
  AddToneTask(3000000, true);
  AddToneTask(3000000, true);
  Component->StartTask(2);
  ASSERT_TRUE(WaitFor([&] { return Events.ProgressOf(0) > 0 && Events.ProgressOf(1) > 0; }));
  Component->Pause();
  WaitFor([] { return false; }, 250ms);  // a report already under way may still arrive
  const int before = Events.ProgressOf(0) + Events.ProgressOf(1);
  // The main thread can still open codecs and probe files meanwhile.
  TAVProbe probe;
  EXPECT_TRUE(probe.Open(MediaFile("mpeg4_mp3.avi"))) << probe.LastErrMsg();
  WaitFor([] { return false; }, 400ms);
  EXPECT_EQ(Events.ProgressOf(0) + Events.ProgressOf(1), before);
  EXPECT_EQ(Events.ReportCount(), 0u);

  Component->Stop(true);
  const auto reports = FinalReports(2);
  EXPECT_FALSE(ReportOf(reports, 0).Finished);
  EXPECT_FALSE(ReportOf(reports, 1).Finished);
}

TEST_F(ComponentTest, ClearingFromTheEndReportOfAnInlineRun) {
  AddToneTask(200000, false);
  AddToneTask(200000, false);
  Component->OnTerminate = [&](TZIvavuZOV* sender, const TTerminateInfo& info) {
    std::lock_guard guard(Events.Lock);
    Events.Reports.push_back(info);
    if (info.TaskIndex == -1) sender->ClearTasks();
  };
  Component->StartTask(0);
  EXPECT_EQ(Events.ReportCount(), 3u);
  EXPECT_EQ(Component->TaskCount(), 0);
  EXPECT_FALSE(Component->Working());
  EXPECT_EQ(Component->AddTask(MediaFile("tone48k.wav")), 0);
}

TEST_F(ComponentTest, HookAndPreviewEvents) {
  TOutputOptions out;
  out.CustomHook = true;
  out.RecordingTime = 1000000;
  ASSERT_EQ(Component->AddTask(MediaFile("mpeg4_mp3.avi")), 0);
  ASSERT_TRUE(Component->SetOutputFile(0, Dir.File("hooked.avi"), &out)) << Component->LastErrMsg();
  Component->SetPreviewBitmap(true);

  // The hook runs on the task's thread while the previews reach the main thread: each keeps its
  // own findings.
  int hookCalls = 0, previews = 0;
  bool hookOnMain = false, previewOffMain = false, hookSizesRight = true, previewSizesRight = true;
  Component->OnCustomHook = [&](TZIvavuZOV*, PHookInfo info) {
    ++hookCalls;
    hookOnMain |= platform::IsMainThread();
    hookSizesRight &= info->TaskIndex == 0 && info->Bitmap && info->Bitmap->Width() == 320 &&
                      info->Bitmap->Height() == 240 && info->Update && !info->StopHook;
    info->StopHook = hookCalls == 3;
  };
  Component->OnPreviewBitmap = [&](TZIvavuZOV*, const TPreviewInfo& info) {
    ++previews;
    previewOffMain |= !platform::IsMainThread();
    previewSizesRight &= info.TaskIndex == 0 && info.Bitmap && info.Bitmap->Width() == 320;
  };
  Component->StartTask(1);
  const auto reports = FinalReports(1);
  EXPECT_TRUE(ReportOf(reports, 0).Finished) << ReportOf(reports, 0).ErrorText;
  EXPECT_EQ(hookCalls, 3);
  EXPECT_FALSE(hookOnMain);
  EXPECT_GT(previews, 0);
  EXPECT_FALSE(previewOffMain);
  EXPECT_TRUE(hookSizesRight);
  EXPECT_TRUE(previewSizesRight);
}

// Disabled until the video path also looks at the switch once previews are off: today the window
// only goes with the end of the task.
TEST_F(ComponentTest, TurningPreviewOffClosesTheWindows) {
  struct TCountedWindow : TPreviewWindow {
    explicit TCountedWindow(std::atomic<int>& alive) : Alive(alive) { ++Alive; }
    ~TCountedWindow() override { --Alive; }
    void Paint(const TBitmap&, const std::string&) override {}
    std::atomic<int>& Alive;
  };
  std::atomic<int> alive{0};
  SetPreviewWindowFactory(
      [&](int, int, std::function<void()>) { return std::make_unique<TCountedWindow>(alive); });
  Component->SetPreview(true);
  TInputOptions in;
  in.ExtOptions = "re=1";
  ASSERT_EQ(Component->AddTask(MediaFile("mpeg4_mp3.avi"), &in), 0);
  ASSERT_TRUE(Component->SetOutputFile(0, Dir.File("previewed.avi")));
  Component->StartTask(1);
  ASSERT_TRUE(WaitFor([&] { return alive == 1; }, 5s));
  // The task reads its 3 s input in real time: the window must go well before the task ends.
  Component->SetPreview(false);
  EXPECT_TRUE(WaitFor([&] { return alive == 0; }, 1s));
  EXPECT_TRUE(Component->Tasks().Items(0).Running());
  Component->Stop(true);
  FinalReports(1);
  SetPreviewWindowFactory(nullptr);
}

TEST_F(ComponentTest, DestroyingARunningComponentStopsAndDeliversFirst) {
  for (int i = 0; i < 4; ++i) AddToneTask(3000000, true);
  Component->StartTask(3);
  ASSERT_TRUE(WaitFor([&] { return Events.ProgressOf(0) > 0; }));
  Component.reset();
  EXPECT_EQ(Events.ReportCount(), 5u);
  EXPECT_TRUE(Events.EndSeen());
}

// Random pause, resume and stop calls with slow handlers: every task reports exactly once,
// the run ends once, nothing dead-locks.
TEST_F(ComponentTest, RandomControlStress) {
  std::mt19937 random(20);  // first stop near op 120, after some tasks ended
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::mt19937 handlerRandom(7);  // used on the main thread only
  Component->OnProgress = [&](TZIvavuZOV*, PProgressInfo info) {
    {
      std::lock_guard guard(Events.Lock);
      ++Events.Progress[info->TaskIndex];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(handlerRandom() % 4));
  };
  Component->OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
    int delay;
    {
      std::lock_guard guard(Events.Lock);
      Events.Reports.push_back(info);
      delay = static_cast<int>(Events.Reports.size() * 7 % 5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  };
  for (int i = 0; i < 10; ++i) AddToneTask(400000, true);
  Component->StartTask(3);
  for (int op = 0; op < 200; ++op) {
    const int action = pick(100);
    if (action < 1)
      Component->Stop(pick(2) == 0);
    else if (action < 40)
      Component->Pause();
    else if (action < 80)
      Component->Resume();
    WaitFor([] { return false; }, std::chrono::milliseconds(pick(8)));
  }
  Component->Resume();
  const auto reports = FinalReports(10);
  int finished = 0;
  for (const TTerminateInfo& r : reports) finished += r.TaskIndex >= 0 && r.Finished;
  RecordProperty("FinishedTasks", finished);
}

// A finished run closed its inputs: the probes attached to them were closed first (the end report
// still sees the engine); once the report was delivered the engine is freed and the task reads as
// an ended one without inputs.
TEST_F(ComponentTest, ProbesOfAFinishedTaskNoLongerPointAtItsInputsAndItsEngineGoes) {
  const TTerminateEvent report = Component->OnTerminate;
  for (const int threads : {0, 1}) {
    SCOPED_TRACE(threads);
    Component->ClearTasks();
    const int index = AddToneTask(200000, false);
    const TFFmpeg* engine = &Component->Tasks().Items(index);
    TAVProbe& probe = Component->Tasks().Items(index).Probe(0);
    ASSERT_NE(probe.Context(), nullptr);
    EXPECT_EQ(probe.GetFileStreamInfo().Duration, 3000000);
    bool closed = false;
    Component->OnTerminate = [&](TZIvavuZOV* sender, const TTerminateInfo& info) {
      if (info.TaskIndex == index)
        closed = probe.Context() == nullptr && probe.GetFileStreamInfo().Duration == -1 &&
                 probe.LastErrMsg() == "file not loaded." && probe.ReportText().empty();
      report(sender, info);
    };
    Component->StartTask(threads);
    const auto reports = FinalReports(1);
    {
      std::lock_guard guard(Events.Lock);
      Events.Reports.clear();
    }
    EXPECT_TRUE(ReportOf(reports, 0).Finished);
    EXPECT_TRUE(closed);
    ASSERT_TRUE(WaitFor([&] { return &Component->Tasks().Items(index) != engine; }, 5s));
    EXPECT_TRUE(Component->Tasks().Items(index).Terminated());
    EXPECT_FALSE(Component->Tasks().Items(index).Running());
    EXPECT_TRUE(Component->Tasks().Items(index).InputFiles.empty());
  }
}

// Stop(true) from a handler whose task waits for it: the stop is requested, the handler returns,
// the wait completes afterwards on the main thread; every task reports.
TEST_F(ComponentTest, StopAndWaitFromInsideHandlersNeverHangs) {
  enum class From { MainThreadProgress, WorkerProgress, Hook };
  for (const From from : {From::MainThreadProgress, From::WorkerProgress, From::Hook}) {
    SCOPED_TRACE(static_cast<int>(from));
    Component = std::make_unique<TZIvavuZOV>();
    Attach(*Component);
    Events.Reports.clear();
    Component->TriggerEventInMainThread = from != From::WorkerProgress;
    std::atomic<int> stops{0};
    const auto stopOnce = [&](TZIvavuZOV* sender) {
      if (stops++ == 0) sender->Stop(true);
    };
    TInputOptions in;
    in.ExtOptions = "re=1";
    TOutputOptions out;
    out.CustomHook = from == From::Hook;
    for (int i = 0; i < 3; ++i) {
      const std::string source = from == From::Hook ? "mpeg4_mp3.avi" : "tone48k.wav";
      ASSERT_EQ(Component->AddTask(MediaFile(source), &in), i) << Component->LastErrMsg();
      ASSERT_TRUE(Component->SetOutputFile(
          i, Dir.File("s" + std::to_string(i) + (from == From::Hook ? ".avi" : ".wav")), &out))
          << Component->LastErrMsg();
    }
    if (from == From::Hook)
      Component->OnCustomHook = [&](TZIvavuZOV* sender, PHookInfo) { stopOnce(sender); };
    else
      Component->OnProgress = [&](TZIvavuZOV* sender, PProgressInfo) { stopOnce(sender); };
    Component->StartTask(2);
    const auto reports = FinalReports(3);
    EXPECT_EQ(stops.load() > 0, true);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ReportOf(reports, i).Finished) << i;
    EXPECT_TRUE(Component->AllDone());
  }
}

// Camera-style names read like "protocol:rest" to the libraries; they are local files.
TEST_F(ComponentTest, LocalNamesWithColonsAreFiles) {
  struct TInFolder {
    explicit TInFolder(const std::string& dir) : Back(std::filesystem::current_path()) {
      std::filesystem::current_path(dir);
    }
    ~TInFolder() { std::filesystem::current_path(Back); }
    std::filesystem::path Back;
  } inFolder(Dir.File(""));
  std::filesystem::copy_file(MediaFile("tone48k.wav"), "10:30:00.wav");
  TAVProbe& probe = Component->Probe();
  EXPECT_TRUE(probe.Open("10:30:00.wav")) << probe.LastErrMsg();
  EXPECT_EQ(probe.GetFileName(), "10:30:00.wav");
  probe.Close();
  const int index = Component->AddTask("10:30:00.wav");
  ASSERT_EQ(index, 0) << Component->LastErrMsg();
  ASSERT_TRUE(Component->SetOutputFile(index, "10:31:00.mp3")) << Component->LastErrMsg();
  Component->StartTask(0);
  const auto reports = FinalReports(1);
  EXPECT_TRUE(ReportOf(reports, 0).Finished) << ReportOf(reports, 0).ErrorText;
  EXPECT_GT(std::filesystem::file_size("10:31:00.mp3"), 1000u);
  // A missing one is a missing file, not an unknown protocol.
  Component->ClearTasks();
  EXPECT_EQ(Component->AddTask("10:32:00.wav"), -1);
  EXPECT_EQ(Component->LastErrMsg(), "10:32:00.wav: No such file or directory");
}

// Tasks set up later: set up off the main thread while earlier tasks convert, in list order;
// a failed set-up is that task's error; the reports are those of tasks added the usual way.
TEST_F(ComponentTest, TasksSetUpWhileEarlierOnesConvert) {
  for (const int threads : {2, 0}) {
    SCOPED_TRACE(threads);
    Component->ClearTasks();
    Events.Reports.clear();
    std::mutex lock;
    std::vector<int> setupOrder;
    bool setupOnMain = false;
    int reportsBeforeLastSetup = -1;
    for (int i = 0; i < 5; ++i) {
      const int index = Component->AddTaskLater([&, i](TTaskSetup& setup, std::string& error) {
        {
          std::lock_guard guard(lock);
          setupOrder.push_back(setup.TaskIndex());
          setupOnMain |= platform::IsMainThread();
          if (i == 3) reportsBeforeLastSetup = static_cast<int>(Events.ReportCount());
        }
        TInputOptions in;
        if (threads > 0) in.ExtOptions = "re=1";
        if (!setup.OpenInput(MediaFile(i == 2 ? "missing.wav" : "tone48k.wav"), &in)) {
          error = "cannot open: " + setup.LastErrMsg();
          return false;
        }
        TOutputOptions out;
        out.RecordingTime = 300000;
        return setup.AddOutput(Dir.File("later" + std::to_string(i) + ".wav"), &out);
      });
      EXPECT_EQ(index, i);
    }
    EXPECT_EQ(Component->TaskCount(), 5);
    Component->StartTask(threads);
    const auto reports = FinalReports(5);
    EXPECT_EQ(setupOrder, (std::vector<int>{0, 1, 2, 3, 4}));
    for (int i = 0; i < 5; ++i) {
      const TTerminateInfo& r = ReportOf(reports, i);
      EXPECT_EQ(r.Finished, i != 2) << i;
      EXPECT_EQ(r.ErrorOccurred, i == 2) << i;
      if (i == 2) {
        EXPECT_EQ(r.ErrorText.rfind("cannot open: ", 0), 0u) << r.ErrorText;
      }
    }
    EXPECT_EQ(setupOnMain, threads == 0);
    // With two workers, task 3 is set up while the first two still convert.
    if (threads > 0) {
      EXPECT_EQ(reportsBeforeLastSetup, 0);
    }
  }
}

TEST_F(ComponentTest, StoppingARunOfTasksSetUpLater) {
  for (int i = 0; i < 6; ++i)
    Component->AddTaskLater([&, i](TTaskSetup& setup, std::string&) {
      TInputOptions in;
      in.ExtOptions = "re=1";
      return setup.OpenInput(MediaFile("tone48k.wav"), &in) &&
             setup.AddOutput(Dir.File("stop" + std::to_string(i) + ".wav"));
    });
  Component->StartTask(2);
  ASSERT_TRUE(WaitFor([&] { return Events.ProgressOf(0) > 0; }));
  Component->Stop(true);
  const auto reports = FinalReports(6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_FALSE(ReportOf(reports, i).Finished) << i;
    EXPECT_FALSE(ReportOf(reports, i).ErrorOccurred) << ReportOf(reports, i).ErrorText;
  }
  Component->ClearTasks();
}

namespace {

// A run's threads follow its job count, not its length: the tasks of a two-thread run convert on
// two threads, and their end reports arrive on one.
TEST_F(ComponentTest, ThreadsOfARunFollowItsJobsNotItsFiles) {
  std::mutex lock;
  std::set<unsigned> workers, deliverers;
  Component->TriggerEventInMainThread = false;
  Component->OnProgress = [&](TZIvavuZOV*, PProgressInfo) {
    std::lock_guard guard(lock);
    workers.insert(platform::CurrentThreadId());
  };
  const TTerminateEvent report = Component->OnTerminate;
  Component->OnTerminate = [&](TZIvavuZOV* sender, const TTerminateInfo& info) {
    {
      std::lock_guard guard(lock);
      deliverers.insert(platform::CurrentThreadId());
    }
    report(sender, info);
  };
  for (int i = 0; i < 24; ++i) AddToneTask(100000, false);
  Component->StartTask(2);
  const auto reports = FinalReports(24);
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(ReportOf(reports, i).Finished) << i;
  std::lock_guard guard(lock);
  EXPECT_GE(workers.size(), 1u);
  EXPECT_LE(workers.size(), 2u);
  EXPECT_EQ(deliverers.size(), 1u);
}

// The video coding threads of a run follow its job count too: each job slot keeps its coding
// thread for its next files, and none outlives the run.
TEST_F(ComponentTest, VideoCodingThreadsFollowTheJobsNotTheFiles) {
  if (ff::av_cpu_count() < 2) GTEST_SKIP() << "one core: pictures are coded on the job's thread";
  // The threads named as our coding threads, now.
  const auto codingThreads = [] {
    std::set<std::string> found;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if (std::getline(comm, name) && name == "vod-encode")
        found.insert(task.path().filename().string());
    }
    return found;
  };
  std::set<std::string> seen;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      for (const std::string& id : codingThreads()) seen.insert(id);
      std::this_thread::sleep_for(1ms);
    }
  });
  TOutputOptions out;
  out.RecordingTime = 300000;
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(Component->AddTask(MediaFile("mpeg4_mp3.avi")), i) << Component->LastErrMsg();
    ASSERT_TRUE(Component->SetOutputFile(i, Dir.File("v" + std::to_string(i) + ".avi"), &out))
        << Component->LastErrMsg();
  }
  Component->StartTask(2);
  const auto reports = FinalReports(12);
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(ReportOf(reports, i).Finished) << i;
  Component->ClearTasks();  // joins the job slots
  sampling = false;
  sampler.join();
  EXPECT_GE(seen.size(), 1u);
  EXPECT_LE(seen.size(), 2u);
  EXPECT_TRUE(codingThreads().empty());
}

}  // namespace

// A worker never waits for the main thread: while the main thread is busy elsewhere, tasks go on
// converting; their progress and pictures wait in the outbox (the latest of each task) and reach
// the handlers on the main thread, never after the task's end report; a task's last progress
// comes before its end report when the main thread comes by.
TEST_F(ComponentTest, WorkersGoOnWhileTheMainThreadIsBusy) {
  TInputOptions in;
  TOutputOptions out;
  out.RecordingTime = 1000000;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Component->AddTask(MediaFile("mpeg4_mp3.avi"), &in), i) << Component->LastErrMsg();
    ASSERT_TRUE(Component->SetOutputFile(i, Dir.File("busy" + std::to_string(i) + ".avi"), &out));
  }
  Component->SetPreviewBitmap(true);
  std::mutex lock;
  std::set<int> ended;
  int lateEvents = 0, offMain = 0;
  Component->OnProgress = [&](TZIvavuZOV*, PProgressInfo info) {
    std::lock_guard guard(lock);
    lateEvents += ended.count(info->TaskIndex) > 0;
    offMain += !platform::IsMainThread();
  };
  Component->OnPreviewBitmap = [&](TZIvavuZOV*, const TPreviewInfo& info) {
    std::lock_guard guard(lock);
    lateEvents += ended.count(info.TaskIndex) > 0;
    offMain += !platform::IsMainThread();
  };
  Component->OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
    {
      std::lock_guard guard(lock);
      ended.insert(info.TaskIndex);
    }
    std::lock_guard guard(Events.Lock);
    Events.Reports.push_back(info);
  };
  Component->StartTask(2);
  // The main thread runs no queued call: the tasks end all the same.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (Events.ReportCount() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Events.ReportCount(), 3u) << "the workers waited for the main thread";
  const auto reports = FinalReports(2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(ReportOf(reports, i).Finished) << i;
  std::lock_guard guard(lock);
  EXPECT_EQ(lateEvents, 0);
  EXPECT_EQ(offMain, 0);
}

// Handlers are detached and the component destroyed at random moments of runs whose tasks report
// progress, pictures and hooked frames (on the main thread and on the workers): no handler runs
// once DetachHandlers returned, and nothing is touched after the component is gone.
TEST_F(ComponentTest, DetachingAndDestroyingAtAnyMomentOfARun) {
  std::mt19937 random(41);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const bool onMain = round % 2 == 0;
    auto component = std::make_unique<TZIvavuZOV>();
    component->SetProgressInterval(100);
    component->TriggerEventInMainThread = onMain;
    component->SetPreviewBitmap(true);
    TOutputOptions out;
    out.RecordingTime = 1000000;
    out.CustomHook = true;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(component->AddTask(MediaFile("mpeg4_mp3.avi")), i) << component->LastErrMsg();
      ASSERT_TRUE(component->SetOutputFile(
          i, Dir.File("d" + std::to_string(round) + "_" + std::to_string(i) + ".avi"), &out));
    }
    std::atomic<bool> detached{false};
    std::atomic<int> afterDetach{0}, calls{0};
    const auto seen = [&] {
      ++calls;
      if (detached) ++afterDetach;
    };
    component->OnProgress = [&](TZIvavuZOV*, PProgressInfo) { seen(); };
    component->OnPreviewBitmap = [&](TZIvavuZOV*, const TPreviewInfo&) { seen(); };
    component->OnCustomHook = [&](TZIvavuZOV*, PHookInfo) {
      seen();
      std::this_thread::sleep_for(1ms);
    };
    component->OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo&) { seen(); };
    component->StartTask(2);
    WaitFor([] { return false; }, std::chrono::milliseconds(random() % 400));
    component->DetachHandlers();
    detached = true;
    if (round % 4 == 1) WaitFor([] { return false; }, 50ms);
    component.reset();
    WaitFor([] { return false; }, 20ms);  // anything queued for the main thread runs now
    EXPECT_EQ(afterDetach.load(), 0);
  }
}

// A component destroyed from inside its own end-of-run report, on its delivery thread: the
// thread ends without touching the component again.
TEST_F(ComponentTest, DestroyedFromItsOwnEndReport) {
  for (int round = 0; round < 3; ++round) {
    auto* component = new TZIvavuZOV();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(component->AddTask(MediaFile("tone48k.wav")), i) << component->LastErrMsg();
      TOutputOptions out;
      out.RecordingTime = 200000;
      ASSERT_TRUE(component->SetOutputFile(
          i, Dir.File("own" + std::to_string(round) + std::to_string(i) + ".wav"), &out));
    }
    std::atomic<bool> gone{false};
    component->OnTerminate = [&](TZIvavuZOV* sender, const TTerminateInfo& info) {
      if (info.TaskIndex != -1) return;
      delete sender;
      gone = true;
    };
    component->StartTask(2);
    EXPECT_TRUE(WaitFor([&] { return gone.load(); }, 30s));
    WaitFor([] { return false; }, 50ms);
  }
}

// The last progress of a task reaches its handler before the task's end report: a row's time
// ends at its length.
TEST_F(ComponentTest, TheLastProgressComesBeforeTheEndReport) {
  for (int i = 0; i < 3; ++i) AddToneTask(3000000, false);
  std::mutex lock;
  std::map<int, int64_t> lastTime;
  std::map<int, int64_t> timeAtEnd;
  Component->OnProgress = [&](TZIvavuZOV*, PProgressInfo info) {
    std::lock_guard guard(lock);
    lastTime[info->TaskIndex] = info->CurrentTime;
  };
  const TTerminateEvent report = Component->OnTerminate;
  Component->OnTerminate = [&](TZIvavuZOV* sender, const TTerminateInfo& info) {
    {
      std::lock_guard guard(lock);
      if (info.TaskIndex >= 0) timeAtEnd[info.TaskIndex] = lastTime[info.TaskIndex];
    }
    report(sender, info);
  };
  Component->StartTask(2);
  const auto reports = FinalReports(3);
  std::lock_guard guard(lock);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ReportOf(reports, i).Finished) << i;
    EXPECT_GE(timeAtEnd[i], 2900000) << i;
  }
}
