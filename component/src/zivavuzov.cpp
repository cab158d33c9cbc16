#include "component/zivavuzov.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <stdexcept>
#include <thread>

#include "component/output_commit.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/main_thread.h"
#include "platform/text.h"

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

void CheckLibrariesLoaded() {
  const TFFmpegLoader& loader = TFFmpegLoader::Instance();
  for (int kind = 0; kind < LibraryKindCount; ++kind) {
    const auto k = static_cast<TLibraryKind>(kind);
    if (ConversionLibraries.Contains(k) && !loader.IsLoaded(k))
      throw std::runtime_error(std::string(LibraryKindName(k)) + " not loaded.");
  }
}

}  // namespace

namespace component_detail {

void WaitForHandlerCalls(const std::function<bool()>& done) {
  if (platform::IsMainThread()) {
    platform::WaitWhileDraining(done, std::chrono::milliseconds(5));
    return;
  }
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HandlerCallEnded() { platform::WakeMainThreadWaits(); }

}  // namespace component_detail

// Progress and pictures on their way to the main thread. Workers write and go on; the main
// thread takes them out and calls the handlers without holding the lock.
struct TZIvavuZOV::TOutbox {
  std::mutex Lock;
  // Null once the component is gone.
  TZIvavuZOV* Owner = nullptr;
  struct TProgress {
    TProgressInfo Info;
    bool Fresh = false;
  };
  struct TPicture {
    TBitmap Bitmap;
    int FrameNumber = 0;
    int64_t PTS = 0;
    bool Fresh = false;
  };
  std::map<int, TProgress> Progress;
  std::map<int, TPicture> Pictures;
  // What a picture handler is shown; swapped with the outbox's copy, so that steady delivery
  // allocates nothing.
  TBitmap Shown;
  // The task whose progress a handler is being given now, or -1.
  int DeliveringTask = -1;
  // Signalled when a progress record was handed over.
  std::condition_variable Delivered;
  // A delivery is posted and has not started.
  bool Queued = false;
  // The thread handing events to handlers now (the main thread), or none.
  std::thread::id Delivering;
};

// Terminate reports of thread mode: delivered one after another, in the order in which they were
// made (the end-of-run report therefore always comes last), on one thread of the component that
// lives as long as it.
struct TZIvavuZOV::TDeliveryQueue {
  std::mutex Lock;
  std::condition_variable Wake;
  struct TItem {
    TTerminateEvent Handler;
    TTerminateInfo Info;
    uint64_t Generation;
  };
  std::deque<TItem> Pending;
  uint64_t Issued = 0;
  uint64_t Done = 0;
  bool Quit = false;
  std::thread Thread;
};

TZIvavuZOV::TZIvavuZOV()
    : Deliveries_(std::make_shared<TDeliveryQueue>()), Outbox_(std::make_shared<TOutbox>()) {
  Outbox_->Owner = this;
}

TZIvavuZOV::~TZIvavuZOV() {
  // Calls queued for the main thread do nothing from now on; one running there now (another
  // thread destroys the component: its own end report) is let finish first.
  std::weak_ptr<int> alive;
  {
    // Threads of the run take their copies of it under this lock.
    std::lock_guard lock(TerminateLock_);
    alive = Alive_;
    Alive_.reset();
  }
  if (!platform::IsMainThread())
    component_detail::WaitForHandlerCalls([&alive] { return alive.expired(); });
  try {
    Stop(true);
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
  JoinSlots();
  {
    std::lock_guard lock(Outbox_->Lock);
    Outbox_->Owner = nullptr;
  }
  DropEvents(-2);
  // A delivery under way on another thread calls handlers of this component: let it end.
  component_detail::WaitForHandlerCalls([outbox = Outbox_] {
    std::lock_guard lock(outbox->Lock);
    return outbox->Delivering == std::thread::id() ||
           outbox->Delivering == std::this_thread::get_id();
  });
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
  std::vector<TFFmpeg*> engines;
  {
    std::lock_guard lock(TerminateLock_);
    engines.swap(EndedEngines_);
  }
  for (TFFmpeg* engine : engines) delete engine;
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
  if (Working_) throw std::runtime_error(platform::Format("Cannot %s while working.", operation));
}

int TZIvavuZOV::AddTask(const std::string& fileName, const TInputOptions* inputOptions) {
  CheckIdle("AddTask");
  FreeRetiredTasks();
  try {
    auto engine = std::make_unique<TFFmpeg>(MaxFiles);
    if (!OpenTaskInput(*engine, fileName, inputOptions, LastErrMsg_)) return -1;
    auto entry = std::make_unique<TTaskEntry>();
    entry->Engine = engine.release();
    return Tasks_.Add(std::move(entry));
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
  TFFmpeg* engine = Tasks_.Entry(taskIndex).Engine;
  if (!engine) {
    LastErrMsg_ = "the task is set up when its turn comes";
    return false;
  }
  return AddTaskOutput(*engine, fileName, outputOptions, LastErrMsg_);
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
  // Only the routine until its set-up: the engine comes then.
  auto entry = std::make_unique<TTaskEntry>();
  entry->SetupRoutine = std::move(setup);
  entry->SetupState = TTaskEntry::ssWaiting;
  return Tasks_.Add(std::move(entry));
}

bool TZIvavuZOV::RunSetup(TTaskEntry& entry, int index) {
  TFFmpeg* engine = entry.Engine;
  if (!engine) {
    engine = new TFFmpeg(MaxFiles);
    engine->Entry_ = &entry;
    entry.Engine = engine;
  }
  TFFmpeg& task = *engine;
  TTaskSetup setup(*this, task, index);
  std::string error;
  bool ready = false;
  try {
    ready = entry.SetupRoutine && entry.SetupRoutine(setup, error);
  } catch (const std::exception& e) {
    error = e.what();
  }
  // Whatever the routine opened is kept either way; a failed task never runs.
  if (!ready) {
    task.ErrorOccurred = true;
    task.ErrorText = error.empty() ? setup.LastErrMsg() : error;
  }
  entry.SetupRoutine = nullptr;
  task.TerminateCallback = [this](TCustomFFmpeg* sender) { DoTerminate(sender); };
  return ready;
}

void TZIvavuZOV::ReportUnstarted(TTaskEntry& entry) { EndTask(&entry, entry.Engine); }

void TZIvavuZOV::SetupLoop(int lookahead) {
  std::unique_lock lock(TerminateLock_);
  for (;;) {
    if (StopRequested_) return;
    while (SetupCursor_ < TaskCount() &&
           Tasks_.Entry(SetupCursor_).SetupState != TTaskEntry::ssWaiting)
      ++SetupCursor_;
    if (SetupCursor_ >= TaskCount()) return;
    const int index = SetupCursor_;
    if (index >= NextIndex_ + lookahead) {
      SetupWake_.wait(lock);
      continue;
    }
    TTaskEntry& entry = Tasks_.Entry(index);
    entry.SetupState = TTaskEntry::ssPreparing;
    lock.unlock();
    const bool ready = RunSetup(entry, index);
    lock.lock();
    entry.SetupState = ready ? TTaskEntry::ssReady : TTaskEntry::ssFailed;
    // The job slot waiting for it takes it from here.
    SetupWake_.notify_all();
    if (StopRequested_) {
      // Stop skipped the task while it was being set up: it reports from here (a job slot that
      // waited for it may report it too; a task's end counts once).
      if (!ready) {
        entry.Engine.load()->ErrorOccurred = false;
        entry.Engine.load()->ErrorText.clear();
      }
      ReportUnstarted(entry);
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
    DropEvents(-2);
    ++Generation_;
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
  if (TerminateDepth == 0) FreeEndedEngines();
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
        later |= Tasks_.Entry(i).SetupState == TTaskEntry::ssWaiting;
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
      const TTaskEntry& entry = Tasks_.Entry(i);
      {
        // The set-up thread moves a task's state on under this lock.
        std::lock_guard lock(TerminateLock_);
        if (entry.SetupState != TTaskEntry::ssNone && entry.SetupState != TTaskEntry::ssReady)
          continue;
      }
      // An engine freed meanwhile belonged to a task that ended.
      const TFFmpeg* task = entry.Engine;
      while (task && !task->Running() && !task->Terminated()) std::this_thread::yield();
    }
  }
  if (!threadMode) {
    if (!direct.empty() && OnTerminate) OnTerminate(this, direct.front());
    for (;;) {
      TTaskEntry* entry = nullptr;
      int index;
      uint64_t generation;
      bool later;
      {
        std::lock_guard lock(TerminateLock_);
        if (Remaining_ <= 0 || NextIndex_ < 0 || NextIndex_ >= TaskCount()) break;
        --Remaining_;
        index = NextIndex_++;
        entry = &Tasks_.Entry(index);
        generation = Generation_;
        later = entry->SetupState == TTaskEntry::ssWaiting;
        if (later) entry->SetupState = TTaskEntry::ssPreparing;
      }
      bool ready = true;
      if (later) {
        ready = RunSetup(*entry, index);
        std::lock_guard lock(TerminateLock_);
        entry->SetupState = ready ? TTaskEntry::ssReady : TTaskEntry::ssFailed;
      }
      if (!ready) {
        ReportUnstarted(*entry);
      } else {
        TFFmpeg* task = entry->Engine;
        task->ReportInterval = static_cast<int64_t>(ProgressInterval_) * 1000;
        // Inline: returns when the task has ended and reported.
        task->Start(false);
      }
      // Its report was delivered: the engine goes (unless a handler cleared the list), at once
      // when this is the main thread.
      const bool mainThread = platform::IsMainThread();
      {
        std::lock_guard lock(TerminateLock_);
        if (generation == Generation_) ReleaseIfDone(*entry, !mainThread);
      }
      if (mainThread) FreeEndedEngines();
    }
    FreeRetiredTasks();
    FreeEndedEngines();
  }
}

void TZIvavuZOV::SlotLoop() {
  OnSlotThread = true;
  ApplyThreadPriority(ThreadPriority.load());
  std::unique_lock lock(TerminateLock_);
  while (Remaining_ > 0 && NextIndex_ >= 0 && NextIndex_ < TaskCount()) {
    --Remaining_;
    TTaskEntry& entry = Tasks_.Entry(NextIndex_++);
    SetupWake_.notify_all();
    // A task set up later: the set-up thread prepares it while earlier ones convert.
    SetupWake_.wait(lock, [&] {
      return StopRequested_ || (entry.SetupState != TTaskEntry::ssWaiting &&
                                entry.SetupState != TTaskEntry::ssPreparing);
    });
    if (entry.SetupState == TTaskEntry::ssPreparing)
      continue;  // stopped: the set-up thread reports
    if (StopRequested_ || entry.SetupState == TTaskEntry::ssFailed) {
      if (StopRequested_ && entry.SetupState == TTaskEntry::ssFailed) {
        entry.Engine.load()->ErrorOccurred = false;
        entry.Engine.load()->ErrorText.clear();
      }
      ReportUnstarted(entry);  // re-enters TerminateLock_ on this thread
      continue;
    }
    TFFmpeg& task = *entry.Engine;
    task.ReportInterval = static_cast<int64_t>(ProgressInterval_) * 1000;
    entry.Entering = true;
    lock.unlock();
    // Inline on this thread; a task that cannot start reports its end from inside Start.
    task.Start(false);
    lock.lock();
    entry.Entering = false;
    ReleaseIfDone(entry);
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
  std::vector<std::pair<TFFmpeg*, TTaskEntry*>> stoppable;
  std::vector<TTaskEntry*> unstarted;
  {
    std::lock_guard lock(TerminateLock_);
    Remaining_ = 0;
    StopRequested_ = true;
    // The engines collected here stay until this call is done with them.
    ++StopsHoldingEngines_;
    for (int i = 0; i < TaskCount(); ++i) {
      TTaskEntry& entry = Tasks_.Entry(i);
      // A task being set up is reported by the set-up thread once its routine returns (or by
      // the job slot that waits for it); an ended one needs nothing.
      if (entry.SetupState == TTaskEntry::ssPreparing || entry.Reported) continue;
      if (ThreadMode_ && i >= NextIndex_) {
        // Threaded runs: a task no job slot took never starts; it reports from here, without a
        // thread of its own.
        unstarted.push_back(&entry);
      } else if (TFFmpeg* engine = entry.Engine) {
        stoppable.emplace_back(engine, &entry);
      } else if (!ThreadMode_) {
        // Inline runs: an engine for a task never set up, whose stop reports as the others.
        engine = new TFFmpeg(MaxFiles);
        engine->Entry_ = &entry;
        engine->TerminateCallback = [this](TCustomFFmpeg* sender) { DoTerminate(sender); };
        entry.Engine = engine;
        stoppable.emplace_back(engine, &entry);
      }
      // Else a job slot took it and waits for its set-up: the slot reports it.
    }
  }
  SetupWake_.notify_all();
  for (TTaskEntry* entry : unstarted) ReportUnstarted(*entry);
  const auto stopAll = [&](bool andWait) {
    for (auto [task, entry] : stoppable) {
      // A job slot about to start it: stop it once it runs (its start clears an earlier request).
      while (entry->Entering && !task->Running() && !task->Terminated()) std::this_thread::yield();
      task->Stop(andWait);
    }
  };
  const auto letGo = [this] {
    {
      std::lock_guard lock(TerminateLock_);
      --StopsHoldingEngines_;
    }
    QueueFreeEndedEngines();
  };
  if (wait && HandlerDepth > 0) {
    // The handler's own task (and any task waiting for the event lock) can only end after the
    // handler has returned: request now, wait later.
    stopAll(false);
    letGo();
    platform::QueueForMainThread([this, alive = AliveToken()] {
      if (alive.lock()) Stop(true);
    });
    return;
  }
  stopAll(wait);
  letGo();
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
  OnCustomHook.Clear();
  OnPreviewBitmap.Clear();
  OnProgress.Clear();
  DropEvents(-2);
  {
    // Job threads read it under this lock when they queue their end reports.
    std::lock_guard lock(TerminateLock_);
    OnTerminate = nullptr;
  }
  OnTerminate.Clear();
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
    if (!queue.Thread.joinable()) try {
        // The thread shares the queue: a component destroyed from inside one of its reports
        // leaves it behind, and the thread ends on it without touching the component again.
        queue.Thread = std::thread([this, shared = Deliveries_, outbox = Outbox_] {
          TDeliveryQueue& queue = *shared;
          std::unique_lock guard(queue.Lock);
          for (;;) {
            queue.Wake.wait(guard, [&] { return queue.Quit || !queue.Pending.empty(); });
            if (queue.Quit || queue.Pending.empty()) return;
            TDeliveryQueue::TItem item = std::move(queue.Pending.front());
            queue.Pending.pop_front();
            guard.unlock();
            // A task's last progress reaches the main thread before its end is reported.
            if (item.Info.TaskIndex >= 0) FlushProgress(*outbox, item.Info.TaskIndex);
            try {
              item.Handler(this, item.Info);
            } catch (const std::exception& e) {
              LogText(llError, e.what(), this);
            }
            guard.lock();
            if (!queue.Quit) {
              guard.unlock();
              Delivered(item.Generation, item.Info.TaskIndex);
              guard.lock();
            }
            ++queue.Done;
            platform::WakeMainThreadWaits();
          }
        });
      } catch (const std::exception& e) {
        // No thread to be had (out of memory or threads): the caller delivers it once it let go
        // of its lock, as in an inline run.
        LogText(llError, std::string("Cannot start the report thread: ") + e.what(), this);
        direct.push_back(info);
        return;
      }
    queue.Pending.push_back({OnTerminate, info, Generation_});
    ++queue.Issued;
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
    if (!expected.Cut && expected.Duration > 0) {
      expected.Duration = std::max<int64_t>(0, expected.Duration - task.InputTimeJumps);
      for (int64_t* stream : {&expected.VideoDuration, &expected.AudioDuration})
        if (*stream > 0) *stream = std::max<int64_t>(0, *stream - task.InputTimeJumps);
    }
    expected.ReadDuration = task.InputDataLength;
    std::string reason;
    try {
      reason = VerifyOutputFile(WrittenOutputName(task, fileName), expected);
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
  auto* task = static_cast<TFFmpeg*>(sender);
  // Only the run of the task itself ends with Finished set: this is its one end notice, on the
  // thread that ran it, so the check runs beside the other tasks.
  if (task->Finished && !task->ErrorOccurred && VerifyOutputs) VerifyTask(*task);
  CommitTaskOutputs(*task, VerifyOutputs, KeepStoppedOutputs);
  EndTask(nullptr, task);
}

void TZIvavuZOV::EndTask(TTaskEntry* entry, TFFmpeg* engine) {
  TTerminateScope scope;
  std::vector<TTerminateInfo> direct;
  TTerminateEvent handler;
  {
    std::lock_guard lock(TerminateLock_);
    // An engine whose task already ended and let it go (a late stop notice) has no entry.
    if (!entry) entry = engine->Entry_;
    // A task ends once: a repeated notice (stop requests crossing each other) is not counted.
    if (!entry || entry->Reported) return;
    entry->Reported = true;
    handler = OnTerminate;
    const int index = Tasks_.IndexOfEntry(entry);
    // Its pictures still in the outbox would arrive after its end; its last progress is handed
    // over before its end report (the delivery thread waits for it).
    DropPictures(index);
    // The report is queued before the next task starts: a start-up failure of that task
    // re-enters here and must report after this one.
    if (OnTerminate) {
      const size_t before = direct.size();
      Report(TTerminateInfo{index, engine && engine->Finished, engine && engine->ErrorOccurred,
                            engine ? engine->ErrorText : std::string()},
             direct);
      // Queued for the delivery thread (not handed back to be delivered here).
      entry->Delivering = ThreadMode_ && direct.size() == before;
    }
    ++TerminatedCount_;
    if (engine) engine->ReleaseRunState();
    // Threaded runs: the job slot that ran it goes on with the next task.
    if (Remaining_ < 1 && TerminatedCount_ >= TaskCount() && !AllDone_) EndOfRun(direct);
    if (index >= 0) ReleaseIfDone(*entry);
  }
  // Inline mode: handlers run outside the lock, so that one may stop the list (never-started
  // tasks then report from threads of their own, which need the lock).
  for (const TTerminateInfo& info : direct)
    if (handler) handler(this, info);
}

void TZIvavuZOV::Delivered(uint64_t generation, int taskIndex) {
  std::lock_guard lock(TerminateLock_);
  if (generation != Generation_ || taskIndex < 0 || taskIndex >= TaskCount()) return;
  TTaskEntry& entry = Tasks_.Entry(taskIndex);
  entry.Delivering = false;
  ReleaseIfDone(entry);
}

void TZIvavuZOV::ReleaseIfDone(TTaskEntry& entry, bool queueFree) {
  if (!entry.Reported || entry.Delivering || entry.Entering) return;
  TFFmpeg* engine = entry.Engine.exchange(nullptr);
  if (!engine) return;
  engine->Entry_ = nullptr;
  // Freed on the main thread, where callers read the engines of the list.
  if (queueFree && EndedEngines_.empty()) QueueFreeEndedEngines();
  EndedEngines_.push_back(engine);
}

std::weak_ptr<int> TZIvavuZOV::AliveToken() {
  std::lock_guard lock(TerminateLock_);
  return Alive_;
}

void TZIvavuZOV::QueueFreeEndedEngines() {
  platform::QueueForMainThread([this, alive = AliveToken()] {
    if (alive.lock()) FreeEndedEngines();
  });
}

void TZIvavuZOV::FreeEndedEngines() {
  std::vector<TFFmpeg*> engines;
  {
    std::lock_guard lock(TerminateLock_);
    if (StopsHoldingEngines_ > 0) return;  // that Stop queues this again when it is done
    engines.swap(EndedEngines_);
  }
  // Outside the lock: an engine joins the thread that may still be reporting its stop.
  for (TFFmpeg* engine : engines) delete engine;
}

void TZIvavuZOV::DoProgress(TCustomFFmpeg* sender, const TProgressInfo& info) {
  if (!OnProgress) return;
  const int index = Tasks_.IndexOf(sender);
  if (TriggerEventInMainThread && !platform::IsMainThread()) {
    bool post;
    {
      std::lock_guard lock(Outbox_->Lock);
      TOutbox::TProgress& slot = Outbox_->Progress[index];
      slot.Info = info;
      slot.Info.TaskIndex = index;
      slot.Fresh = true;
      post = !std::exchange(Outbox_->Queued, true);
    }
    if (post) QueueOutboxDelivery();
    return;
  }
  // On the task's own thread (an inline run on the main thread, or events asked off it): the
  // task waits for the handler.
  std::lock_guard lock(ProgressLock_);
  ProgressRecord_ = info;
  ProgressRecord_.TaskIndex = index;
  try {
    THandlerScope scope;
    OnProgress(this, &ProgressRecord_);
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
}

void TZIvavuZOV::DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap& bitmap, int frameNumber,
                                 int64_t pts) {
  if (!OnPreviewBitmap) return;
  const int index = Tasks_.IndexOf(sender);
  if (TriggerEventInMainThread && !platform::IsMainThread()) {
    bool post;
    {
      std::lock_guard lock(Outbox_->Lock);
      TOutbox::TPicture& slot = Outbox_->Pictures[index];
      slot.Bitmap = bitmap;
      slot.FrameNumber = frameNumber;
      slot.PTS = pts;
      slot.Fresh = true;
      post = !std::exchange(Outbox_->Queued, true);
    }
    if (post) QueueOutboxDelivery();
    return;
  }
  std::lock_guard lock(PreviewLock_);
  PreviewRecord_ = TPreviewInfo{index, &bitmap, frameNumber, pts};
  try {
    THandlerScope scope;
    OnPreviewBitmap(this, PreviewRecord_);
  } catch (const std::exception& e) {
    LogText(llError, e.what(), this);
  }
}

void TZIvavuZOV::QueueOutboxDelivery() {
  platform::QueueForMainThread([outbox = std::weak_ptr<TOutbox>(Outbox_)] {
    if (auto held = outbox.lock()) DeliverOutbox(held);
  });
}

void TZIvavuZOV::DeliverOutbox(const std::shared_ptr<TOutbox>& outbox) {
  TOutbox& box = *outbox;
  std::unique_lock lock(box.Lock);
  // A handler below on this thread waits (a stop, a dialog) and drains the queue: the delivery
  // under way goes on once that handler returns.
  if (box.Delivering != std::thread::id()) return;
  box.Delivering = std::this_thread::get_id();
  // One round: each task's latest progress, then its latest picture. A picture that arrives
  // meanwhile waits for the next write of its task, so that a fast job never keeps the main
  // thread in here.
  std::vector<int> tasks;
  for (const auto& [task, slot] : box.Progress)
    if (slot.Fresh) tasks.push_back(task);
  for (const int task : tasks) {
    TZIvavuZOV* owner = box.Owner;
    const auto found = box.Progress.find(task);
    if (!owner || found == box.Progress.end() || !found->second.Fresh) continue;
    found->second.Fresh = false;
    TProgressInfo record = found->second.Info;
    box.DeliveringTask = task;
    lock.unlock();
    try {
      owner->OnProgress(owner, &record);
    } catch (const std::exception& e) {
      LogText(llError, e.what(), owner);
    }
    lock.lock();
    box.DeliveringTask = -1;
    box.Delivered.notify_all();
  }
  tasks.clear();
  for (const auto& [task, slot] : box.Pictures)
    if (slot.Fresh) tasks.push_back(task);
  for (const int task : tasks) {
    TZIvavuZOV* owner = box.Owner;
    const auto found = box.Pictures.find(task);
    if (!owner || found == box.Pictures.end() || !found->second.Fresh) continue;
    found->second.Fresh = false;
    std::swap(box.Shown, found->second.Bitmap);
    const TPreviewInfo record{task, &box.Shown, found->second.FrameNumber, found->second.PTS};
    lock.unlock();
    try {
      owner->OnPreviewBitmap(owner, record);
    } catch (const std::exception& e) {
      LogText(llError, e.what(), owner);
    }
    lock.lock();
  }
  box.Delivering = std::thread::id();
  // Progress comes at most every 100 ms a task: what came meanwhile goes in a round of its own
  // (a paused task shows its last record).
  const bool more = box.Owner && std::any_of(box.Progress.begin(), box.Progress.end(),
                                             [](const auto& item) { return item.second.Fresh; });
  box.Queued = more;
  lock.unlock();
  if (more) {
    platform::QueueForMainThread([weak = std::weak_ptr<TOutbox>(outbox)] {
      if (auto held = weak.lock()) DeliverOutbox(held);
    });
  }
  platform::WakeMainThreadWaits();
}

void TZIvavuZOV::DropPictures(int taskIndex) {
  std::lock_guard lock(Outbox_->Lock);
  Outbox_->Pictures.erase(taskIndex);
}

void TZIvavuZOV::FlushProgress(TOutbox& box, int taskIndex) {
  std::unique_lock lock(box.Lock);
  // Bounded: a main thread that does not come by costs the record, not the report.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  box.Delivered.wait_until(lock, deadline, [&] {
    const auto found = box.Progress.find(taskIndex);
    const bool fresh = found != box.Progress.end() && found->second.Fresh;
    return !box.Owner || (!fresh && box.DeliveringTask != taskIndex);
  });
  box.Progress.erase(taskIndex);
}

void TZIvavuZOV::DropEvents(int taskIndex) {
  std::lock_guard lock(Outbox_->Lock);
  if (taskIndex == -2) {
    Outbox_->Progress.clear();
    Outbox_->Pictures.clear();
    return;
  }
  Outbox_->Progress.erase(taskIndex);
  Outbox_->Pictures.erase(taskIndex);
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
