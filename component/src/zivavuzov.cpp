#include "component/zivavuzov.h"

#include <chrono>
#include <cstdio>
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

// Terminate reports of thread mode: each on a thread of its own, delivered in the order in which
// the reports were made (the end-of-run report therefore always comes last).
struct TZIvavuZOV::TDeliveryQueue {
  std::mutex Lock;
  std::condition_variable Turn;
  uint64_t Issued = 0;
  uint64_t Done = 0;
};

TZIvavuZOV::TZIvavuZOV() : Deliveries_(std::make_shared<TDeliveryQueue>()) {}

TZIvavuZOV::~TZIvavuZOV() {
  try {
    Stop(true);
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
  // Delivery threads call handlers with this component as sender: let them finish first.
  platform::WaitWhileDraining(
      [queue = Deliveries_] {
        std::lock_guard guard(queue->Lock);
        return queue->Done == queue->Issued;
      },
      std::chrono::milliseconds(5));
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
    int index = -1;
    bool anyWaiting = false;
    for (int i = 0; i < TaskCount(); ++i) {
      if (Tasks_.Items(i).SetupState != TFFmpeg::ssWaiting) continue;
      anyWaiting = true;
      if (i < NextIndex_ + lookahead) index = i;
      break;
    }
    if (!anyWaiting) return;
    if (index < 0) {
      SetupWake_.wait(lock);
      continue;
    }
    TFFmpeg& task = Tasks_.Items(index);
    task.SetupState = TFFmpeg::ssPreparing;
    lock.unlock();
    const bool ready = RunSetup(task, index);
    lock.lock();
    task.SetupState = ready ? TFFmpeg::ssReady : TFFmpeg::ssFailed;
    if (StopRequested_) {
      // Stop skipped the task while it was being set up: it reports from here.
      if (!ready) {
        task.ErrorOccurred = false;
        task.ErrorText.clear();
      }
      ReportUnstarted(task);
      return;
    }
    if (!task.StartPending) continue;
    task.StartPending = false;
    if (!ready) {
      ReportUnstarted(task);
    } else if (TConvertThread* worker = task.Start(true, ThreadPriority.load())) {
      worker->Resume();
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
  {
    std::lock_guard lock(TerminateLock_);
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
      // Under the lock: a task ending at once must not start the next one before this loop is
      // done with the counters.
      while (Remaining_ > 0) {
        StartNext();
        if (--threadCount == 0) break;
      }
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

// Starts task NextIndex_ on a worker of its own. Thread mode only; TerminateLock_ is held.
void TZIvavuZOV::StartNext() {
  if (Remaining_ <= 0) return;
  --Remaining_;
  TFFmpeg& task = Tasks_.Items(NextIndex_++);
  task.ReportInterval = static_cast<int64_t>(ProgressInterval_) * 1000;
  SetupWake_.notify_all();
  switch (task.SetupState) {
    case TFFmpeg::ssWaiting:
    case TFFmpeg::ssPreparing:
      // The set-up thread starts it once it is ready.
      task.StartPending = true;
      return;
    case TFFmpeg::ssFailed:
      ReportUnstarted(task);
      return;
    default:
      break;
  }
  // A task that cannot start reports its end from inside Start, re-entering DoTerminate.
  if (TConvertThread* worker = task.Start(true, ThreadPriority.load())) worker->Resume();
}

void TZIvavuZOV::Pause() { Tasks_.PauseAll(); }

void TZIvavuZOV::Resume() { Tasks_.ResumeAll(); }

void TZIvavuZOV::Stop(bool wait) {
  if (!Working_ || AllDone_) return;
  std::vector<TFFmpeg*> stoppable;
  {
    std::lock_guard lock(TerminateLock_);
    Remaining_ = 0;
    StopRequested_ = true;
    // A task being set up is reported by the set-up thread once its routine returns.
    for (int i = 0; i < TaskCount(); ++i)
      if (Tasks_.Items(i).SetupState != TFFmpeg::ssPreparing) stoppable.push_back(&Tasks_.Items(i));
  }
  SetupWake_.notify_all();
  const auto stopAll = [&](bool andWait) {
    for (TFFmpeg* task : stoppable) task->Stop(andWait);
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
    platform::WaitWhileDraining([this] { return SetupDone_.load(); },
                                std::chrono::milliseconds(20));
  }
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
  std::shared_ptr<TDeliveryQueue> queue = Deliveries_;
  uint64_t ticket;
  {
    std::lock_guard guard(queue->Lock);
    ticket = queue->Issued++;
  }
  std::thread([this, queue, ticket, info, handler = OnTerminate] {
    {
      std::unique_lock guard(queue->Lock);
      queue->Turn.wait(guard, [&] { return queue->Done == ticket; });
    }
    try {
      handler(this, info);
    } catch (const std::exception& e) {
      LogText(llError, e.what(), this);
    }
    {
      std::lock_guard guard(queue->Lock);
      ++queue->Done;
    }
    queue->Turn.notify_all();
    platform::WakeMainThreadWaits();
  }).detach();
}

void TZIvavuZOV::EndOfRun(std::vector<TTerminateInfo>& direct) {
  // Done before the report, so that a handler may clear the list at once.
  AllDone_ = true;
  if (OnTerminate) Report(TTerminateInfo{-1, true, false, {}}, direct);
}

void TZIvavuZOV::VerifyTask(TFFmpeg& task) {
  for (const auto& [fileName, expected] : task.OutputChecks) {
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
    if (Remaining_ < 1) {
      if (TerminatedCount_ >= TaskCount() && !AllDone_) EndOfRun(direct);
    } else if (ThreadMode_) {
      StartNext();
    }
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
