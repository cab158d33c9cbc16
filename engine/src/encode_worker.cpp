/*
 * Runs encoding beside the job thread: TEncodeWorker queues frame references and encodes them one
 * by one on a borrowed TCodingThread. Push blocks while the queue holds Depth frames, and Loop
 * encodes each frame outside the lock. The first failure is stored and empties the queue, so the
 * next Push or Finish throws its message. Coding threads are pooled per constructing thread, up to
 * four idle ones; the destructor waits for Loop to end before it returns its thread to the pool.
 */
#include "engine/encode_worker.h"

#include <pthread.h>

#include <exception>
#include <new>
#include <thread>
#include <vector>

#include "engine/ffmpeg_exception.h"
#include "media/ff.h"
#include "media/log_router.h"

// A thread that runs one routine at a time and waits for the next between them.
class TCodingThread {
 public:
  TCodingThread() : Thread_([this] { Loop(); }) {}
  ~TCodingThread() {
    {
      // Quit_ is set under the lock so Loop cannot test it and then miss the wake-up.
      std::lock_guard guard(Lock_);
      Quit_ = true;
    }
    Wake_.notify_all();
    Thread_.join();
  }
  void Run(std::function<void()> routine) {
    {
      std::lock_guard guard(Lock_);
      Routine_ = std::move(routine);
    }
    Wake_.notify_all();
  }

 private:
  void Loop() {
    pthread_setname_np(pthread_self(), "vod-encode");
    std::unique_lock guard(Lock_);
    for (;;) {
      // A routine handed in before quitting still runs; the loop exits only once none is pending.
      Wake_.wait(guard, [this] { return Quit_ || Routine_; });
      if (!Routine_) return;
      const std::function<void()> routine = std::move(Routine_);
      Routine_ = nullptr;
      guard.unlock();
      routine();
      guard.lock();
    }
  }

  std::mutex Lock_;
  std::condition_variable Wake_;
  std::function<void()> Routine_;
  bool Quit_ = false;
  std::thread Thread_;
};

namespace {

// The idle coding threads of the thread that runs jobs, joined when it ends.
struct TIdleCodingThreads {
  static constexpr size_t Kept = 4;
  std::vector<std::unique_ptr<TCodingThread>> Threads;
};
// thread_local: the pool belongs to the thread that runs the destructor, and its threads are
// joined when that thread ends.
thread_local TIdleCodingThreads IdleCodingThreads;

}  // namespace

TEncodeWorker::TEncodeWorker(TEncodeRoutine encode) : Encode_(std::move(encode)) {
  std::vector<std::unique_ptr<TCodingThread>>& idle = IdleCodingThreads.Threads;
  if (idle.empty()) {
    Thread_ = std::make_unique<TCodingThread>();
  } else {
    Thread_ = std::move(idle.back());
    idle.pop_back();
  }
  // What the encoder logs here belongs to the job whose pictures these are: its lines carry the
  // job thread's id (a command line groups a file's error lines by it).
  const unsigned owner = TFFLogger::LogThreadId();
  // Set before the routine starts, so a destructor called at once still waits for Loop to return.
  Running_ = true;
  Thread_->Run([this, owner] {
    TFFLogger::SetThreadAlias(owner);
    Loop();
    std::lock_guard guard(Lock_);
    Running_ = false;
    Room_.notify_all();
  });
}

TEncodeWorker::~TEncodeWorker() {
  {
    std::unique_lock guard(Lock_);
    Quit_ = true;
    Wake_.notify_all();
    // Waits until Loop has returned, so neither the frames nor Thread_ are used by it any more.
    Room_.wait(guard, [this] { return !Running_; });
  }
  for (auto& item : Queue_) ff::av_frame_free(&item.second);
  // Kept for the next job of this thread.
  std::vector<std::unique_ptr<TCodingThread>>& idle = IdleCodingThreads.Threads;
  if (idle.size() < TIdleCodingThreads::Kept) idle.push_back(std::move(Thread_));
}

void TEncodeWorker::ThrowIfFailed() {
  if (Failed_) throw FFmpegException(Error_);
}

void TEncodeWorker::Push(TOutputStream& ost, const AVFrame* frame) {
  AVFrame* copy = ff::av_frame_alloc();
  if (!copy || ff::av_frame_ref(copy, frame) < 0) {
    ff::av_frame_free(&copy);
    throw FFmpegException("Not enough memory");
  }
  std::unique_lock guard(Lock_);
  // Blocks the job thread while the queue is full; after a failure it returns at once and throws
  // instead.
  Room_.wait(guard, [this] { return Queue_.size() < Depth || Failed_; });
  if (Failed_) {
    ff::av_frame_free(&copy);
    ThrowIfFailed();
  }
  Queue_.emplace_back(&ost, copy);
  guard.unlock();
  Wake_.notify_one();
}

void TEncodeWorker::Finish() {
  std::unique_lock guard(Lock_);
  // Busy_ covers the frame already taken off the queue but still being encoded.
  Room_.wait(guard, [this] { return (Queue_.empty() && !Busy_) || Failed_; });
  ThrowIfFailed();
}

void TEncodeWorker::Loop() {
  std::unique_lock guard(Lock_);
  for (;;) {
    Wake_.wait(guard, [this] { return Quit_ || !Queue_.empty(); });
    // Frames still queued at quit are freed by the destructor.
    if (Quit_) return;
    auto [ost, frame] = Queue_.front();
    Queue_.pop_front();
    Busy_ = true;
    guard.unlock();
    // Wakes a Push that was waiting for room.
    Room_.notify_all();
    std::string error;
    bool failed = false;
    try {
      Encode_(*ost, frame);
    } catch (const std::bad_alloc&) {
      failed = true;
      // A fixed message is used for out-of-memory failures.
      error = "内存不足";
    } catch (const std::exception& e) {
      failed = true;
      error = e.what();
    }
    ff::av_frame_free(&frame);
    guard.lock();
    Busy_ = false;
    if (failed) {
      Failed_ = true;
      Error_ = error;
      // Queued frames are dropped after the first failure, and Failed_ stays set, so every later
      // Push or Finish throws.
      for (auto& item : Queue_) ff::av_frame_free(&item.second);
      Queue_.clear();
    }
    Room_.notify_all();
  }
}
