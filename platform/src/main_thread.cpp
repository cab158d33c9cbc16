#include "platform/main_thread.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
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
  std::deque<PendingCall*> calls;
  std::function<void()> wakeHook;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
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
  std::function<void()> wake;
  {
    std::lock_guard guard(queue.lock);
    queue.calls.push_back(&call);
    wake = queue.wakeHook;
  }
  if (wake) wake();
  std::unique_lock guard(queue.lock);
  queue.doneSignal.wait(guard, [&] { return call.done; });
  if (call.error) std::rethrow_exception(call.error);
}

void PostToMainThread(std::function<void()> routine) {
  if (IsMainThread()) {
    routine();
    return;
  }
  Queue& queue = TheQueue();
  auto* call = new PendingCall{nullptr, nullptr, false, std::move(routine)};
  std::function<void()> wake;
  {
    std::lock_guard guard(queue.lock);
    queue.calls.push_back(call);
    wake = queue.wakeHook;
  }
  if (wake) wake();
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
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (onMain) ProcessPendingCalls();
    if (done()) return true;
    if (timeout != std::chrono::milliseconds::max() &&
        std::chrono::steady_clock::now() - start >= timeout)
      return done();
    std::this_thread::sleep_for(slice);
  }
}

unsigned CurrentThreadId() { return static_cast<unsigned>(syscall(SYS_gettid)); }

}  // namespace platform
