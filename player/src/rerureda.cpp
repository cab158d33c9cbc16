/*
 * Loads the media libraries, opens a file into a PlaybackContext and runs that file's play thread
 * and event thread, all tied together by one TPlayerShared. Open builds the shared state and the
 * context, queues psPlay, opens the file, reports it through OnFileOpen and then starts both
 * threads. The play thread takes loop events from Queue one at a time under PlayerLock, and the
 * event thread pops the event ring and delivers OnPosition and OnState. Stop posts evQuit and, if
 * the loop does not end, closes the context itself. Every public operation calls Reap first so
 * that a play thread that has already finished is joined.
 */
#include "player/rerureda.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "component/av_probe.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/main_thread.h"
#include "player/sound.h"
#include "player_shared.h"

namespace player {

// adDefault, and any value not listed, gives the empty name.
const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adDirectSound:
      return "dsound";
    case adWaveOut:
      return "waveout";
    case adPulseAudio:
      return "pulseaudio";
    case adALSA:
      return "alsa";
    case adPipeWire:
      return "pipewire";
    case adDummy:
      return "dummy";
    case adDefault:
      break;
  }
  return "";
}

const char* VideoDriverName(TVideoDriver driver) {
  switch (driver) {
    case vdDirectDraw:
      return "directx";
    case vdGDI:
      return "windib";
    case vdDefault:
      break;
  }
  return "";
}

// ---- TPlayerShared ----

void TPlayerShared::Post(TLoopEvent event) {
  {
    std::lock_guard guard(QueueLock);
    Queue.push_back(event);
  }
  QueueCond.notify_one();
}

// Ring[newest] is the slot just before RingWrite (RingWrite 0 gives slot 9), and it is reused only
// while the ring is not empty. When a push makes RingWrite reach RingRead, the oldest event is
// dropped, so at most RingSize - 1 (9) events wait.
void TPlayerShared::PushEvent(int kind, TPlayState state, int64_t pts) {
  {
    std::lock_guard guard(RingLock);
    int newest = (RingWrite + RingSize - 1) % RingSize;
    if (RingRead != RingWrite && Ring[newest].EventKind == kind) {
      Ring[newest] = {kind, state, pts};
    } else {
      Ring[RingWrite] = {kind, state, pts};
      RingWrite = (RingWrite + 1) % RingSize;
      if (RingWrite == RingRead) RingRead = (RingRead + 1) % RingSize;
    }
  }
  // Set comes after the lock is released; the event thread resets the signal only under RingLock,
  // once it has emptied the ring.
  RingSignal.Set();
}

// ---- TCustomPlayer ----

TCustomPlayer::TCustomPlayer() : Probe_(std::make_unique<TAVProbe>()) {}

// The handlers are cleared before Stop, so no callback fires into a half-destroyed player.
// Clearing Player on every shared block makes deliveries still waiting on old event threads return
// without touching it.
TCustomPlayer::~TCustomPlayer() {
  OnFileOpen = nullptr;
  OnPosition = nullptr;
  OnState = nullptr;
  Stop(true);
  OnHook = nullptr;
  if (Shared_) Shared_->Player = nullptr;
  for (auto& old : OldThreads_) old.first->Player = nullptr;
  JoinFinishedThreads(true);
}

bool TCustomPlayer::AVLibLoaded() const {
  return TFFmpegLoader::Instance().AreLoaded(PlayerLibraries);
}

bool TCustomPlayer::LoadAVLib(const std::string& path) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(path);
  if (loader.LoadLibs(PlayerLibraries)) return true;
  SetLastErrMsg(loader.GetLastErrMsg());
  return false;
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard guard(ErrLock_);
  return LastErrMsg_;
}

void TCustomPlayer::SetLastErrMsg(const std::string& text) {
  std::lock_guard guard(ErrLock_);
  LastErrMsg_ = text;
}

void TCustomPlayer::ReportError(const std::string& text) {
  SetLastErrMsg(text);
  LogText(llError, text, this);
}

bool TCustomPlayer::Playing() const { return Context_ != nullptr; }

bool TCustomPlayer::Paused() const { return Context_ && Context_->IsPaused(); }

// With an OnState handler each state goes into the ring as kind 2. Without one, only psStop is
// pushed, as kind 3, which ends the event thread without delivering anything.
void TCustomPlayer::Announce(TPlayerShared& shared, TPlayState state) {
  CurrentState_ = state;
  if (shared.HasStateHandler)
    shared.PushEvent(2, state, 0);
  else if (state == psStop)
    shared.PushEvent(3, state, 0);
}

// The picture is converted to a bitmap, handed to OnHook and written back. If the handler throws,
// the picture is left unchanged.
void TCustomPlayer::RunHook(uint8_t* const data[4], const int linesize[4], int format, int width,
                            int height, int64_t pts) {
  if (!OnHook) return;
  auto pixFmt = static_cast<AVPixelFormat>(format);
  if (!HookPicture_.ToBitmap(data, linesize, pixFmt, height, width)) {
    LogText(llError, "Cannot initialize the toRGB conversion context", this);
    return;
  }
  try {
    OnHook(this, HookPicture_.Bitmap(), pts);
  } catch (const std::exception& e) {
    LogText(llError, std::string("Error occurs OnHook: ") + e.what(), this);
    return;
  }
  if (!HookPicture_.FromBitmap(data, linesize, pixFmt, height, width))
    LogText(llError, "Cannot initialize the fromRGB conversion context", this);
}

// With waitForAll, waits up to 10 s (draining main-thread calls) for each event thread to finish.
// The wait is skipped for the current thread and during a delivery, where the caller is inside
// that thread's callback. A finished thread is joined; an unfinished one is detached only with
// waitForAll and is otherwise kept for a later call.
void TCustomPlayer::JoinFinishedThreads(bool waitForAll) {
  for (auto it = OldThreads_.begin(); it != OldThreads_.end();) {
    auto& [shared, thread] = *it;
    if (waitForAll && thread.get_id() != std::this_thread::get_id() && !InDelivery_) {
      platform::WaitWhileDraining([s = shared] { return s->EventFinished.load(); },
                                  std::chrono::milliseconds(10), std::chrono::seconds(10));
    }
    if (shared->EventFinished.load() && thread.joinable()) {
      thread.join();
      it = OldThreads_.erase(it);
    } else if (waitForAll) {
      // Still delivering into the call that destroys us: let it end on its own.
      thread.detach();
      it = OldThreads_.erase(it);
    } else {
      ++it;
    }
  }
}

bool TCustomPlayer::Open(const std::string& fileName, TVideoOutput* output, bool APaused) {
  if (!AVLibLoaded()) {
    ReportError("libav or libsdl not loaded.");
    return false;
  }
  // Ends any file still playing and joins, without waiting, event threads that have already
  // finished.
  Stop(true);
  JoinFinishedThreads(false);

  std::string audioError;
  if (!StartAudio(AudioDriverName(AudioDriver), &audioError)) {
    // Without a sound device the pictures still play; the audio stream then stays closed.
    char text[512];
    std::snprintf(text, sizeof text, "Could not initialize SDL with ScreenHandle(%u): %s", 0u,
                  audioError.c_str());
    LogText(llError, text, this);
  } else {
    const char* driver = ff::SDL_GetCurrentAudioDriver();
    LogText(llInfo, std::string("using audio driver: ") + (driver ? driver : ""), this);
  }
  // This changes the player's own DisableVideo property, not only the copy in the settings.
  if (DisableDisplay) DisableVideo = true;

  auto shared = std::make_shared<TPlayerShared>();
  shared->Player = this;
  // The handler is checked once here; assigning OnState later does not change how this file's
  // states are announced.
  shared->HasStateHandler = static_cast<bool>(OnState);
  shared->InMainThread = TriggerEventInMainThread;
  TPlaybackSettings settings;
  settings.DisableAudio = DisableAudio;
  settings.DisableVideo = DisableVideo;
  settings.DisableDisplay = DisableDisplay;
  settings.FrameWidth = FrameWidth;
  settings.FrameHeight = FrameHeight;
  settings.Hook = Hook && static_cast<bool>(OnHook);
  settings.ScreenWidth = ScreenWidth;
  settings.ScreenHeight = ScreenHeight;
  settings.Output = output;

  auto context = std::make_shared<PlaybackContext>(this, shared, fileName, settings, APaused);
  SetLastErrMsg("");
  // psPlay goes into the ring before the file's threads start, so that the psPause of a paused
  // open, which the video thread may announce before the play thread runs, always comes after.
  Announce(*shared, psPlay);
  if (!context->Open()) {
    CurrentState_ = psStop;
    LogText(llError, LastErrMsg(), this);
    return false;
  }
  FileName_ = fileName;
  Output_ = output;
  Context_ = context;
  Shared_ = shared;
  shared->Context = context;

  // A still picture reports a duration of 0; without video both frame sizes are -1.
  int64_t duration = context->StillPicture() ? 0 : context->Duration();
  int frameWidth = context->HasVideo() ? context->VideoWidth() : -1;
  int frameHeight = context->HasVideo() ? context->VideoHeight() : -1;
  int screenWidth = ScreenWidth, screenHeight = ScreenHeight;
  // The handler may change screenWidth and screenHeight; they are written back to ScreenWidth and
  // ScreenHeight afterwards.
  if (OnFileOpen) {
    auto fire = [&] {
      if (OnFileOpen)
        OnFileOpen(this, duration, frameWidth, frameHeight, screenWidth, screenHeight);
    };
    if (TriggerEventInMainThread)
      platform::CallInMainThread(fire);
    else
      fire();
    ScreenWidth = screenWidth;
    ScreenHeight = screenHeight;
  }
  // Sizes still zero are taken from the output surface, when it reports a positive size.
  if (output && (ScreenWidth == 0 || ScreenHeight == 0)) {
    TOutputSize size = output->SurfaceSize();
    if (size.Width > 0 && size.Height > 0) {
      ScreenWidth = size.Width;
      ScreenHeight = size.Height;
    }
  }
  // The settings copied the sizes before the context opened; if they changed since, the play
  // thread gets them as its first queued event.
  if (ScreenWidth != settings.ScreenWidth || ScreenHeight != settings.ScreenHeight)
    shared->Post({evResize, ScreenWidth, ScreenHeight});

  // The threads start only after Context_, Shared_ and shared->Context are set, so both threads
  // see the open file.
  EventThread_ = std::thread([this, shared] { EventThread(shared); });
  PlayThread_ = std::thread([this, shared] { PlayThread(shared); });
  return true;
}

// The context is copied under PlayerLock, so it stays alive while one event is handled even if
// Stop takes it away.
void TCustomPlayer::PlayThread(std::shared_ptr<TPlayerShared> shared) {
  try {
    for (;;) {
      TLoopEvent event;
      {
        std::unique_lock guard(shared->QueueLock);
        shared->QueueCond.wait(guard, [&] { return !shared->Queue.empty(); });
        event = shared->Queue.front();
        shared->Queue.pop_front();
      }
      std::unique_lock<std::timed_mutex> lock(shared->PlayerLock);
      std::shared_ptr<PlaybackContext> context = shared->Context;
      // Context is cleared under the lock but closed after unlocking, so Stop can still get
      // PlayerLock while Close joins the file's threads.
      if (event.Type == evQuit) {
        shared->Context.reset();
        lock.unlock();
        if (context) context->Close();
        break;
      }
      // After Stop has closed the context itself, events are ignored until evQuit arrives.
      if (!context) continue;
      switch (event.Type) {
        case evResize:
          context->HandleResize(event.Width, event.Height);
          break;
        case evExpose:
          // While paused, an expose redraws the picture shown last through the refresh step.
          if (context->IsPaused())
            context->RefreshStep(true);
          else
            context->HandleExpose();
          break;
        case evRefresh:
          context->RefreshStep(false);
          context->ClearRefreshPending();
          break;
        case evAspect:
          context->HandleAspectChanged();
          break;
        default:
          break;
      }
    }
  } catch (const std::exception& e) {
    LogText(llFatal, std::string("PlayThread Exception: ") + e.what(), this);
    std::shared_ptr<PlaybackContext> context;
    {
      std::lock_guard<std::timed_mutex> lock(shared->PlayerLock);
      context = std::move(shared->Context);
    }
    if (context) context->Close();
  }
  // PlayFinished is set last; Reap waits for it before joining this thread.
  Announce(*shared, psStop);
  shared->PlayFinished.Set();
}

void TCustomPlayer::EventThread(std::shared_ptr<TPlayerShared> shared) {
  for (;;) {
    TPlayerEvent event;
    bool got = false;
    {
      std::lock_guard guard(shared->RingLock);
      if (shared->RingRead != shared->RingWrite) {
        event = shared->Ring[shared->RingRead];
        shared->RingRead = (shared->RingRead + 1) % TPlayerShared::RingSize;
        got = true;
        // The signal is reset under RingLock only when the ring is empty, so a push that comes
        // later sets it again and no event is missed.
        if (shared->RingRead == shared->RingWrite) shared->RingSignal.Reset();
      }
    }
    if (!got) {
      // An empty ring is checked again at least every 100 ms.
      shared->RingSignal.Wait(std::chrono::milliseconds(100));
      continue;
    }
    if (event.EventKind == 3) break;
    // The player is looked up when the event is delivered, so an event for a destroyed player is
    // dropped. InDelivery_ tells JoinFinishedThreads not to wait for the thread that is running
    // this callback.
    auto deliver = [shared, event] {
      TCustomPlayer* player = shared->Player.load();
      if (player == nullptr) return;
      player->InDelivery_ = true;
      try {
        if (event.EventKind == 1 && player->OnPosition) player->OnPosition(player, event.EventPTS);
        if (event.EventKind == 2 && player->OnState) player->OnState(player, event.EventState);
      } catch (...) {
        player->InDelivery_ = false;
        throw;
      }
      player->InDelivery_ = false;
    };
    try {
      if (shared->InMainThread)
        platform::CallInMainThread(deliver);
      else
        deliver();
    } catch (const std::exception& e) {
      LogText(llError, e.what(), this);
    }
    // The thread ends after delivering psStop, or on a finish event, which it does not deliver.
    if (event.EventKind == 2 && event.EventState == psStop) break;
  }
  shared->EventFinished = true;
}

// ---- Operations ----

void TCustomPlayer::Reap() {
  // Does nothing until the play thread has finished. The event thread may still be delivering, so
  // it is kept in OldThreads_ with its shared block and joined later.
  if (!Shared_ || !Shared_->PlayFinished.IsSet()) return;
  if (PlayThread_.joinable()) PlayThread_.join();
  if (EventThread_.joinable()) OldThreads_.emplace_back(Shared_, std::move(EventThread_));
  Context_.reset();
  Shared_.reset();
  JoinFinishedThreads(false);
}

void TCustomPlayer::Stop(bool AWaitForStop) {
  Reap();
  if (!Context_) return;
  // A paused file is resumed before evQuit is posted.
  if (Context_->IsPaused()) Context_->TogglePause();
  Shared_->Post({evQuit});
  if (!AWaitForStop) return;
  std::shared_ptr<TPlayerShared> shared = Shared_;
  int attempts = 0;
  // Each round waits 100 ms for the loop to end. It then tries PlayerLock for up to 100 ms;
  // failing that, a loop event is still being handled and the round starts again.
  while (!platform::WaitWhileDraining([&] { return shared->PlayFinished.IsSet(); },
                                      std::chrono::milliseconds(10),
                                      std::chrono::milliseconds(100))) {
    // Up to 100 ms for the loop's lock, tried in steps (a plain try_lock is a lock every
    // thread checker sees; the timed wait of the C library is not).
    std::unique_lock<std::timed_mutex> lock(shared->PlayerLock, std::defer_lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (!lock.try_lock() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!lock.owns_lock()) continue;
    // Rounds count only when the lock was taken. Rounds 1 to 10 post evQuit again, and so do
    // rounds 11 to 20 unless the input is blocked in a read. After that the context is closed
    // here.
    ++attempts;
    bool inRead = shared->Context && shared->Context->InRead();
    if (attempts <= 10 || (attempts <= 20 && !inRead)) {
      shared->Post({evQuit});
      continue;
    }
    // Tear down here: abort every thread of the file (a blocked read ends through the
    // interrupt callback) and join them before the context is freed.
    std::shared_ptr<PlaybackContext> context = std::move(shared->Context);
    lock.unlock();
    if (context) context->Close();
    // With Context now empty, this evQuit lets the loop end without another Close.
    shared->Post({evQuit});
  }
  Reap();
}

void TCustomPlayer::Pause() {
  Reap();
  if (!Context_ || Context_->IsPaused()) return;
  Context_->TogglePause();
  // Announced only when the pause state actually changed.
  Announce(*Shared_, psPause);
}

void TCustomPlayer::Resume() {
  Reap();
  if (!Context_ || !Context_->IsPaused()) return;
  Context_->TogglePause();
  Announce(*Shared_, psResume);
}

void TCustomPlayer::TogglePause() {
  Reap();
  if (!Context_) return;
  Context_->TogglePause();
  Announce(*Shared_, Context_->IsPaused() ? psPause : psResume);
}

void TCustomPlayer::Seek(TSeekFlags flags, bool AWait, int64_t APTS) {
  Reap();
  if (!Context_) return;
  // Byte seeks are passed on unclamped and without the start time.
  if (flags & sfByte) {
    Context_->RequestSeek(APTS, 0, flags, AWait);
    return;
  }
  int64_t duration = Context_->Duration();
  // For example, with a 10 s duration a 12 s request seeks to 10 s, and a request of 0 or less
  // seeks backward to 0.
  if (duration > 0 && APTS > duration) APTS = duration;
  if (APTS <= 0) {
    // Let the library land on the first key frame.
    APTS = 0;
    flags |= sfBackward;
  }
  int64_t target = APTS;
  // The position is made relative to the input's start: a start time of 1000000 and APTS 5000000
  // give a target of 6000000.
  if (Context_->StartTime() > 0) target += Context_->StartTime();
  Context_->RequestSeek(target, 0, flags, AWait);
}

const TBitmap& TCustomPlayer::CurrentFrame() {
  int64_t pts;
  return CurrentFrame(pts);
}

const TBitmap& TCustomPlayer::CurrentFrame(int64_t& APTS) {
  Reap();
  APTS = -1;
  // With no file, or no picture to copy, the bitmap is cleared and APTS is -1.
  if (!Context_ || !Context_->CurrentFrame(FramePicture_, APTS)) {
    FramePicture_.Bitmap().Clear();
    APTS = -1;
  }
  return FramePicture_.Bitmap();
}

void TCustomPlayer::Resize(int width, int height) {
  // The size is stored even when nothing plays; the next Open copies it into its settings.
  ScreenWidth = width;
  ScreenHeight = height;
  if (Shared_ && Context_) Shared_->Post({evResize, width, height});
}

void TCustomPlayer::Expose() {
  if (Shared_ && Context_) Shared_->Post({evExpose});
}

void TCustomPlayer::SetAspectRatio(float value) {
  // The play thread is told only when the value actually changed.
  if (AspectRatio_.exchange(value) == value) return;
  if (Shared_ && Context_) Shared_->Post({evAspect});
}

void TCustomPlayer::SetAudioVolume(TAudioVolume value) {
  // The volume is clamped to 0..128: 200 gives 128, -5 gives 0.
  AudioVolume_ = value < 0 ? 0 : value > 128 ? 128 : value;
}

// -1 while no file is open.
int64_t TCustomPlayer::MasterClock() const { return Context_ ? Context_->MasterClockUs() : -1; }

}  // namespace player
