/*
 * Stops a format context's blocking reads when the caller's stop flag is set or an armed deadline
 * passes. Attach installs Callback as the context's interrupt hook with this object as opaque, so
 * the object must outlive that use. Arm starts the clock, and Check returns 1 to abort.
 */
#include "media/open_deadline.h"

#include "media/ff.h"

void TOpenDeadline::Attach(AVFormatContext* context, const std::atomic<bool>* stop) {
  Context_ = context;
  Stop_ = stop;
  context->interrupt_callback.callback = &TOpenDeadline::Callback;
  context->interrupt_callback.opaque = this;
}

void TOpenDeadline::Arm(std::chrono::milliseconds quiet, std::chrono::milliseconds hard) {
  Quiet_ = quiet;
  Hard_ = hard;
  Start_ = LastProgress_ = std::chrono::steady_clock::now();
  // -1 means nothing seen yet, so the first check with a byte stream counts as progress.
  LastBytes_ = LastPosition_ = -1;
  Expired_ = false;
  Armed_ = true;
}

void TOpenDeadline::Disarm() { Armed_ = false; }

std::string TOpenDeadline::Message(const std::string& fileName) const {
  return "打开源文件超时（" + std::to_string(Quiet_.count() / 1000) + " 秒内没有读到数据）：" +
         fileName;
}

int TOpenDeadline::Callback(void* opaque) { return static_cast<TOpenDeadline*>(opaque)->Check(); }

// Runs on the thread that reads the context, between its reads.
int TOpenDeadline::Check() {
  // A stop aborts without setting Expired_, so a caller can tell it apart from a timeout.
  if (Stop_ && Stop_->load()) return 1;
  if (!Armed_.load()) return 0;
  const auto now = std::chrono::steady_clock::now();
  // Progress: the byte stream (made during the open) has read more or moved.
  const AVIOContext* io = Context_ ? Context_->pb : nullptr;
  const int64_t bytes = io ? io->bytes_read : -1;
  const int64_t position = io ? io->pos : -1;
  if (bytes != LastBytes_ || position != LastPosition_) {
    LastBytes_ = bytes;
    LastPosition_ = position;
    LastProgress_ = now;
  }
  if (now - LastProgress_ < Quiet_ && now - Start_ < Hard_) return 0;
  Expired_ = true;
  return 1;
}
