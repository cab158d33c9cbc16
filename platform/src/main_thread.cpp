#include "platform/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace platform {

namespace {

struct PendingCall {
  const std::function<void()>* routine;
  std::exception_ptr error;
  bool done = false;
  std::function<void()> owned;  // a posted call: runs its own copy, nobody waits for it
};

struct Queue {
  std::mutex lock;
  std::condition_variable doneSignal;
  // Signalled when a call is queued or a waited-for condition may have changed.
  std::condition_variable waitSignal;
  uint64_t wakes = 0;
  std::deque<PendingCall*> calls;
  std::function<void()> wakeHook;
};

// Queues a call and wakes whoever waits or drains.
void Enqueue(Queue& queue, PendingCall* call) {
  std::function<void()> wake;
  {
    std::lock_guard guard(queue.lock);
    queue.calls.push_back(call);
    ++queue.wakes;
    wake = queue.wakeHook;
  }
  queue.waitSignal.notify_all();
  if (wake) wake();
}

// Never destroyed: a short-lived delivery thread may still signal it while the process exits.
Queue& TheQueue() {
  static Queue* const queue = new Queue;
  return *queue;
}

std::atomic<std::thread::id> mainThreadId{std::this_thread::get_id()};

}  // namespace

void SetMainThread() { mainThreadId = std::this_thread::get_id(); }

bool IsMainThread() { return std::this_thread::get_id() == mainThreadId.load(); }

void CallInMainThread(const std::function<void()>& routine) {
  if (IsMainThread()) {
    routine();
    return;
  }
  Queue& queue = TheQueue();
  PendingCall call{&routine, nullptr, false, {}};
  Enqueue(queue, &call);
  std::unique_lock guard(queue.lock);
  queue.doneSignal.wait(guard, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

void PostToMainThread(std::function<void()> routine) {
  if (IsMainThread()) {
    routine();
    return;
  }
  QueueForMainThread(std::move(routine));
}

void QueueForMainThread(std::function<void()> routine) {
  Enqueue(TheQueue(), new PendingCall{nullptr, nullptr, false, std::move(routine)});
}

void WakeMainThreadWaits() {
  Queue& queue = TheQueue();
  {
    std::lock_guard guard(queue.lock);
    ++queue.wakes;
  }
  queue.waitSignal.notify_all();
}

int ProcessPendingCalls() {
  Queue& queue = TheQueue();
  int count = 0;
  for (;;) {
    PendingCall* call;
    {
      std::lock_guard guard(queue.lock);
      if (queue.calls.empty()) break;
      call = queue.calls.front();
      queue.calls.pop_front();
    }
    if (call->owned) {
      try {
        call->owned();
      } catch (...) {
        // nobody waits for a posted call: its failure ends with it
      }
      delete call;
      ++count;
      continue;
    }
    try {
      (*call->routine)();
    } catch (...) {
      call->error = std::current_exception();
    }
    {
      std::lock_guard guard(queue.lock);
      call->done = true;
    }
    queue.doneSignal.notify_all();
    ++count;
  }
  return count;
}

void SetMainThreadWakeHook(std::function<void()> hook) {
  Queue& queue = TheQueue();
  std::lock_guard guard(queue.lock);
  queue.wakeHook = std::move(hook);
}

bool WaitWhileDraining(const std::function<bool()>& done, std::chrono::milliseconds slice,
                       std::chrono::milliseconds timeout) {
  const bool onMain = IsMainThread();
  Queue& queue = TheQueue();
  const auto start = std::chrono::steady_clock::now();
  const bool bounded = timeout != std::chrono::milliseconds::max();
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard guard(queue.lock);
      seen = queue.wakes;
    }
    if (onMain) ProcessPendingCalls();
    if (done()) return true;
    auto wake = std::chrono::steady_clock::now() + slice;
    if (bounded) {
      const auto end = start + timeout;
      if (std::chrono::steady_clock::now() >= end) return done();
      wake = std::min(wake, end);
    }
    // Sleeps until a call is queued, a waker signals, or the slice ends (conditions nobody
    // signals are still seen at the next slice).
    std::unique_lock guard(queue.lock);
    queue.waitSignal.wait_until(
        guard, wake, [&] { return queue.wakes != seen || (onMain && !queue.calls.empty()); });
  }
}

unsigned CurrentThreadId() { return static_cast<unsigned>(syscall(SYS_gettid)); }

}  // namespace platform
