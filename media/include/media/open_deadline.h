#pragma once
// A time limit on opening a source. The libraries ask the format context's interrupt callback
// between reads; while the limit is armed, the opening gives up (the library returns
// AVERROR_EXIT) once the source has delivered nothing for the quiet time. A source that keeps
// delivering, however slowly (a file on a slow network share), is never cut off for being slow;
// the hard limit only ends an opening that trickles on for minutes. After the opening the limit is
// disarmed and only the owner's stop flag (if any) interrupts reads.
//
// The object must outlive the context it is attached to: the libraries keep the callback for the
// context's whole life.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

struct AVFormatContext;

class TOpenDeadline {
 public:
  static constexpr std::chrono::milliseconds DefaultQuiet{15000};
  static constexpr std::chrono::milliseconds DefaultHard{300000};

  // Installs the callback on a context made with avformat_alloc_context, before it is opened.
  // `stop` (optional) interrupts reads at any time while it is true.
  void Attach(AVFormatContext* context, const std::atomic<bool>* stop = nullptr);
  // Starts an opening stage; the context's reads are timed from now.
  void Arm(std::chrono::milliseconds quiet = DefaultQuiet,
           std::chrono::milliseconds hard = DefaultHard);
  // The stage is over (also after a failed open: the context may be gone).
  void Disarm();
  // The last stage was ended by the limit.
  bool Expired() const { return Expired_.load(); }
  // The message for a source whose opening ran out of time.
  std::string Message(const std::string& fileName) const;

  static int Callback(void* opaque);

 private:
  int Check();

  AVFormatContext* Context_ = nullptr;
  const std::atomic<bool>* Stop_ = nullptr;
  std::atomic<bool> Armed_{false};
  std::atomic<bool> Expired_{false};
  std::chrono::steady_clock::time_point Start_{};
  std::chrono::steady_clock::time_point LastProgress_{};
  std::chrono::milliseconds Quiet_{DefaultQuiet};
  std::chrono::milliseconds Hard_{DefaultHard};
  int64_t LastBytes_ = -1;
  int64_t LastPosition_ = -1;
};
