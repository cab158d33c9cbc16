#pragma once
// The main-thread call queue: workers hand routines to the main thread and wait for them.
// The main thread runs them whenever it drains the queue: its event loop (woken through the
// wake hook) and every wait it performs.
#include <chrono>
#include <functional>

namespace platform {

// Marks the calling thread as the main thread. Called once at start-up (tests call it too).
void SetMainThread();
bool IsMainThread();

// Runs the routine on the main thread and blocks until it has run; a direct call on the main
// thread. An exception thrown by the routine is rethrown in the caller.
void CallInMainThread(const std::function<void()>& routine);

// Queues the routine for the main thread and returns at once (a direct call on the main thread).
// Calls run in the order they were queued, posted or waited for.
void PostToMainThread(std::function<void()> routine);

// Queues the routine even when called on the main thread: it runs at the next drain, after the
// call that is running now (a handler can defer work that must not run inside it).
void QueueForMainThread(std::function<void()> routine);

// Runs every pending call; returns how many ran. Called by the main thread only.
int ProcessPendingCalls();

// Called (from any thread) whenever a call is queued, so that a GUI loop can wake up and drain.
void SetMainThreadWakeHook(std::function<void()> hook);

// Main-thread wait until done() is true or the timeout passes; returns done(). It wakes at once
// when a call is queued (and runs it) or WakeMainThreadWaits is called, else after each slice.
// Off the main thread it runs no calls.
bool WaitWhileDraining(const std::function<bool()>& done, std::chrono::milliseconds slice,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

// Tells every WaitWhileDraining that the condition it waits for may have changed (any thread).
void WakeMainThreadWaits();

// The kernel's id of the calling thread.
unsigned CurrentThreadId();

}  // namespace platform
