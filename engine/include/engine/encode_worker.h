#pragma once
// Codes the pictures of one video output stream on a thread of its own, so that the loop reading,
// decoding and filtering the next pictures (and handling the sound) runs beside the encoder
// instead of waiting for it. Pictures queue in order; at most a few wait, so memory stays flat.
// The thread is kept by the thread that ran the job (a job slot) for its next jobs: a long batch
// starts a few coding threads, not one per file.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

struct AVFrame;
struct TOutputStream;
class TCodingThread;

class TEncodeWorker {
 public:
  // Codes one picture of a stream (as the loop would) and may throw; runs on the worker thread.
  using TEncodeRoutine = std::function<void(TOutputStream& ost, AVFrame* frame)>;
  explicit TEncodeWorker(TEncodeRoutine encode);
  // Drops what still waits and waits for the picture being coded.
  ~TEncodeWorker();
  TEncodeWorker(const TEncodeWorker&) = delete;
  TEncodeWorker& operator=(const TEncodeWorker&) = delete;

  // Queues a new reference to frame, waiting while the queue is full. Throws FFmpegException
  // with the worker's error once coding failed (nothing more is coded after that).
  void Push(TOutputStream& ost, const AVFrame* frame);
  // Waits until every queued picture is coded; throws the worker's error like Push.
  void Finish();

 private:
  void Loop();
  void ThrowIfFailed();  // under Lock_

  static constexpr size_t Depth = 2;
  TEncodeRoutine Encode_;
  std::mutex Lock_;
  std::condition_variable Wake_;  // work queued, or quitting
  std::condition_variable Room_;  // room in the queue, a picture coded, or a failure
  std::deque<std::pair<TOutputStream*, AVFrame*>> Queue_;
  bool Busy_ = false;
  bool Quit_ = false;
  bool Failed_ = false;
  bool Running_ = false;  // Loop has not returned yet
  std::string Error_;
  std::unique_ptr<TCodingThread> Thread_;
};
