#pragma once
// One open file of the player: demuxer, decoders, packet and picture queues, clocks and the
// demux, video, subtitle and refresh threads. Owned by TCustomPlayer through a shared pointer so
// that the main thread and the play thread can both hold it while one of them closes it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/display_turn.h"
#include "media/ff.h"
#include "media/ff_ptr.h"
#include "media/open_deadline.h"
#include "player/rerureda.h"

namespace player {

// A manual-reset event.
class TSignal {
 public:
  void Set();
  void Reset();
  bool IsSet() const;
  // Waits up to timeout; true when set.
  bool Wait(std::chrono::milliseconds timeout);

 private:
  mutable std::mutex Lock_;
  std::condition_variable Changed_;
  bool Set_ = false;
};

// One packet queue. Items are data packets (owned), the flush marker, or the empty packet that
// drains a decoder at the end of the input.
class TPacketQueue {
 public:
  enum TKind { pkData, pkFlush, pkEmpty };
  struct TItem {
    TKind Kind = pkData;
    AVPacket* Packet = nullptr;
  };
  ~TPacketQueue();
  void Start();                // clears the abort flag
  void Put(AVPacket* packet);  // takes ownership
  void PutMarker(TKind kind);
  // 1 got an item, 0 none (non-blocking), -1 aborted.
  int Get(TItem& item, bool block);
  void Flush();
  void Abort();
  int Count() const;
  int64_t Bytes() const;

 private:
  mutable std::mutex Lock_;
  std::condition_variable Cond_;
  std::deque<TItem> Items_;
  int64_t Bytes_ = 0;
  bool Abort_ = false;
};

// The settings of the player copied when the file is opened.
struct TPlaybackSettings {
  bool DisableAudio = false;
  bool DisableVideo = false;
  bool DisableDisplay = false;
  int FrameWidth = 0;
  int FrameHeight = 0;
  bool Hook = false;
  int ScreenWidth = 0;
  int ScreenHeight = 0;
  TVideoOutput* Output = nullptr;
};

struct TPlayerShared;

class PlaybackContext {
 public:
  PlaybackContext(TCustomPlayer* player, std::shared_ptr<TPlayerShared> shared,
                  const std::string& fileName, const TPlaybackSettings& settings, bool paused);
  ~PlaybackContext();
  PlaybackContext(const PlaybackContext&) = delete;
  PlaybackContext& operator=(const PlaybackContext&) = delete;

  // Starts the demux thread and waits (draining main-thread calls on the main thread) until the
  // file is open. False with the reason in the player's LastErrMsg; the context is then closed.
  bool Open();
  // Aborts every thread (a blocked read ends through the interrupt callback), joins them and
  // frees the streams and the input. Idempotent; never called from the context's own threads.
  void Close();

  void TogglePause();
  bool IsPaused() const { return Paused_.load(); }
  // Target and relative amount in the input's time units (microseconds or bytes).
  void RequestSeek(int64_t target, int64_t relative, int flags, bool wait);

  // Play-thread handlers.
  void RefreshStep(bool redraw);
  void HandleResize(int width, int height);
  void HandleExpose();
  void HandleAspectChanged();
  void ClearRefreshPending() { RefreshPending_.store(false); }

  // The picture shown last, converted by the caller's holder (main thread).
  bool CurrentFrame(TRGBPicture& holder, int64_t& pts);
  // The master clock in microseconds from the file's start (-1 when unknown).
  int64_t MasterClockUs() const;

  // Filled by the demux thread before the open reports success.
  int64_t StartTime() const { return StartTime_; }
  int64_t Duration() const { return Duration_; }
  bool StillPicture() const { return StillPicture_; }
  bool HasVideo() const { return VideoIndex_ >= 0; }
  bool HasAudio() const { return AudioIndex_ >= 0; }
  // The upright picture's size (a phone's portrait clip is stored on its side).
  int VideoWidth() const { return VideoTurn_.SwapsSides() ? VideoHeight_ : VideoWidth_; }
  int VideoHeight() const { return VideoTurn_.SwapsSides() ? VideoWidth_ : VideoHeight_; }
  bool InRead() const { return InRead_.load(); }
  bool Seeking() const { return PlayerSeeking_.load(); }

 private:
  struct TPictureSlot {
    ff::FramePtr Frame;
    double Pts = 0;
    double TargetClock = 0;
    int64_t Pos = -1;
  };
  struct TSubtitleSlot {
    double Pts = 0;
    AVSubtitle Sub{};
    bool Used = false;
  };

  static void AudioCallback(void* userdata, uint8_t* stream, int len);

  void DemuxThread();
  bool OpenInput();
  void DemuxLoop();
  void DoSeek();
  bool OpenStream(int index);
  void CloseStream(int index);
  void VideoThread();
  void SubtitleThread();
  void RefreshThread();
  // Seconds until the refresh step has something to do (0 or less: it has now).
  double RefreshWait();

  bool ConfigureFilters(const AVFrame* frame);
  // filtered: the video thread's frame for the filter graph's output (left empty).
  void OnDecodedPicture(AVFrame* frame, AVFrame* filtered, int64_t pos);
  bool QueuePicture(AVFrame* filtered, double pts, int64_t pos);
  void FlushPictures();
  int DecodeAudioFrame();
  void AudioFill(uint8_t* stream, int len);

  double Now() const;
  double AudioClock() const;
  bool HasPlayedAudio() const;
  double VideoClock() const;
  double MasterClock() const;
  void CheckPositionAndEnd();
  // When a queued picture is due (steady seconds); followAudio: its time follows the sound.
  double PictureTarget(const TPictureSlot& slot, double now, bool& followAudio) const;

  void OpenOutput(bool force);
  void ShowCurrent(const AVFrame* frame);
  void ShowPicture(const AVFrame* frame);
  void ShowWaveform();
  void BlendSubtitle(uint8_t* bits, int stride, int width, int height);
  void ExpireSubtitles();
  void ReportFail(const std::string& text, bool log);

  TCustomPlayer* Player_;
  std::shared_ptr<TPlayerShared> Shared_;
  std::string FileName_;
  TPlaybackSettings Settings_;

  // Input.
  AVFormatContext* Input_ = nullptr;
  int64_t StartTime_ = -1;
  int64_t Duration_ = -1;
  int64_t AudioDuration_ = -1;
  bool StillPicture_ = false;
  bool CaptureDevice_ = false;
  int VideoIndex_ = -1;
  int AudioIndex_ = -1;
  int SubtitleIndex_ = -1;
  int VideoWidth_ = 0;   // stored size: subtitles are placed in it
  int VideoHeight_ = 0;
  TDisplayTurn VideoTurn_;  // pictures are turned upright by the filter graph
  AVRational VideoTimeBase_{1, 25};
  AVRational VideoFrameRate_{25, 1};
  AVRational StreamAspect_{0, 1};

  // Decoders.
  ff::CodecPtr VideoCodec_;
  ff::CodecPtr AudioCodec_;
  ff::CodecPtr SubtitleCodec_;
  TPacketQueue VideoQ_;
  TPacketQueue AudioQ_;
  TPacketQueue SubtitleQ_;

  // Video filter graph (video thread).
  ff::FilterGraphPtr Graph_;
  AVFilterContext* BufferSrc_ = nullptr;
  AVFilterContext* BufferSink_ = nullptr;
  int GraphWidth_ = 0, GraphHeight_ = 0, GraphFormat_ = -1;
  std::atomic<int> FilterWidth_{0};
  std::atomic<int> FilterHeight_{0};

  // Picture queue.
  std::mutex PictLock_;
  std::condition_variable PictCond_;
  TPictureSlot Pictures_[2];
  int PictRead_ = 0, PictWrite_ = 0, PictSize_ = 0;
  bool PictInUse_ = false;  // the refresh step is showing the read slot

  // Subtitle queue.
  std::mutex SubLock_;
  std::condition_variable SubCond_;
  TSubtitleSlot Subtitles_[4];
  int SubRead_ = 0, SubWrite_ = 0, SubSize_ = 0;
  std::atomic<bool> SubtitleStreamChanged_{false};

  // Audio (callback thread; clock read by others under AudioLock_).
  uint32_t AudioDevice_ = 0;
  int AudioRate_ = 0;
  AVRational AudioTimeBase_{1, 48000};
  int AudioChannels_ = 0;
  int HwBufferSize_ = 0;
  ff::SwrPtr Swr_;
  int SwrFormat_ = -1, SwrRate_ = 0;
  AVChannelLayout SwrLayout_{};
  ff::FramePtr AudioFrame_;
  std::vector<uint8_t> AudioBuf_;
  int AudioBufSize_ = 0;
  int AudioBufIndex_ = 0;
  double AudioClock_ = 0;  // end of the decoded data
  mutable std::mutex AudioLock_;
  double PlayedBase_ = 0;  // clock of the data the device just took, minus a buffer
  double CallbackTime_ = 0;
  double LastAudioData_ = 0;  // when the device last took decoded samples
  int HeldBytes_ = 0;         // decoded bytes not yet handed to the device
  bool HaveAudioClock_ = false;
  std::vector<int16_t> SampleRing_;
  int SampleRingIndex_ = 0;

  // Video clocks (play thread, video thread; under ClockLock_).
  mutable std::mutex ClockLock_;
  double FrameTimer_ = 0;
  double FrameLastPts_ = 0;
  bool FrameLastPtsValid_ = false;
  double FrameLastDelay_ = 0.04;
  double PredictedPts_ = 0;
  double CurrentPts_ = 0;
  double CurrentPtsDrift_ = 0;
  int64_t CurrentPos_ = -1;
  double SkipFactor_ = 1.0;
  double SkipCounter_ = 0;

  // Control.
  std::atomic<bool> Abort_{false};
  // Interrupts the input's reads when the context closes, and bounds its opening.
  TOpenDeadline Deadline_;
  std::atomic<bool> Paused_{false};
  bool LastPaused_ = false;
  std::atomic<int> ReadPauseResult_{0};
  std::mutex SeekLock_;
  bool SeekRequest_ = false;
  int64_t SeekTarget_ = 0, SeekRelative_ = 0;
  int SeekFlags_ = 0;
  std::atomic<bool> RefreshPending_{false};
  std::atomic<int> DisplayMode_{0};  // 0 picture, 1 waveform
  std::atomic<bool> EndReached_{false};
  bool ErrorReported_ = false;
  std::atomic<bool> InputEnded_{false};
  std::atomic<bool> EndAnnounced_{false};
  std::atomic<int> StartPaused_{0};
  std::atomic<bool> PausedAtSeek_{false};
  std::atomic<bool> SeekFlush_{false};
  std::atomic<bool> AfterFlush_{false};
  std::atomic<int> Status_{0};
  std::atomic<bool> InRead_{false};
  std::atomic<bool> LoopLeft_{false};  // the demux loop ended (input error or abort)
  std::atomic<bool> PlayerSeeking_{false};
  bool LeftByError_ = false;
  TSignal SeekDone_;
  TSignal FrameDecoded_;

  // Position reporting.
  int64_t LastReportedPos_ = INT64_MIN;
  std::mutex PositionLock_;

  // Output (play thread).
  TOutputSize OutputSize_;
  bool OutputOpen_ = false;
  ff::FramePtr Shown_;  // the picture shown last (ShownLock_)
  mutable std::mutex ShownLock_;
  SwsContext* DisplaySws_ = nullptr;
  std::vector<uint8_t> DisplayBuf_;
  std::vector<TOutputLine> WaveLines_;

  // Threads.
  std::thread Demux_, Video_, Subtitle_, Refresh_;
  std::mutex CloseLock_;
  bool Closed_ = false;
  std::mutex RefreshSleepLock_;
  std::condition_variable RefreshSleep_;
  void Nap(int ms);
};

}  // namespace player
