#pragma once
// The conversion component: an ordered list of tasks (one engine each while it is set up and runs,
// one input, up to 20 outputs), run with a chosen number of worker threads, paused, resumed and
// stopped as a whole, with progress, preview, frame-hook and termination events.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "component/av_probe.h"
#include "component/event_handler.h"
#include "component/output_check.h"
#include "component/task_options.h"
#include "engine/custom_ffmpeg.h"

struct AVFormatContext;
class TZIvavuZOV;

// A task ended (TaskIndex >= 0) or the whole run ended (TaskIndex -1).
struct TTerminateInfo {
  int TaskIndex = 0;
  bool Finished = false;
  bool ErrorOccurred = false;
  std::string ErrorText;
};

// A decoded picture of a task; the bitmap belongs to the component and is valid during the call.
struct TPreviewInfo {
  int TaskIndex = 0;
  const TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0;
};

// A picture on its way to the encoder; the handler may edit Bitmap and clear Update to keep the
// original, or set StopHook to stop hooking for the rest of the task.
struct THookInfo {
  int TaskIndex = 0;
  TBitmap* Bitmap = nullptr;
  int FrameNumber = 0;
  int64_t PTS = 0;
  bool Update = true;
  bool StopHook = false;
};
using PHookInfo = THookInfo*;

using TCustomHookEvent = std::function<void(TZIvavuZOV* Sender, PHookInfo AHookInfo)>;
using TPreviewBitmapEvent =
    std::function<void(TZIvavuZOV* Sender, const TPreviewInfo& APreviewInfo)>;
using TProgressEvent = std::function<void(TZIvavuZOV* Sender, PProgressInfo AProgressInfo)>;
using TTerminateEvent =
    std::function<void(TZIvavuZOV* Sender, const TTerminateInfo& ATerminateInfo)>;

class TFFmpeg;

// What a task set up later may do with its engine: the same steps as AddTask and SetOutputFile.
class TTaskSetup {
 public:
  // Opens the task's input (as AddTask); false with LastErrMsg.
  bool OpenInput(const std::string& fileName, const TInputOptions* inputOptions = nullptr);
  // Adds an output (as SetOutputFile); false with LastErrMsg.
  bool AddOutput(const std::string& fileName, const TOutputOptions* outputOptions = nullptr);
  const std::string& LastErrMsg() const { return LastErrMsg_; }
  int TaskIndex() const { return TaskIndex_; }
  // The probe of the input opened last, attached to it: what the file holds, without reading
  // it a second time. Only after OpenInput succeeded.
  TAVProbe& InputProbe();

 private:
  friend class TZIvavuZOV;
  TTaskSetup(TZIvavuZOV& owner, TFFmpeg& task, int taskIndex)
      : Owner_(owner), Task_(task), TaskIndex_(taskIndex) {}
  TZIvavuZOV& Owner_;
  TFFmpeg& Task_;
  int TaskIndex_;
  std::string LastErrMsg_;
};

// Sets up a task when its turn approaches: opens its input and adds its outputs through setup;
// returns false with the reason, which the task then reports as its error.
using TTaskSetupRoutine = std::function<bool(TTaskSetup& setup, std::string& error)>;

struct TTaskEntry;

// One task's engine, with a probe per opened input.
class TFFmpeg : public TCustomFFmpeg {
 public:
  explicit TFFmpeg(int maxFiles);
  ~TFFmpeg() override;
  // The probe of input i, created on first use.
  TAVProbe& Probe(int inputIndex);
  // Frees what only its run needed (option sets, the output checks) once its end is reported;
  // its results (Finished, ErrorOccurred, ErrorText) stay.
  void ReleaseRunState();
  // Each output file with what it must hold, checked when the task ends without error.
  std::vector<std::pair<std::string, TOutputExpectation>> OutputChecks;

 protected:
  void InputsClosing() override;

 private:
  friend class TZIvavuZOV;
  friend class TFFmpegList;
  // Reads as a task that ended (the stand-in of tasks whose engine was freed).
  void MarkEnded() { Terminated_ = true; }
  TTaskEntry* Entry_ = nullptr;  // its place in the list
  std::vector<std::unique_ptr<TAVProbe>> Probes_;
};

// A task's place in the list: its engine while it has one, and where its run stands (changed
// under the component's terminate lock, unless said otherwise).
struct TTaskEntry {
  enum TSetupState { ssNone, ssWaiting, ssPreparing, ssReady, ssFailed };
  TTaskEntry() = default;
  TTaskEntry(const TTaskEntry&) = delete;
  TTaskEntry& operator=(const TTaskEntry&) = delete;
  ~TTaskEntry() { delete Engine.load(); }
  // Owned; null before a task added with AddTaskLater is set up and once an ended task's engine
  // was freed. Read without a lock.
  std::atomic<TFFmpeg*> Engine{nullptr};
  int Index = 0;
  // A task added with AddTaskLater: its routine and where its set-up stands.
  TTaskSetupRoutine SetupRoutine;
  TSetupState SetupState = ssNone;
  // Its end was counted (read without a lock).
  std::atomic<bool> Reported{false};
  // Its end report waits for the delivery thread.
  bool Delivering = false;
  // A job slot of a threaded run is about to start it or runs it (read without a lock).
  std::atomic<bool> Entering{false};
};

// The owning ordered task list.
class TFFmpegList {
 public:
  TFFmpegList();
  int Add(std::unique_ptr<TTaskEntry> entry);
  void Delete(int index);
  void Clear();
  // The engine of a task. A task without one (set up later and not set up yet, or ended with its
  // engine freed once its end report was delivered) reads as an idle engine, terminated when the
  // task has ended. Engines are freed on the main thread: read them there.
  TFFmpeg& Items(int index) const;
  int IndexOf(const TCustomFFmpeg* task) const;
  int Count() const { return static_cast<int>(Entries_.size()); }
  TTaskEntry& Entry(int index) const;
  // The index of the entry in this list, or -1.
  int IndexOfEntry(const TTaskEntry* entry) const;

  void PauseAll();
  void ResumeAll();
  void StopAll(bool wait);
  void SetPreview(bool value);
  void SetPreviewBitmap(bool value);

 private:
  std::vector<std::unique_ptr<TTaskEntry>> Entries_;
  // What Items shows for tasks without an engine.
  std::unique_ptr<TFFmpeg> Unset_;
  std::unique_ptr<TFFmpeg> Ended_;
};

class TZIvavuZOV {
 public:
  TZIvavuZOV();
  virtual ~TZIvavuZOV();
  TZIvavuZOV(const TZIvavuZOV&) = delete;
  TZIvavuZOV& operator=(const TZIvavuZOV&) = delete;

  static constexpr int MaxFiles = 20;
  static constexpr int Verbose = 1;
  static const char* Version() { return "3.3"; }
  std::string About;

  // Library loading: the conversion set from path (a folder; empty = default search).
  bool LoadAVLib(const std::string& path);
  bool AVLibLoaded() const;

  // Adds a task for the input file; the task index, or -1 with LastErrMsg.
  int AddTask(const std::string& fileName, const TInputOptions* inputOptions = nullptr);
  // Adds an output to a task; false with LastErrMsg.
  bool SetOutputFile(int taskIndex, const std::string& fileName,
                     const TOutputOptions* outputOptions = nullptr);
  // Adds a task that is set up later by setup: in a run, while earlier tasks convert, on a thread
  // of the component, a few tasks ahead of the ones running (inline runs set it up just before
  // it runs). A failed set-up is the task's error in its end report. Returns the task index.
  int AddTaskLater(TTaskSetupRoutine setup);
  void RemoveTask(int taskIndex);
  void ClearTasks();
  int TaskCount() const { return Tasks_.Count(); }
  // The tasks, for reading their engines' state (outputs, results).
  const TFFmpegList& Tasks() const { return Tasks_; }
  // The opened input's demuxer context (its duration is in microseconds).
  AVFormatContext* InputFormatContext(int taskIndex, int inputIndex) const;

  // threadCount > 0: that many workers at a time, returns at once; otherwise the tasks run one
  // after another on the calling thread and it returns after the end-of-run event.
  void StartTask(int threadCount);
  void Pause();
  void Resume();
  // Stops every task; tasks that never started still report. With wait, returns when every
  // running task has ended (the main thread keeps running queued calls meanwhile). Called from
  // inside a handler whose task waits for it (OnCustomHook, or an event called on the task's own
  // thread), it only requests the stop; the wait follows on the main thread once the handler
  // has returned (a queued call).
  void Stop(bool wait);
  // Clears every handler for good (a window closing): events and end reports not yet delivered
  // are dropped, and calls under way on other threads are waited for, so no handler of the
  // caller's runs once this returns. Safe at any moment of a run.
  void DetachHandlers();

  bool Preview() const { return Preview_; }
  void SetPreview(bool value);
  bool PreviewBitmap() const { return PreviewBitmap_; }
  void SetPreviewBitmap(bool value);
  int ProgressInterval() const { return ProgressInterval_; }
  void SetProgressInterval(int milliseconds);

  std::atomic<TThreadPriority> ThreadPriority{tpNormal};
  // Progress and preview pictures reach their handlers on the main thread: a worker leaves them
  // in an outbox (progress keeps the latest record of each task, a picture is copied, the latest
  // one of each task kept) and goes on at once. A task's last progress is handed over before its
  // end report and its undelivered pictures are dropped, so none arrives after the report. Off:
  // they are called on the task's thread.
  std::atomic<bool> TriggerEventInMainThread{true};
  // Outputs of a task that ended without error are read back (VerifyOutputFile) before its end
  // is reported; one that fails turns the task's end into an error with the reason.
  std::atomic<bool> VerifyOutputs{true};
  // A task stopped by the user keeps what it wrote under a name that says it is unfinished
  // (output_commit.h); without, it is removed.
  std::atomic<bool> KeepStoppedOutputs{true};

  // OnCustomHook is called on the task's thread, which waits for it (the one synchronous event).
  TEventHandler<void(TZIvavuZOV*, PHookInfo)> OnCustomHook;
  TEventHandler<void(TZIvavuZOV*, const TPreviewInfo&)> OnPreviewBitmap;
  TEventHandler<void(TZIvavuZOV*, PProgressInfo)> OnProgress;
  // Thread mode: called on a delivery thread of the component, in the order the ends happened.
  TEventHandler<void(TZIvavuZOV*, const TTerminateInfo&)> OnTerminate;

  const std::string& LastErrMsg() const { return LastErrMsg_; }
  TAVProbe& Probe() { return Probe_; }
  bool Working() const { return Working_; }
  bool AllDone() const { return AllDone_; }

 protected:
  // Called back by the engines, on the thread that runs them.
  virtual void DoCustomHook(TCustomFFmpeg* sender, TBitmap& bitmap, int frameNumber, int64_t pts,
                            bool& update, bool& stopHook);
  virtual void DoPreviewBitmap(TCustomFFmpeg* sender, const TBitmap& bitmap, int frameNumber,
                               int64_t pts);
  virtual void DoProgress(TCustomFFmpeg* sender, const TProgressInfo& info);
  virtual void DoTerminate(TCustomFFmpeg* sender);

 private:
  struct TDeliveryQueue;
  struct TOutbox;

  friend class TTaskSetup;
  void CheckIdle(const char* operation) const;
  // A job slot of a threaded run: runs the list's next tasks one after another on its thread,
  // until none is left.
  void SlotLoop();
  // Waits for the job slots to end and joins them (not from a slot itself).
  void JoinSlots();
  // Both return false with the reason in error; used by AddTask, SetOutputFile and TTaskSetup.
  bool OpenTaskInput(TFFmpeg& task, const std::string& fileName, const TInputOptions* inputOptions,
                     std::string& error);
  bool AddTaskOutput(TFFmpeg& task, const std::string& fileName,
                     const TOutputOptions* outputOptions, std::string& error);
  // Gives a task set up later its engine and runs its routine (the task is ssPreparing); true
  // when it is ready to start.
  bool RunSetup(TTaskEntry& entry, int index);
  // The set-up thread of a run: prepares tasks added with AddTaskLater in list order, a few
  // ahead of the next one to start, and starts those whose turn came while they were prepared.
  void SetupLoop(int lookahead);
  // Reports a task that never ran (failed set-up, or stopped before it was set up).
  void ReportUnstarted(TTaskEntry& entry);
  // Counts a task's end once and reports it (engine: its engine, null for one never set up).
  // (entry null: the engine's own).
  void EndTask(TTaskEntry* entry, TFFmpeg* engine);
  // Under TerminateLock_: once an ended task's end report has been delivered and no job slot
  // holds it, its engine is handed to the main thread to be freed (FreeEndedEngines; queued
  // there unless queueFree is false: the caller frees them itself).
  void ReleaseIfDone(TTaskEntry& entry, bool queueFree = true);
  // Main thread: frees the engines released so far, unless a Stop still holds engines.
  void FreeEndedEngines();
  void QueueFreeEndedEngines();
  void JoinSetupThread();
  // Hands a report to OnTerminate: a delivery thread of its own in thread mode (in order of the
  // calls), else kept in direct for the caller to deliver once TerminateLock_ is released.
  void Report(const TTerminateInfo& info, std::vector<TTerminateInfo>& direct);
  // The delivery thread delivered a task's report.
  void Delivered(uint64_t generation, int taskIndex);
  void EndOfRun(std::vector<TTerminateInfo>& direct);
  // Reads the outputs of a task that ended without error back; a failure becomes its error.
  void VerifyTask(TFFmpeg& task);
  void FreeRetiredTasks();
  // Posts a delivery of the outbox to the main thread; runs there, for as long as it has events.
  void QueueOutboxDelivery();
  static void DeliverOutbox(const std::shared_ptr<TOutbox>& outbox);
  // Drops the undelivered events of a task (or of every task: -2), or only its pictures.
  void DropEvents(int taskIndex);
  void DropPictures(int taskIndex);
  // The delivery thread, before a task's end report: waits (briefly) until the task's last
  // progress record has been handed to its handler, then drops what is left of it.
  static void FlushProgress(TOutbox& box, int taskIndex);

  TFFmpegList Tasks_;
  TAVProbe Probe_;
  std::string LastErrMsg_;
  std::atomic<bool> Preview_{false};
  std::atomic<bool> PreviewBitmap_{false};
  std::atomic<int> ProgressInterval_{500};

  // Run state; changed under TerminateLock_ while a run is under way.
  std::atomic<bool> Working_{false};
  std::atomic<bool> ThreadMode_{false};
  std::atomic<bool> AllDone_{false};
  int Remaining_ = 0;
  int NextIndex_ = -1;
  int TerminatedCount_ = 0;
  bool StopRequested_ = false;
  std::condition_variable_any SetupWake_;
  std::vector<std::thread> Slots_;
  int SlotsRunning_ = 0;
  int SetupCursor_ = 0;  // no task before it waits for its set-up
  std::thread SetupThread_;
  std::atomic<bool> SetupDone_{true};

  std::recursive_mutex TerminateLock_;
  std::mutex ProgressLock_;
  std::mutex PreviewLock_;
  std::mutex HookLock_;
  TProgressInfo ProgressRecord_;
  TPreviewInfo PreviewRecord_;
  THookInfo HookRecord_;
  std::shared_ptr<TDeliveryQueue> Deliveries_;
  std::shared_ptr<TOutbox> Outbox_;
  // Held while the component exists: a deferred stop wait does nothing once it is gone.
  // Read and reset under TerminateLock_ (AliveToken).
  std::shared_ptr<int> Alive_ = std::make_shared<int>(0);
  std::weak_ptr<int> AliveToken();
  // Tasks cleared from inside their own end report, freed once their run has unwound.
  std::vector<TFFmpegList> Retired_;
  // The list's generation: a report queued before the list was cleared names no task of it.
  uint64_t Generation_ = 0;
  // Engines of ended tasks waiting to be freed on the main thread, and the Stop calls that hold
  // engines meanwhile (they are freed once none does).
  std::vector<TFFmpeg*> EndedEngines_;
  int StopsHoldingEngines_ = 0;
};
