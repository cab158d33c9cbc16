#include "component/zivavuzov.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <thread>

#include "media/loader.h"
#include "media/log_router.h"
#include "platform/main_thread.h"

namespace {

// Depth of DoTerminate calls on this thread: tasks cleared from inside one are freed later.
thread_local int TerminateDepth = 0;

struct TTerminateScope {
  TTerminateScope() { ++TerminateDepth; }
  ~TTerminateScope() { --TerminateDepth; }
};

// Set on the job slots of threaded runs.
thread_local bool OnSlotThread = false;

// Depth of event handlers (progress, preview, hook) running on this thread while their task's
// worker waits for them.
thread_local int HandlerDepth = 0;

struct THandlerScope {
  THandlerScope() { ++HandlerDepth; }
  ~THandlerScope() { --HandlerDepth; }
};

std::string Format(const char* format, const char* text) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, format, text);
  return buffer;
}

void CheckLibrariesLoaded() {
  const TFFmpegLoader& loader = TFFmpegLoader::Instance();
  for (int kind = 0; kind < LibraryKindCount; ++kind) {
    const auto k = static_cast<TLibraryKind>(kind);
    if (ConversionLibraries.Contains(k) && !loader.IsLoaded(k))
      throw std::runtime_error(std::string(LibraryKindName(k)) + " not loaded.");
  }
}

}  // namespace

// Terminate reports of thread mode: delivered one after another, in the order in which they were
// made (the end-of-run report therefore always comes last), on one thread of the component that
// lives as long as it.
struct TZIvavuZOV::TDeliveryQueue {
  std::mutex Lock;
  std::condition_variable Wake;
  std::deque<std::pair<TTerminateEvent, TTerminateInfo>> Pending;
  uint64_t Issued = 0;
  uint64_t Done = 0;
  bool Quit = false;
  std::thread Thread;
};

TZIvavuZOV::TZIvavuZOV() : Deliveries_(std::make_shared<TDeliveryQueue>()) {}

TZIvavuZOV::~TZIvavuZOV() {
  try {
    Stop(true);
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
  JoinSlots();
  // The delivery thread calls handlers with this component as sender: let it finish first.
  TDeliveryQueue& queue = *Deliveries_;
  if (queue.Thread.get_id() != std::this_thread::get_id()) {
    platform::WaitWhileDraining(
        [&queue] {
          std::lock_guard guard(queue.Lock);
          return queue.Done == queue.Issued;
        },
        std::chrono::milliseconds(5));
  }
  {
    std::lock_guard guard(queue.Lock);
    queue.Quit = true;
  }
  queue.Wake.notify_all();
  if (queue.Thread.joinable()) {
    if (queue.Thread.get_id() == std::this_thread::get_id())
      queue.Thread.detach();
    else
      queue.Thread.join();
  }
  JoinSetupThread();
  Tasks_.Clear();
  Retired_.clear();
}

bool TZIvavuZOV::LoadAVLib(const std::string& path) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(path);
  if (loader.LoadLibs(ConversionLibraries)) return true;
  LastErrMsg_ = loader.GetLastErrMsg();
  return false;
}

bool TZIvavuZOV::AVLibLoaded() const {
  return TFFmpegLoader::Instance().AreLoaded(ConversionLibraries);
}

void TZIvavuZOV::CheckIdle(const char* operation) const {
  if (Working_) throw std::runtime_error(Format("Cannot %s while working.", operation));
}

int TZIvavuZOV::AddTask(const std::string& fileName, const TInputOptions* inputOptions) {
  CheckIdle("AddTask");
  FreeRetiredTasks();
  try {
    auto task = std::make_unique<TFFmpeg>(MaxFiles);
    if (!OpenTaskInput(*task, fileName, inputOptions, LastErrMsg_)) return -1;
    return Tasks_.Add(std::move(task));
  } catch (const std::exception& e) {
    LastErrMsg_ = e.what();
    return -1;
  }
}

bool TZIvavuZOV::OpenTaskInput(TFFmpeg& task, const std::string& fileName,
                               const TInputOptions* inputOptions, std::string& error) {
  try {
    CheckLibrariesLoaded();
    task.Reset();
    task.SetOption("v", std::to_string(Verbose));
    task.SetPreviewFlags((Preview_ ? 1 : 0) | (PreviewBitmap_ ? 2 : 0));
    task.PreviewCallback = [this](TCustomFFmpeg* sender, const TBitmap& bitmap, int frameNumber,
                                  int64_t pts) {
      DoPreviewBitmap(sender, bitmap, frameNumber, pts);
    };
    if (inputOptions) ApplyInputOptions(task, *inputOptions);
    if (!task.OpenInputFile(fileName)) {
      error = task.LastErrMsg;
      return false;
    }
    const int input = static_cast<int>(task.InputFiles.size()) - 1;
    task.Probe(input).Attach(task.InputFiles[input].Ctx);
    task.ProgressCallback = [this](TCustomFFmpeg* sender, const TProgressInfo& info) {
      DoProgress(sender, info);
    };
    task.TerminateCallback = [this](TCustomFFmpeg* sender) { DoTerminate(sender); };
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool TZIvavuZOV::SetOutputFile(int taskIndex, const std::string& fileName,
                               const TOutputOptions* outputOptions) {
  CheckIdle("SetOutputFile");
  return AddTaskOutput(Tasks_.Items(taskIndex), fileName, outputOptions, LastErrMsg_);
}

bool TZIvavuZOV::AddTaskOutput(TFFmpeg& task, const std::string& fileName,
                               const TOutputOptions* outputOptions, std::string& error) {
  if (static_cast<int>(task.OutputFiles.size()) >= MaxFiles) {
    char text[64];
    std::snprintf(text, sizeof text, "max output files %d reached", MaxFiles);
    error = text;
    return false;
  }
  try {
    TOptionDefaults defaults;
    bool join = false;
    if (outputOptions) {
      ApplyOutputOptions(task, *outputOptions, defaults);
      if (outputOptions->CustomHook)
        task.HookCallback = [this](TCustomFFmpeg* sender, TBitmap& bitmap, int frameNumber,
                                   int64_t pts, bool& update, bool& stopHook) {
          DoCustomHook(sender, bitmap, frameNumber, pts, update, stopHook);
        };
      join = outputOptions->Join;
    }
    if (task.OpenOutputFile(fileName, join) < 0) {
      error = task.LastErrMsg;
      return false;
    }
    if (outputOptions) AddExtraStreams(task, *outputOptions, defaults);
    for (int i = static_cast<int>(task.OutputFiles.size()) - 1; i >= 0; --i) {
      if (task.OutputFiles[i].Shared) continue;
      if (const auto expected = ExpectedOutput(task, i))
        task.OutputChecks.emplace_back(task.OutputFiles[i].FileName, *expected);
      break;
    }
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool TTaskSetup::OpenInput(const std::string& fileName, const TInputOptions* inputOptions) {
  return Owner_.OpenTaskInput(Task_, fileName, inputOptions, LastErrMsg_);
}

TAVProbe& TTaskSetup::InputProbe() {
  return Task_.Probe(static_cast<int>(Task_.InputFiles.size()) - 1);
}

bool TTaskSetup::AddOutput(const std::string& fileName, const TOutputOptions* outputOptions) {
  return Owner_.AddTaskOutput(Task_, fileName, outputOptions, LastErrMsg_);
}

int TZIvavuZOV::AddTaskLater(TTaskSetupRoutine setup) {
  CheckIdle("AddTask");
  FreeRetiredTasks();
  auto task = std::make_unique<TFFmpeg>(MaxFiles);
  task->SetupRoutine = std::move(setup);
  task->SetupState = TFFmpeg::ssWaiting;
  // A task stopped before it was set up still reports its end.
  task->TerminateCallback = [this](TCustomFFmpeg* sender) { DoTerminate(sender); };
  return Tasks_.Add(std::move(task));
}

bool TZIvavuZOV::RunSetup(TFFmpeg& task, int index) {
  TTaskSetup setup(*this, task, index);
  std::string error;
  bool ready = false;
  try {
    ready = task.SetupRoutine && task.SetupRoutine(setup, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Whatever the routine opened is kept either way; a failed task never runs.
  if (!ready) {
    task.ErrorOccurred = true;
    task.ErrorText = error.empty() ? setup.LastErrMsg() : error;
  }
  task.TerminateCallback = [this](TCustomFFmpeg* sender) { DoTerminate(sender); };
  return ready;
}

void TZIvavuZOV::ReportUnstarted(TFFmpeg& task) { DoTerminate(&task); }

void TZIvavuZOV::SetupLoop(int lookahead) {
  std::unique_lock lock(TerminateLock_);
  for (;;) {
    if (StopRequested_) return;
    while (SetupCursor_ < TaskCount() &&
           Tasks_.Items(SetupCursor_).SetupState != TFFmpeg::ssWaiting)
      ++SetupCursor_;
    if (SetupCursor_ >= TaskCount()) return;
    const int index = SetupCursor_;
    if (index >= NextIndex_ + lookahead) {
      SetupWake_.wait(lock);
      continue;
    }
    TFFmpeg& task = Tasks_.Items(index);
    task.SetupState = TFFmpeg::ssPreparing;
    lock.unlock();
    const bool ready = RunSetup(task, index);
    lock.lock();
    task.SetupState = ready ? TFFmpeg::ssReady : TFFmpeg::ssFailed;
    // The job slot waiting for it takes it from here.
    SetupWake_.notify_all();
    if (StopRequested_) {
      // Stop skipped the task while it was being set up: it reports from here (a job slot that
      // waited for it may report it too; a task's end counts once).
      if (!ready) {
        task.ErrorOccurred = false;
        task.ErrorText.clear();
      }
      ReportUnstarted(task);
      return;
    }
  }
}

void TZIvavuZOV::JoinSetupThread() {
  if (SetupThread_.joinable() && SetupThread_.get_id() != std::this_thread::get_id())
    SetupThread_.join();
}

void TZIvavuZOV::RemoveTask(int taskIndex) {
  CheckIdle("RemoveTask");
  Tasks_.Delete(taskIndex);
}

void TZIvavuZOV::ClearTasks() {
  if (Working_ && !AllDone_) throw std::runtime_error("Cannot ClearTasks while working.");
  JoinSetupThread();
  JoinSlots();
  TFFmpegList freed;
  {
    std::lock_guard lock(TerminateLock_);
    if (TerminateDepth > 0) {
      // Called from an end report on the thread that runs a task: that task is still unwinding.
      Retired_.push_back(std::move(Tasks_));
    } else {
      freed = std::move(Tasks_);
    }
    Tasks_ = TFFmpegList();
    LastErrMsg_.clear();
    Working_ = false;
    ThreadMode_ = false;
    AllDone_ = false;
    Remaining_ = 0;
    TerminatedCount_ = 0;
    NextIndex_ = -1;
    SetupCursor_ = 0;
    StopRequested_ = false;
  }
  freed.Clear();
}

void TZIvavuZOV::FreeRetiredTasks() {
  if (TerminateDepth > 0) return;
  std::vector<TFFmpegList> retired;
  {
    std::lock_guard lock(TerminateLock_);
    retired.swap(Retired_);
  }
}

AVFormatContext* TZIvavuZOV::InputFormatContext(int taskIndex, int inputIndex) const {
  const TFFmpeg& task = Tasks_.Items(taskIndex);
  if (inputIndex < 0 || inputIndex >= static_cast<int>(task.InputFiles.size())) {
    char text[64];
    std::snprintf(text, sizeof text, "List index out of bounds (%d)", inputIndex);
    throw std::out_of_range(text);
  }
  return task.InputFiles[inputIndex].Ctx;
}

void TZIvavuZOV::StartTask(int threadCount) {
  CheckIdle("StartTask");
  FreeRetiredTasks();
  const bool threadMode = threadCount > 0;
  std::vector<TTerminateInfo> direct;
  JoinSetupThread();
  JoinSlots();
  {
    std::lock_guard lock(TerminateLock_);
    SetupCursor_ = 0;
    TerminatedCount_ = 0;
    NextIndex_ = 0;
    Remaining_ = TaskCount();
    AllDone_ = false;
    StopRequested_ = false;
    ThreadMode_ = threadMode;
    Working_ = true;
    if (TaskCount() == 0) EndOfRun(direct);
    if (threadMode) {
      bool later = false;
      for (int i = 0; i < TaskCount(); ++i)
        later |= Tasks_.Items(i).SetupState == TFFmpeg::ssWaiting;
      if (later) {
        SetupDone_ = false;
        SetupThread_ = std::thread([this, threadCount] {
          SetupLoop(threadCount);
          SetupDone_ = true;
          platform::WakeMainThreadWaits();
        });
      }
      // A job slot per thread, each running task after task: the threads of a run do not
      // grow with its length.
      SlotsRunning_ = std::min(threadCount, TaskCount());
      for (int i = 0; i < SlotsRunning_; ++i) Slots_.emplace_back([this] { SlotLoop(); });
    }
  }
  if (threadMode) {
    // Returns with the first tasks under way, as when each had a worker started here.
    for (int i = 0; i < std::min(threadCount, TaskCount()); ++i) {
      const TFFmpeg& task = Tasks_.Items(i);
      bool settingUp;
      {
        // The set-up thread moves a task's state on under this lock.
        std::lock_guard lock(TerminateLock_);
        settingUp = task.SetupState != TFFmpeg::ssNone && task.SetupState != TFFmpeg::ssReady;
      }
      if (settingUp) continue;
      while (!task.Running() && !task.Terminated()) std::this_thread::yield();
    }
  }
  if (!threadMode) {
    if (!direct.empty() && OnTerminate) OnTerminate(this, direct.front());
    for (;;) {
      TFFmpeg* task = nullptr;
      {
        std::lock_guard lock(TerminateLock_);
        if (Remaining_ <= 0 || NextIndex_ < 0 || NextIndex_ >= TaskCount()) break;
        --Remaining_;
        task = &Tasks_.Items(NextIndex_++);
        task->ReportInterval = static_cast<int64_t>(ProgressInterval_) * 1000;
      }
      if (task->SetupState == TFFmpeg::ssWaiting) {
        task->SetupState = TFFmpeg::ssPreparing;
        const bool ready = RunSetup(*task, NextIndex_ - 1);
        task->SetupState = ready ? TFFmpeg::ssReady : TFFmpeg::ssFailed;
        if (!ready) {
          ReportUnstarted(*task);
          continue;
        }
      }
      // Inline: returns when the task has ended and reported.
      task->Start(false);
    }
    FreeRetiredTasks();
  }
}

void TZIvavuZOV::SlotLoop() {
  OnSlotThread = true;
  ApplyThreadPriority(ThreadPriority.load());
  std::unique_lock lock(TerminateLock_);
  while (Remaining_ > 0 && NextIndex_ >= 0 && NextIndex_ < TaskCount()) {
    --Remaining_;
    TFFmpeg& task = Tasks_.Items(NextIndex_++);
    task.ReportInterval = static_cast<int64_t>(ProgressInterval_) * 1000;
    SetupWake_.notify_all();
    // A task set up later: the set-up thread prepares it while earlier ones convert.
    SetupWake_.wait(lock, [&] {
      return StopRequested_ ||
             (task.SetupState != TFFmpeg::ssWaiting && task.SetupState != TFFmpeg::ssPreparing);
    });
    if (task.SetupState == TFFmpeg::ssPreparing) continue;  // stopped: the set-up thread reports
    if (StopRequested_ || task.SetupState == TFFmpeg::ssFailed) {
      if (StopRequested_ && task.SetupState == TFFmpeg::ssFailed) {
        task.ErrorOccurred = false;
        task.ErrorText.clear();
      }
      ReportUnstarted(task);  // re-enters TerminateLock_ on this thread
      continue;
    }
    task.Entering = true;
    lock.unlock();
    // Inline on this thread; a task that cannot start reports its end from inside Start.
    task.Start(false);
    task.Entering = false;
    lock.lock();
  }
  --SlotsRunning_;
  lock.unlock();
  platform::WakeMainThreadWaits();
}

void TZIvavuZOV::JoinSlots() {
  if (OnSlotThread) return;
  platform::WaitWhileDraining(
      [this] {
        std::lock_guard lock(TerminateLock_);
        return SlotsRunning_ == 0;
      },
      std::chrono::milliseconds(20));
  for (std::thread& slot : Slots_)
    if (slot.joinable()) slot.join();
  Slots_.clear();
}

void TZIvavuZOV::Pause() { Tasks_.PauseAll(); }

void TZIvavuZOV::Resume() { Tasks_.ResumeAll(); }

void TZIvavuZOV::Stop(bool wait) {
  if (!Working_ || AllDone_) return;
  std::vector<TFFmpeg*> stoppable;
  std::vector<TFFmpeg*> unstarted;
  {
    std::lock_guard lock(TerminateLock_);
    Remaining_ = 0;
    StopRequested_ = true;
    // A task being set up is reported by the set-up thread once its routine returns (or by the
    // job slot that waits for it).
    for (int i = 0; i < TaskCount(); ++i) {
      TFFmpeg& task = Tasks_.Items(i);
      if (task.SetupState == TFFmpeg::ssPreparing) continue;
      // Threaded runs: a task no job slot took never starts; it reports from here, without a
      // thread of its own.
      if (ThreadMode_ && i >= NextIndex_)
        unstarted.push_back(&task);
      else
        stoppable.push_back(&task);
    }
  }
  SetupWake_.notify_all();
  for (TFFmpeg* task : unstarted) ReportUnstarted(*task);
  const auto stopAll = [&](bool andWait) {
    for (TFFmpeg* task : stoppable) {
      // A job slot about to start it: stop it once it runs (its start clears an earlier request).
      while (task->Entering && !task->Running() && !task->Terminated()) std::this_thread::yield();
      task->Stop(andWait);
    }
  };
  if (wait && HandlerDepth > 0) {
    // The handler's own task (and any task waiting for the event lock) can only end after the
    // handler has returned: request now, wait later.
    stopAll(false);
    platform::QueueForMainThread([this, alive = std::weak_ptr<int>(Alive_)] {
      if (alive.lock()) Stop(true);
    });
    return;
  }
  stopAll(wait);
  if (wait) {
    platform::WaitWhileDraining(
        [this] {
          std::lock_guard lock(TerminateLock_);
          return SetupDone_.load() && (OnSlotThread || SlotsRunning_ == 0);
        },
        std::chrono::milliseconds(20));
  }
}

void TZIvavuZOV::DetachHandlers() {
  OnCustomHook = nullptr;
  OnPreviewBitmap = nullptr;
  OnProgress = nullptr;
  {
    // Job threads read it under this lock when they queue their end reports.
    std::lock_guard lock(TerminateLock_);
    OnTerminate = nullptr;
  }
  TDeliveryQueue& queue = *Deliveries_;
  {
    std::lock_guard guard(queue.Lock);
    queue.Done += queue.Pending.size();
    queue.Pending.clear();
  }
  if (queue.Thread.get_id() == std::this_thread::get_id()) return;
  platform::WaitWhileDraining(
      [&queue] {
        std::lock_guard guard(queue.Lock);
        return queue.Done == queue.Issued;
      },
      std::chrono::milliseconds(5));
}

void TZIvavuZOV::SetPreview(bool value) {
  Tasks_.SetPreview(value);
  Preview_ = value;
}

void TZIvavuZOV::SetPreviewBitmap(bool value) {
  Tasks_.SetPreviewBitmap(value);
  PreviewBitmap_ = value;
}

void TZIvavuZOV::SetProgressInterval(int milliseconds) {
  ProgressInterval_ = milliseconds <= 100 ? 100 : milliseconds;
}

void TZIvavuZOV::Report(const TTerminateInfo& info, std::vector<TTerminateInfo>& direct) {
  if (!ThreadMode_) {
    direct.push_back(info);
    return;
  }
  TDeliveryQueue& queue = *Deliveries_;
  {
    std::lock_guard guard(queue.Lock);
    queue.Pending.emplace_back(OnTerminate, info);
    ++queue.Issued;
    if (!queue.Thread.joinable()) {
      queue.Thread = std::thread([this, &queue] {
        std::unique_lock guard(queue.Lock);
        for (;;) {
          queue.Wake.wait(guard, [&] { return queue.Quit || !queue.Pending.empty(); });
          if (queue.Pending.empty()) return;
          auto [handler, report] = std::move(queue.Pending.front());
          queue.Pending.pop_front();
          guard.unlock();
          try {
            handler(this, report);
          } catch (const std::exception& e) {
            LogText(llError, e.what(), this);
          }
          guard.lock();
          ++queue.Done;
          platform::WakeMainThreadWaits();
        }
      });
    }
  }
  queue.Wake.notify_all();
}

void TZIvavuZOV::EndOfRun(std::vector<TTerminateInfo>& direct) {
  // Done before the report, so that a handler may clear the list at once.
  AllDone_ = true;
  if (OnTerminate) Report(TTerminateInfo{-1, true, false, {}}, direct);
}

void TZIvavuZOV::VerifyTask(TFFmpeg& task) {
  // A source whose times jumped (a transport stream spliced from two recordings) holds less than
  // its stated length: the run joined its parts, so the output is that much shorter.
  for (auto [fileName, expected] : task.OutputChecks) {
    if (!expected.Cut && expected.Duration > 0)
      expected.Duration = std::max<int64_t>(0, expected.Duration - task.InputTimeJumps);
    std::string reason;
    try {
      reason = VerifyOutputFile(fileName, expected);
    } catch (const std::exception& e) {
      reason = kOutputCheckFailed + std::string(e.what());
    }
    if (reason.empty()) continue;
    LogText(llQuiet, fileName + ": " + reason, static_cast<TCustomFFmpeg*>(&task));
    task.ErrorOccurred = true;
    task.ErrorText = reason;
    return;
  }
}

void TZIvavuZOV::DoTerminate(TCustomFFmpeg* sender) {
  TTerminateScope scope;
  // Only the run of the task itself ends with Finished set: this is its one end notice, on the
  // thread that ran it, so the check runs beside the other tasks.
  if (sender->Finished && !sender->ErrorOccurred && VerifyOutputs)
    VerifyTask(*static_cast<TFFmpeg*>(sender));
  std::vector<TTerminateInfo> direct;
  TTerminateEvent handler;
  {
    std::lock_guard lock(TerminateLock_);
    // A task ends once: a repeated notice (stop requests crossing each other) is not counted.
    auto* task = static_cast<TFFmpeg*>(sender);
    if (task->Reported) return;
    task->Reported = true;
    handler = OnTerminate;
    // The report is queued before the next task starts: a start-up failure of that task
    // re-enters here and must report after this one.
    if (OnTerminate)
      Report(TTerminateInfo{Tasks_.IndexOf(sender), sender->Finished, sender->ErrorOccurred,
                            sender->ErrorText},
             direct);
    ++TerminatedCount_;
    task->ReleaseRunState();
    // Threaded runs: the job slot that ran it goes on with the next task.
    if (Remaining_ < 1 && TerminatedCount_ >= TaskCount() && !AllDone_) EndOfRun(direct);
  }
  // Inline mode: handlers run outside the lock, so that one may stop the list (never-started
  // tasks then report from threads of their own, which need the lock).
  for (const TTerminateInfo& info : direct)
    if (handler) handler(this, info);
}

void TZIvavuZOV::DoProgress(TCustomFFmpeg* sender, const TProgressInfo& info) {
  if (!OnProgress) return;
  std::lock_guard lock(ProgressLock_);
  ProgressRecord_ = info;
  ProgressRecord_.TaskIndex = Tasks_.IndexOf(sender);
  try {
    if (TriggerEventInMainThread) {
      platform::CallInMainThread([this] {
        THandlerScope scope;
        OnProgress(this, &ProgressRecord_);
      });
    } else {
      THandlerScope scope;
      OnProgress(this, &ProgressRecord_);
    }
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
}

void TZIvavuZOV::DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap& bitmap, int frameNumber,
                                 int64_t pts) {
  if (!OnPreviewBitmap) return;
  std::lock_guard lock(PreviewLock_);
  PreviewRecord_ = TPreviewInfo{Tasks_.IndexOf(sender), &bitmap, frameNumber, pts};
  try {
    if (TriggerEventInMainThread) {
      platform::CallInMainThread([this] {
        THandlerScope scope;
        OnPreviewBitmap(this, PreviewRecord_);
      });
    } else {
      THandlerScope scope;
      OnPreviewBitmap(this, PreviewRecord_);
    }
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
}

void TZIvavuZOV::DoCustomHook(TCustomFFmpeg* sender, TBitmap& bitmap, int frameNumber, int64_t pts,
                              bool& update, bool& stopHook) {
  if (!OnCustomHook) return;
  std::lock_guard lock(HookLock_);
  HookRecord_ = THookInfo{Tasks_.IndexOf(sender), &bitmap, frameNumber, pts, update, stopHook};
  THandlerScope scope;
  OnCustomHook(this, &HookRecord_);
  update = HookRecord_.Update;
  stopHook = HookRecord_.StopHook;
}
