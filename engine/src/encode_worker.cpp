#include "engine/encode_worker.h"

#include <exception>

#include "engine/ffmpeg_exception.h"
#include "media/ff.h"
#include "media/log_router.h"

TEncodeWorker::TEncodeWorker(TEncodeRoutine encode) : Encode_(std::move(encode)) {
  // What the encoder logs here belongs to the job whose pictures these are: its lines carry the
  // job thread's id (a command line groups a file's error lines by it).
  const unsigned owner = TFFLogger::LogThreadId();
  Thread_ = std::thread([this, owner] {
    TFFLogger::SetThreadAlias(owner);
    Loop();
  });
}

TEncodeWorker::~TEncodeWorker() {
  {
    std::lock_guard guard(Lock_);
    Quit_ = true;
  }
  Wake_.notify_all();
  Thread_.join();
  for (auto& item : Queue_) ff::av_frame_free(&item.second);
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
  Room_.wait(guard, [this] { return (Queue_.empty() && !Busy_) || Failed_; });
  ThrowIfFailed();
}

void TEncodeWorker::Loop() {
  std::unique_lock guard(Lock_);
  for (;;) {
    Wake_.wait(guard, [this] { return Quit_ || !Queue_.empty(); });
    if (Quit_) return;
    auto [ost, frame] = Queue_.front();
    Queue_.pop_front();
    Busy_ = true;
    guard.unlock();
    Room_.notify_all();
    std::string error;
    bool failed = false;
    try {
      Encode_(*ost, frame);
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
      for (auto& item : Queue_) ff::av_frame_free(&item.second);
      Queue_.clear();
    }
    Room_.notify_all();
  }
}
