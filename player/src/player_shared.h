#pragma once
// What one open file shares between the player, its play thread, its event thread and its
// playback context: the event ring, the play thread's event queue and the finished signals.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

#include "playback_context.h"

namespace player {

struct TPlayerEvent {
  int EventKind = 0;  // 1 position, 2 state, 3 finish
  TPlayState EventState = psStop;
  int64_t EventPTS = 0;
};

// Events of the play thread's loop.
enum TLoopEventType {
  evQuit = 26,
  evResize = 16,
  evExpose = 17,
  evRefresh = 25,
  evAspect = 27,
};
struct TLoopEvent {
  TLoopEventType Type = evQuit;
  int Width = 0;
  int Height = 0;
};

struct TPlayerShared {
  static constexpr int RingSize = 10;

  // Event ring (any thread pushes; the event thread pops).
  std::mutex RingLock;
  TSignal RingSignal;
  TPlayerEvent Ring[RingSize];
  int RingRead = 0;
  int RingWrite = 0;
  bool HasStateHandler = false;  // OnState was assigned at Open
  bool InMainThread = true;      // TriggerEventInMainThread at Open

  // The play thread's loop.
  std::mutex QueueLock;
  std::condition_variable QueueCond;
  std::deque<TLoopEvent> Queue;
  std::timed_mutex PlayerLock;               // held while one loop event is handled
  std::shared_ptr<PlaybackContext> Context;  // the play thread's reference (under PlayerLock)

  TSignal PlayFinished;
  std::atomic<bool> EventFinished{false};
  // The player the deliveries go to; cleared (on the main thread) when it is destroyed.
  std::atomic<TCustomPlayer*> Player{nullptr};

  void Post(TLoopEvent event);
  // Pushes an event, coalescing with the newest waiting one of the same kind.
  void PushEvent(int kind, TPlayState state, int64_t pts);
};

}  // namespace player
