#pragma once
// The preview player: plays one media file at a time, its pictures into a TVideoOutput that the
// host provides, its sound to an audio device of its own, with pause, resume, seeking and still
// frames. It reports through four events; OnFileOpen, OnState and OnPosition run on the main
// thread (platform/main_thread) unless TriggerEventInMainThread is false, OnHook runs on the
// video decoding thread.
//
// Every operation is called from one thread (normally the main thread). Waits made on the main
// thread (Open, Stop(true), Seek with AWait) run the pending main-thread calls while they wait,
// so event handlers may call any operation, including Stop(true).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "media/rgb_picture.h"
#include "player/video_output.h"

class TAVProbe;

namespace player {

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

// Sound back ends. adDefault lets the audio library choose (it honours SDL_AUDIODRIVER); the
// others name a driver explicitly ("dsound" and "waveout" exist on Windows only).
enum TAudioDriver {
  adDefault,
  adDirectSound,
  adWaveOut,
  adPulseAudio,
  adALSA,
  adPipeWire,
  adDummy
};
// Kept for the settings that name one; pictures always go through the host's TVideoOutput.
enum TVideoDriver { vdDefault, vdDirectDraw, vdGDI };
const char* AudioDriverName(TAudioDriver driver);  // "" for adDefault
const char* VideoDriverName(TVideoDriver driver);

using TAudioVolume = int;  // 0..128, 128 = full

// Seek flags, equal to the media library's: sfBackward 1, sfByte 2, sfAny 4, sfFrame 8.
using TSeekFlags = int;
inline constexpr TSeekFlags sfBackward = 1;
inline constexpr TSeekFlags sfByte = 2;
inline constexpr TSeekFlags sfAny = 4;
inline constexpr TSeekFlags sfFrame = 8;

class TCustomPlayer;
class PlaybackContext;
struct TPlayerShared;

// ADuration in microseconds (0 for still pictures, -1 when unknown); frame size -1 without video;
// the handler may change the output size.
using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth,
                                          int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
using TPlayStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;
// APTS in microseconds from the file's start.
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
// The decoded picture as a bitmap; drawing on it changes the picture shown. Video thread.
using THookEvent = std::function<void(TCustomPlayer* Sender, TBitmap& ABitmap, int64_t APTS)>;

class TCustomPlayer {
 public:
  TCustomPlayer();
  // Clears the handlers, stops with waiting.
  virtual ~TCustomPlayer();
  TCustomPlayer(const TCustomPlayer&) = delete;
  TCustomPlayer& operator=(const TCustomPlayer&) = delete;

  static const char* Version() { return "2.3"; }

  // The player's libraries (the media libraries and the audio library).
  bool AVLibLoaded() const;
  bool LoadAVLib(const std::string& path);

  // Opens and starts playing a file, replacing the one playing. output is the host's drawing
  // surface (null: no picture); it must outlive the playback (until Stop(true) returned or
  // psStop was announced). With APaused the first picture is shown and psPause announced.
  // False with LastErrMsg on failure.
  bool Open(const std::string& fileName, TVideoOutput* output, bool APaused = false);
  // Ends playback; with AWaitForStop returns once every player thread has finished.
  void Stop(bool AWaitForStop);
  void Pause();
  void Resume();
  void TogglePause();
  // APTS: microseconds from the start (clamped to the duration), or a byte position with
  // sfByte. With AWait returns after the seek was done and, with video, a new picture decoded.
  void Seek(TSeekFlags flags, bool AWait, int64_t APTS);

  // The picture currently shown at the video's own size (owned by the player, reused); empty
  // and APTS -1 without a file or without video.
  const TBitmap& CurrentFrame();
  const TBitmap& CurrentFrame(int64_t& APTS);

  // The host's surface was resized / must be drawn again.
  void Resize(int width, int height);
  void Expose();

  // Properties.
  float AspectRatio() const { return AspectRatio_.load(); }
  // > 0 forces width/height, 0 the stream's own aspect, < 0 fills the surface. A change while a
  // file is open re-opens the output.
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver = adDefault;
  TVideoDriver VideoDriver = vdDefault;
  TAudioVolume AudioVolume() const { return AudioVolume_.load(); }
  void SetAudioVolume(TAudioVolume value);
  bool Mute() const { return Mute_.load(); }
  void SetMute(bool value) { Mute_.store(value); }
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  int FrameWidth = 0;  // picture size hint for raw inputs
  int FrameHeight = 0;
  bool Hook = false;
  int ScreenWidth = 0;  // output size; 0: the surface's own size
  int ScreenHeight = 0;
  bool TriggerEventInMainThread = true;

  // Assign handlers while no file is open (OnHook is read by the video thread).
  TFileOpenEvent OnFileOpen;
  THookEvent OnHook;
  TPositionEvent OnPosition;
  TPlayStateEvent OnState;

  TPlayState CurrentState() const { return CurrentState_.load(); }
  std::string LastErrMsg() const;
  const std::string& FileName() const { return FileName_; }
  // The probe reading the open file (valid while a file is open).
  TAVProbe& Probe() { return *Probe_; }
  bool Playing() const;  // a file is open
  bool Paused() const;

  // The master clock in microseconds from the file's start; -1 without a file.
  int64_t MasterClock() const;

 private:
  friend class PlaybackContext;
  friend struct TPlayerShared;

  void SetLastErrMsg(const std::string& text);
  void ReportError(const std::string& text);
  void Announce(TPlayerShared& shared, TPlayState state);
  void RunHook(uint8_t* const data[4], const int linesize[4], int format, int width, int height,
               int64_t pts);
  void PlayThread(std::shared_ptr<TPlayerShared> shared);
  void EventThread(std::shared_ptr<TPlayerShared> shared);
  // Joins the threads of a file whose play thread has finished and forgets the file.
  void Reap();
  void JoinFinishedThreads(bool waitForAll);

  std::shared_ptr<PlaybackContext> Context_;
  std::shared_ptr<TPlayerShared> Shared_;
  std::thread PlayThread_;
  std::thread EventThread_;
  std::vector<std::pair<std::shared_ptr<TPlayerShared>, std::thread>> OldThreads_;
  std::atomic<bool> InDelivery_{false};
  std::unique_ptr<TAVProbe> Probe_;
  TRGBPicture FramePicture_;
  TRGBPicture HookPicture_;
  std::string FileName_;
  TVideoOutput* Output_ = nullptr;
  std::atomic<float> AspectRatio_{0.0f};
  std::atomic<int> AudioVolume_{128};
  std::atomic<bool> Mute_{false};
  std::atomic<TPlayState> CurrentState_{psStop};
  mutable std::mutex ErrLock_;
  std::string LastErrMsg_;
};

class TRERureda : public TCustomPlayer {};

}  // namespace player
