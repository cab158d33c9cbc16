#pragma once
// An event handler of the conversion component, set, cleared and called from different threads:
// a call runs a copy of the handler taken under a lock, and Clear returns only once no call that
// started before it is still running on another thread. Assigned like a std::function.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace component_detail {

// The handlers being called on this thread, innermost last.
inline std::vector<const void*>& HandlerCallStack() {
  thread_local std::vector<const void*> stack;
  return stack;
}

// Waits until done() holds: on the main thread while running its queued calls (a handler under
// way may be waiting for one), elsewhere by polling.
void WaitForHandlerCalls(const std::function<bool()>& done);
// Tells such a wait that a call ended.
void HandlerCallEnded();

}  // namespace component_detail

template <class Signature>
class TEventHandler;

template <class R, class... Args>
class TEventHandler<R(Args...)> {
 public:
  using TFunction = std::function<R(Args...)>;

  TEventHandler() = default;
  // A copy holds the handler as it is now (a std::function made from a handler copies it so).
  TEventHandler(const TEventHandler& other) {
    std::lock_guard lock(other.Lock_);
    Function_ = other.Function_;
  }
  TEventHandler& operator=(const TEventHandler&) = delete;

  TEventHandler& operator=(TFunction function) {
    auto next = function ? std::make_shared<const TFunction>(std::move(function)) : nullptr;
    {
      std::lock_guard lock(Lock_);
      Function_.swap(next);
    }
    return *this;  // the old handler goes outside the lock
  }
  TEventHandler& operator=(std::nullptr_t) { return *this = TFunction(); }

  explicit operator bool() const {
    std::lock_guard lock(Lock_);
    return Function_ != nullptr;
  }
  // Calls the handler if one is set (R() otherwise).
  R operator()(Args... args) const {
    std::shared_ptr<const TFunction> function;
    {
      std::lock_guard lock(Lock_);
      if (!Function_) return R();
      function = Function_;
      ++Calls_;
    }
    struct TCallScope {
      const TEventHandler* Handler;
      explicit TCallScope(const TEventHandler* handler) : Handler(handler) {
        component_detail::HandlerCallStack().push_back(handler);
      }
      ~TCallScope() {
        component_detail::HandlerCallStack().pop_back();
        {
          std::lock_guard lock(Handler->Lock_);
          --Handler->Calls_;
        }
        component_detail::HandlerCallEnded();
      }
    } scope(this);
    return (*function)(std::forward<Args>(args)...);
  }

  // Removes the handler and waits for its calls on other threads (one under way on this thread,
  // which called Clear from inside it, is not waited for).
  void Clear() {
    *this = nullptr;
    const auto& stack = component_detail::HandlerCallStack();
    const int mine = static_cast<int>(std::count(stack.begin(), stack.end(), this));
    component_detail::WaitForHandlerCalls([this, mine] {
      std::lock_guard lock(Lock_);
      return Calls_ <= mine;
    });
  }

 private:
  mutable std::mutex Lock_;
  std::shared_ptr<const TFunction> Function_;
  mutable int Calls_ = 0;
};
