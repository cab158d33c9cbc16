/*
 * Plays one opened media file through threads that share this context. The demux thread opens the
 * input and its streams, then fills three packet queues up to byte and count limits and serves
 * seek requests by flushing the queues and queueing flush markers. The video thread decodes and
 * filters pictures into a two-slot ring, each with a target time; the refresh thread posts
 * evRefresh when the first picture is due, and RefreshStep shows or drops pictures and reports
 * position and end. Audio is decoded inside the device callback, which also keeps the audio clock
 * that pictures follow. Close raises Abort_, wakes every wait and joins the threads.
 */
#include "playback_context.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio_devices.h"
#include "component/av_probe.h"
#include "engine/stream_times.h"
#include "media/lib_error.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/source_check.h"
#include "media/wide_name.h"
#include "platform/main_thread.h"
#include "player/sound.h"
#include "player_shared.h"

namespace player {

namespace {

// The demux loop naps instead of reading once the three queues together hold more than this many
// bytes, counting packet sizes plus sizeof(AVPacket) per item.
constexpr int64_t MaxQueueBytes = 15728640;
// The audio queue counts as holding enough once it passes this many bytes; DemuxLoop combines this
// with the two item counts below.
constexpr int64_t MaxAudioQueueBytes = 327680;
// Video and subtitle queues count as holding enough above this many items, markers included.
constexpr int MaxPacketsPerQueue = 5;
// Size of AudioBuf_, which bounds each resampler output: with two channels it holds 288000 / 4 =
// 72000 samples per channel.
constexpr int AudioBufferBytes = 288000;
// Length of the waveform ring in interleaved 16-bit samples; every index into it wraps with a
// modulo.
constexpr int SampleRingSize = 131072;
// Samples per device buffer asked of SDL; the device's actual byte size comes back in
// obtained.size.
constexpr int AudioSamplesPerBuffer = 1024;
// Seconds: a video-audio difference at least this large is neither corrected in QueuePicture nor
// followed in PictureTarget.
constexpr double NoSyncThreshold = 10.0;
// Seconds: the least drift that changes a picture's delay; QueuePicture uses the larger of this
// and the frame delay.
constexpr double SyncThreshold = 0.01;

// Monotonic seconds as a double; only differences between two calls mean anything, and every clock
// here is built on it through Now.
double SteadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool IsStillPictureFormat(const char* name) {
  if (name == nullptr) return false;
  // A "png_pipe" reader counts as a still picture (longer than 5 and ending in "_pipe"); a name
  // that is only "_pipe" does not.
  std::string n = name;
  // Single pictures are "image2" or, with today's libraries, one of the "<codec>_pipe" readers.
  return n == "image2" || (n.size() > 5 && n.compare(n.size() - 5, 5, "_pipe") == 0);
}

// For these inputs RefreshStep never treats a picture as late, so it drops none, and
// CheckPositionAndEnd never announces an end.
bool IsCaptureFormat(const char* name) {
  if (name == nullptr) return false;
  std::string n = name;
  return n == "vfwcap" || n == "vfwcapture" || n == "video4linux2,v4l2" || n == "x11grab" ||
         n == "alsa" || n == "pulse";
}

}  // namespace

// ---- TSignal ----

void TSignal::Set() {
  {
    // The flag is set under the lock, and the waiters are notified after the lock is released;
    // Reset notifies nobody, since Wait only waits for true.
    std::lock_guard guard(Lock_);
    Set_ = true;
  }
  Changed_.notify_all();
}

void TSignal::Reset() {
  std::lock_guard guard(Lock_);
  Set_ = false;
}

bool TSignal::IsSet() const {
  std::lock_guard guard(Lock_);
  return Set_;
}

// True when the flag is already set or becomes set within the timeout, false on timeout.
bool TSignal::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock guard(Lock_);
  return Changed_.wait_for(guard, timeout, [this] { return Set_; });
}

// ---- TPacketQueue ----

TPacketQueue::~TPacketQueue() { Flush(); }

// Clears only the abort flag, so Get works again; the items stay, and OpenStream queues a flush
// marker right after.
void TPacketQueue::Start() {
  std::lock_guard guard(Lock_);
  Abort_ = false;
}

// The queue takes ownership of the packet, which Get hands on or Flush frees. Each item adds
// sizeof(AVPacket) to the size: a 1000-byte packet adds 1000 + sizeof(AVPacket).
void TPacketQueue::Put(AVPacket* packet) {
  {
    std::lock_guard guard(Lock_);
    Items_.push_back({pkData, packet});
    Bytes_ += packet->size + static_cast<int64_t>(sizeof(AVPacket));
  }
  Cond_.notify_one();
}

// Markers carry no packet; their Kind tells pkFlush and pkEmpty apart from pkData. They still add
// sizeof(AVPacket), which Get subtracts again.
void TPacketQueue::PutMarker(TKind kind) {
  {
    std::lock_guard guard(Lock_);
    Items_.push_back({kind, nullptr});
    Bytes_ += static_cast<int64_t>(sizeof(AVPacket));
  }
  Cond_.notify_one();
}

// Returns -1 once aborted, even with items left; 1 with an item whose packet the caller now owns;
// and 0 when empty without blocking. A blocking call sleeps until Put, PutMarker or Abort
// notifies.
int TPacketQueue::Get(TItem& item, bool block) {
  std::unique_lock guard(Lock_);
  for (;;) {
    if (Abort_) return -1;
    if (!Items_.empty()) {
      item = Items_.front();
      Items_.pop_front();
      Bytes_ -= (item.Packet ? item.Packet->size : 0) + static_cast<int64_t>(sizeof(AVPacket));
      return 1;
    }
    if (!block) return 0;
    Cond_.wait(guard);
  }
}

// Frees the packets still queued (markers have none) and zeroes the size; the abort flag is left
// as it is.
void TPacketQueue::Flush() {
  std::lock_guard guard(Lock_);
  for (TItem& item : Items_)
    if (item.Packet) ff::av_packet_free(&item.Packet);
  Items_.clear();
  Bytes_ = 0;
}

// Wakes every blocked Get, each of which then returns -1.
void TPacketQueue::Abort() {
  {
    std::lock_guard guard(Lock_);
    Abort_ = true;
  }
  Cond_.notify_all();
}

int TPacketQueue::Count() const {
  std::lock_guard guard(Lock_);
  return static_cast<int>(Items_.size());
}

int64_t TPacketQueue::Bytes() const {
  std::lock_guard guard(Lock_);
  return Bytes_;
}

// ---- PlaybackContext: opening and closing ----

PlaybackContext::PlaybackContext(TCustomPlayer* player, std::shared_ptr<TPlayerShared> shared,
                                 const std::string& fileName, const TPlaybackSettings& settings,
                                 bool paused)
    : Player_(player), Shared_(std::move(shared)), FileName_(fileName), Settings_(settings) {
  // No seek is under way yet: a pause toggled before the first seek must not wait for one
  // (stopping a paused file waited a quarter of a second here).
  SeekDone_.Set();
  // StartPaused_ starts a count in OnDecodedPicture: the first picture raises it to 2 and the
  // second announces psPause. Until then the video thread keeps decoding although Paused_ is set.
  if (paused) {
    Paused_ = true;
    StartPaused_ = 1;
  }
  // A zeroed ring makes a waveform drawn before any sound a flat line.
  SampleRing_.assign(SampleRingSize, 0);
}

// Close does its work only once, so an explicit Close before destruction is harmless.
PlaybackContext::~PlaybackContext() { Close(); }

// Sets the player's last error and logs only when asked; OpenInput's failures pass false and reach
// the host only through LastErrMsg.
void PlaybackContext::ReportFail(const std::string& text, bool log) {
  Player_->SetLastErrMsg(text);
  if (log) LogText(llError, text, Player_);
}

// Only the demux thread and one wait run here: the thread does OpenInput, and Open returns once
// Status_ leaves 0 (1 opened, -1 failed), running main-thread calls meanwhile when called there.
bool PlaybackContext::Open() {
  try {
    Demux_ = std::thread([this] { DemuxThread(); });
  } catch (const std::system_error&) {
    ReportFail("SDL_CreateThread() failed.", true);
    return false;
  }
  platform::WaitWhileDraining([this] { return Status_.load() != 0; },
                              std::chrono::milliseconds(10));
  if (Status_.load() == 1) {
    // Without a video stream and with display allowed, DisplayMode_ 1 makes the refresh step draw
    // the audio waveform.
    if (VideoIndex_ < 0 && !Settings_.DisableDisplay) DisplayMode_ = 1;
    try {
      // The refresh thread starts only after a successful open, so it never sees Status_ 0.
      Refresh_ = std::thread([this] { RefreshThread(); });
    } catch (const std::system_error&) {
      ReportFail("SDL_CreateThread() failed.", true);
      Close();
      return false;
    }
    return true;
  }
  // After a failed open, Close joins the demux thread, which has already closed whatever streams
  // it opened.
  Close();
  return false;
}

// A pause of the demux, video and subtitle threads that ends at once when the context closes,
// so closing never waits for the rest of a sleep.
void PlaybackContext::Nap(int ms) {
  // Waits on the same condition as the refresh thread with Abort_ as its predicate, so Close's
  // notify ends every nap at once.
  std::unique_lock guard(RefreshSleepLock_);
  RefreshSleep_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return Abort_.load(); });
}

void PlaybackContext::Close() {
  // CloseLock_ and Closed_ make repeated calls (explicit and from the destructor) return at once
  // after the first.
  std::lock_guard closeGuard(CloseLock_);
  if (Closed_) return;
  Closed_ = true;
  // Abort_ goes first so every loop and predicate sees it; aborting the queues releases blocked
  // Get calls, and the two notifies release QueuePicture, FlushPictures and SubtitleThread.
  Abort_ = true;
  AudioQ_.Abort();
  VideoQ_.Abort();
  SubtitleQ_.Abort();
  PictCond_.notify_all();
  SubCond_.notify_all();
  { std::lock_guard guard(RefreshSleepLock_); }  // a thread between its check and its wait
  RefreshSleep_.notify_all();
  // The demux thread closes the streams (joining the video and subtitle threads) and the input.
  if (Demux_.joinable()) Demux_.join();
  // The refresh thread is joined after the demux thread; both end on Abort_.
  if (Refresh_.joinable()) Refresh_.join();
  // Picture slots, subtitles, the shown frame, the filter graph and the scaler are freed only
  // after every thread using them has been joined.
  for (TPictureSlot& slot : Pictures_) slot.Frame.reset();
  {
    std::lock_guard guard(SubLock_);
    for (TSubtitleSlot& slot : Subtitles_)
      if (slot.Used) {
        ff::avsubtitle_free(&slot.Sub);
        slot.Used = false;
      }
  }
  {
    std::lock_guard guard(ShownLock_);
    Shown_.reset();
  }
  Graph_.reset();
  if (DisplaySws_) {
    ff::sws_freeContext(DisplaySws_);
    DisplaySws_ = nullptr;
  }
  // Releases the layout copy kept to detect format changes in DecodeAudioFrame.
  ff::av_channel_layout_uninit(&SwrLayout_);
}

// ---- Demux thread ----

bool PlaybackContext::OpenInput() {
  // A pipe, a device or a socket could keep the opening waiting for good (and the window with it).
  if (const std::string why = NotAFileReason(FileName_); !why.empty()) {
    // A non-empty reason fails the open before the library is touched.
    ReportFail(why + ": " + FileName_, false);
    return false;
  }
  // Deadline_ is armed around the open and the stream-info read and disarmed after; Expired() then
  // decides whether a failure is reported with Deadline_'s own message.
  Input_ = ff::avformat_alloc_context();
  if (Input_ == nullptr) {
    ReportFail("av_mallocz() failed.", true);
    return false;
  }
  Deadline_.Attach(Input_, &Abort_);
  ff::DictPtr options;
  // The size hint reaches raw inputs as "WxH" with 25 frames a second; for example 352 and 288
  // give "352x288".
  if (Settings_.FrameWidth > 0 && Settings_.FrameHeight > 0) {
    AVDictionary* dict = nullptr;
    std::string size =
        std::to_string(Settings_.FrameWidth) + "x" + std::to_string(Settings_.FrameHeight);
    ff::av_dict_set(&dict, "video_size", size.c_str(), 0);
    ff::av_dict_set(&dict, "framerate", "25", 0);
    options.reset(dict);
  }
  // The dictionary is passed by address and whatever is left in it afterwards is freed here.
  AVDictionary* dict = options.release();
  Deadline_.Arm();
  int err = OpenLibraryInput(&Input_, ToLibraryFileName(FileName_), nullptr, &dict);
  ff::av_dict_free(&dict);
  if (err < 0) {
    // Cleared so DemuxThread does not try to close the input after this failure.
    Input_ = nullptr;
    Deadline_.Disarm();
    ReportFail(Deadline_.Expired() ? Deadline_.Message(FileName_) : FormatLibError(FileName_, err),
               false);
    return false;
  }
  {
    // CodecLock() is the same lock OpenStream holds around avcodec_open2, so these two calls never
    // run at the same time.
    std::lock_guard lock(CodecLock());
    err = ff::avformat_find_stream_info(Input_, nullptr);
  }
  Deadline_.Disarm();
  if (err < 0 && Deadline_.Expired()) {
    ReportFail(Deadline_.Message(FileName_), false);
    return false;
  }
  if (err < 0) {
    ReportFail(FileName_ + ": could not find codec parameters", false);
    return false;
  }
  UseStatedLengths(Input_);
  // A missing start or duration becomes -1; later code only uses StartTime_ when it is greater
  // than 0.
  StartTime_ = Input_->start_time == AV_NOPTS_VALUE ? -1 : Input_->start_time;
  Duration_ = Input_->duration == AV_NOPTS_VALUE ? -1 : Input_->duration;
  StillPicture_ = IsStillPictureFormat(Input_->iformat->name);
  CaptureDevice_ = IsCaptureFormat(Input_->iformat->name);

  // Every stream is discarded first, and OpenStream re-enables only those it opens, so reads
  // return packets of the chosen streams and any others are unreferenced in DemuxLoop.
  for (unsigned i = 0; i < Input_->nb_streams; ++i) Input_->streams[i]->discard = AVDISCARD_ALL;
  int video = -1, audio = -1, subtitle = -1;
  if (!Settings_.DisableVideo)
    video = ff::av_find_best_stream(Input_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (!Settings_.DisableAudio)
    audio = ff::av_find_best_stream(Input_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Subtitles are looked for only with video enabled, since they are drawn onto pictures.
  if (!Settings_.DisableVideo)
    subtitle = ff::av_find_best_stream(Input_, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  if (audio >= 0) OpenStream(audio);
  if (video >= 0) OpenStream(video);
  if (subtitle >= 0) OpenStream(subtitle);
  // OpenStream leaves an index at -1 when it fails; the open fails only when neither audio nor
  // video opened, and a subtitle alone does not count.
  if (AudioIndex_ < 0 && VideoIndex_ < 0) {
    ReportFail(FileName_ + ": could not open codecs, no stream to play.", false);
    return false;
  }
  return true;
}

void PlaybackContext::DemuxThread() {
  // Status_ is 1 after a successful open and -1 after a failed one; Open's wait ends on either.
  bool opened = OpenInput();
  if (opened) {
    // The probe reads the file here, before any packet is read, so nothing races with it.
    try {
      Player_->Probe().Attach(Input_);
    } catch (const std::exception& e) {
      LogText(llError, e.what(), Player_);
    }
    // Set only after the probe has attached, so Open returns with the probe ready.
    Status_ = 1;
    DemuxLoop();
    LoopLeft_ = true;  // nobody serves seeks any more: waiting ones end
    FrameDecoded_.Set();
    SeekDone_.Set();
    while (!Abort_.load()) Nap(100);
  } else {
    Status_ = -1;
    LeftByError_ = true;
  }
  // Streams close before the input, and CloseStream joins the video and subtitle threads, so no
  // thread reads Input_ when it is closed.
  CloseStream(AudioIndex_);
  CloseStream(VideoIndex_);
  CloseStream(SubtitleIndex_);
  if (opened) Player_->Probe().Close();
  if (Input_) CloseLibraryInput(&Input_);
  // evQuit is posted only when the loop ended on a read error; a failed open is reported by Open's
  // return value instead.
  if (LeftByError_ && opened) Shared_->Post({evQuit});
  int failed = -1;
  // Turns -1 into -2 once cleanup is done; a Status_ of 1 is left unchanged.
  Status_.compare_exchange_strong(failed, -2);
}

void PlaybackContext::DemuxLoop() {
  // Each pass forwards pause changes to the library, serves a pending seek, naps while the queues
  // are full or hold enough, handles the end of input, and otherwise reads one packet.
  ff::PacketPtr packet(ff::av_packet_alloc());
  while (!Abort_.load()) {
    bool paused = Paused_.load();
    // The library is told only on a change; the result of av_read_pause is kept because
    // TogglePause treats AVERROR(ENOSYS) differently.
    if (paused != LastPaused_) {
      LastPaused_ = paused;
      if (paused)
        ReadPauseResult_ = ff::av_read_pause(Input_);
      else
        ff::av_read_play(Input_);
    }
    bool seek;
    {
      std::lock_guard guard(SeekLock_);
      seek = SeekRequest_;
    }
    if (seek) DoSeek();

    // Either test makes the loop nap for 10 ms. With audio only and 400000 bytes queued, enough is
    // true because absent streams count as satisfied.
    bool full = AudioQ_.Bytes() + VideoQ_.Bytes() + SubtitleQ_.Bytes() > MaxQueueBytes;
    bool enough = (AudioIndex_ < 0 || AudioQ_.Bytes() > MaxAudioQueueBytes) &&
                  (VideoIndex_ < 0 || VideoQ_.Count() > MaxPacketsPerQueue) &&
                  (SubtitleIndex_ < 0 || SubtitleQ_.Count() > MaxPacketsPerQueue);
    if (full || enough) {
      Nap(10);
      continue;
    }
    if (EndReached_.load() || (Input_->pb && Input_->pb->eof_reached)) {
      // One end marker at a time: the video thread drains its decoder on it and checks for the
      // end; markers put faster than pictures are shown would pile up and keep the queue from
      // ever emptying.
      if (VideoIndex_ >= 0) {
        // A marker is queued only when the video queue is empty, and FrameDecoded_ is set so a
        // seek waiting for a picture ends.
        if (VideoQ_.Count() == 0) VideoQ_.PutMarker(TPacketQueue::pkEmpty);
        FrameDecoded_.Set();
      }
      Nap(10);
      // InputEnded_ needs all three queues empty; CheckPositionAndEnd further needs no picture
      // left in the ring.
      if (AudioQ_.Count() == 0 && VideoQ_.Count() == 0 && SubtitleQ_.Count() == 0)
        InputEnded_ = true;
      continue;
    }
    InRead_ = true;
    int err = ff::av_read_frame(Input_, packet.get());
    InRead_ = false;
    if (err < 0) {
      // AVERROR(EAGAIN) means no data yet: read again after 10 ms.
      if (err == AVERROR(EAGAIN)) {
        Nap(10);
        continue;
      }
      // Set on any other failure so a waiting seek is released.
      FrameDecoded_.Set();
      if (Abort_.load()) break;
      // Logged once per seek, since DoSeek clears ErrorReported_; still pictures log nothing.
      if (!ErrorReported_ && !StillPicture_) {
        ErrorReported_ = true;
        if (err == AVERROR_EOF)
          LogText(llInfo, "reach end of file: " + FileName_, Player_);
        else
          LogText(llError, "error #" + std::to_string(err) + " while reading file: " + FileName_,
                  Player_);
      }
      if (err == AVERROR_EOF) EndReached_ = true;
      // An I/O error on the input leaves the loop with LeftByError_ set, which makes DemuxThread
      // post evQuit; other errors go the end-of-input way on the next pass.
      if (Input_->pb && Input_->pb->error) {
        LeftByError_ = true;
        break;
      }
      if (err != AVERROR_EOF) {
        // Damaged data ends the input like the end of the file would.
        EndReached_ = true;
      }
      Nap(100);
      continue;
    }
    int index = packet->stream_index;
    // Packets of opened streams are moved into a new packet that the queue owns, leaving the
    // reused packet empty for the next read; other streams' packets are unreferenced.
    TPacketQueue* queue = index == AudioIndex_      ? &AudioQ_
                          : index == VideoIndex_    ? &VideoQ_
                          : index == SubtitleIndex_ ? &SubtitleQ_
                                                    : nullptr;
    if (queue) {
      AVPacket* owned = ff::av_packet_alloc();
      ff::av_packet_move_ref(owned, packet.get());
      queue->Put(owned);
    } else {
      ff::av_packet_unref(packet.get());
    }
  }
}

void PlaybackContext::DoSeek() {
  int64_t target, relative;
  int flags;
  {
    std::lock_guard guard(SeekLock_);
    // The request is copied under SeekLock_ so RequestSeek may not change it while the seek runs.
    target = SeekTarget_;
    relative = SeekRelative_;
    flags = SeekFlags_;
  }
  // relative is the step asked for; the bounds keep the landing on the side of target minus
  // relative it moves toward. Target 10000000 with relative 5000000 gives a minimum of 5000002;
  // target 2000000 with relative -3000000 gives a maximum of 4999998.
  int64_t minimum = relative > 0 ? target - relative + 2 : INT64_MIN;
  int64_t maximum = relative < 0 ? target - relative - 2 : INT64_MAX;
  int err = ff::avformat_seek_file(Input_, -1, minimum, target, maximum, flags);
  // Fallbacks: av_seek_frame with the same flags, then with the backward flag toggled.
  if (err < 0) err = ff::av_seek_frame(Input_, -1, target, flags);
  if (err < 0) err = ff::av_seek_frame(Input_, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);
  if (err < 0) {
    LogText(llError, FileName_ + ": error while seeking", Player_);
    // After a failed seek, queued data is kept and FrameDecoded_ is set so a waiting seek ends.
    FrameDecoded_.Set();
  } else {
    // Each open queue is emptied and gets a flush marker so its decoder flushes. For video,
    // AfterFlush_ and FrameDecoded_ are cleared so a waiting seek waits for the first picture
    // decoded after that marker.
    if (AudioIndex_ >= 0) {
      AudioQ_.Flush();
      AudioQ_.PutMarker(TPacketQueue::pkFlush);
    }
    if (SubtitleIndex_ >= 0) {
      SubtitleQ_.Flush();
      SubtitleQ_.PutMarker(TPacketQueue::pkFlush);
    }
    if (VideoIndex_ >= 0) {
      VideoQ_.Flush();
      VideoQ_.PutMarker(TPacketQueue::pkFlush);
      AfterFlush_ = false;
      FrameDecoded_.Reset();
    }
  }
  // The end state is cleared whether or not the seek worked, so reading resumes and the end can be
  // announced again.
  EndReached_ = false;
  ErrorReported_ = false;
  InputEnded_ = false;
  EndAnnounced_ = false;
  {
    std::lock_guard guard(SeekLock_);
    SeekRequest_ = false;
  }
  // Until the video thread filters its first picture after the flush marker, SeekFlush_ makes
  // RefreshStep drop every picture it takes (outside redraws) and raises the skip factor.
  SeekFlush_ = true;
  SeekDone_.Set();
  // Without video nothing else clears PlayerSeeking_; with video the first new picture does.
  if (VideoIndex_ < 0) PlayerSeeking_ = false;
}

void PlaybackContext::RequestSeek(int64_t target, int64_t relative, int flags, bool wait) {
  {
    std::lock_guard guard(SeekLock_);
    // A request made while another is still pending is ignored, and the call returns without
    // waiting.
    if (SeekRequest_) return;
    PlayerSeeking_ = true;
    // PausedAtSeek_ lets the paused video thread decode the picture at the new position; the first
    // picture after the flush clears it.
    PausedAtSeek_ = Paused_.load();
    SeekTarget_ = target;
    SeekRelative_ = relative;
    // Only the low four bits pass on, the sfBackward, sfByte, sfAny and sfFrame values.
    SeekFlags_ = flags & 0xF;
    SeekDone_.Reset();
    SeekRequest_ = true;
  }
  if (!wait) return;
  auto slice = std::chrono::milliseconds(10);
  // Waits in 10 ms slices, first for the seek and then, with video, for a decoded picture; both
  // waits also end on Abort_ or when the demux loop has ended.
  platform::WaitWhileDraining(
      [this] { return SeekDone_.IsSet() || Abort_.load() || LoopLeft_.load(); }, slice);
  if (VideoIndex_ >= 0)
    platform::WaitWhileDraining(
        [this] { return FrameDecoded_.IsSet() || Abort_.load() || LoopLeft_.load(); }, slice);
}

// ---- Streams ----

bool PlaybackContext::OpenStream(int index) {
  // A failed open leaves the stream discarded and its index at -1.
  if (index < 0 || index >= static_cast<int>(Input_->nb_streams)) return false;
  AVStream* stream = Input_->streams[index];
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  ff::CodecPtr context(ff::avcodec_alloc_context3(codec));
  if (!context) return false;
  if (ff::avcodec_parameters_to_context(context.get(), stream->codecpar) < 0) return false;
  context->pkt_timebase = stream->time_base;
  context->workaround_bugs = 1;
  context->err_recognition = AV_EF_CAREFUL;
  context->error_concealment = 3;
  context->thread_count = 1;
  context->lowres = 0;
  int err = -1;
  // Without a decoder err stays -1, so a missing decoder is logged as a failed codec open.
  if (codec) {
    std::lock_guard lock(CodecLock());
    err = ff::avcodec_open2(context.get(), codec, nullptr);
  }
  if (err < 0) {
    LogText(llError, "avcodec_open() failed.", Player_);
    return false;
  }
  // Re-enables the stream that OpenInput discarded, so its packets are read again.
  stream->discard = AVDISCARD_DEFAULT;
  switch (context->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
      int channels = context->ch_layout.nb_channels;
      SDL_AudioSpec wanted{}, obtained{};
      wanted.freq = context->sample_rate;
      wanted.format = AUDIO_S16SYS;
      // Always 16-bit native order; mono stays mono and any other layout asks for two channels.
      // The device may change rate and channel count, and the obtained values drive the
      // resampling.
      wanted.channels = static_cast<Uint8>(channels == 1 ? 1 : 2);
      wanted.silence = 0;
      wanted.samples = AudioSamplesPerBuffer;
      wanted.callback = &PlaybackContext::AudioCallback;
      wanted.userdata = this;
      AudioDevice_ = OpenAudioDevice(
          &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
      // On failure the device is closed, the stream discarded again, and the index stays -1.
      if (AudioDevice_ == 0 || obtained.channels < 1 || obtained.freq < 1) {
        LogText(llError, std::string("SDL_OpenAudio() failed: ") + ff::SDL_GetError(), Player_);
        CloseAudioDevice(AudioDevice_);
        AudioDevice_ = 0;
        stream->discard = AVDISCARD_ALL;
        return false;
      }
      AudioTimeBase_ = stream->time_base;
      AudioRate_ = obtained.freq;
      AudioChannels_ = obtained.channels;
      HwBufferSize_ = static_cast<int>(obtained.size);
      // Microseconds, or -1 when unknown; CheckPositionAndEnd uses it for audio-only files.
      AudioDuration_ = stream->duration == AV_NOPTS_VALUE
                           ? -1
                           : ff::av_rescale_q(stream->duration, stream->time_base, {1, 1000000});
      AudioBuf_.assign(AudioBufferBytes, 0);
      AudioBufSize_ = 0;
      AudioBufIndex_ = 0;
      AudioFrame_.reset(ff::av_frame_alloc());
      AudioCodec_ = std::move(context);
      AudioIndex_ = index;
      // The flush marker makes the first Get flush the fresh decoder.
      AudioQ_.Start();
      AudioQ_.PutMarker(TPacketQueue::pkFlush);
      // Unpausing makes SDL call AudioCallback from its own thread, so every field the callback
      // reads is set before this line.
      ff::SDL_PauseAudioDevice(AudioDevice_, 0);
      return true;
    }
    case AVMEDIA_TYPE_VIDEO:
      VideoCodec_ = std::move(context);
      VideoIndex_ = index;
      VideoWidth_ = stream->codecpar->width;
      VideoHeight_ = stream->codecpar->height;
      VideoTimeBase_ = stream->time_base;
      VideoFrameRate_ = ff::av_guess_frame_rate(Input_, stream, nullptr);
      StreamAspect_ = ff::av_guess_sample_aspect_ratio(Input_, stream, nullptr);
      VideoTurn_ = StreamDisplayTurn(stream);
      // Sample aspect follows the turned picture: a 4:3 sample aspect becomes 3:4 when the turn
      // swaps the sides.
      if (VideoTurn_.SwapsSides() && StreamAspect_.num > 0 && StreamAspect_.den > 0)
        StreamAspect_ = av_inv_q(StreamAspect_);
      VideoQ_.Start();
      VideoQ_.PutMarker(TPacketQueue::pkFlush);
      // The video thread starts only after the stream's fields are set, since it reads them at
      // once.
      Video_ = std::thread([this] { VideoThread(); });
      return true;
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleCodec_ = std::move(context);
      SubtitleIndex_ = index;
      SubtitleQ_.Start();
      SubtitleQ_.PutMarker(TPacketQueue::pkFlush);
      Subtitle_ = std::thread([this] { SubtitleThread(); });
      return true;
    default:
      stream->discard = AVDISCARD_ALL;
      return false;
  }
}

void PlaybackContext::CloseStream(int index) {
  // Audio closes its device before freeing the codec so the callback is no longer running. Video
  // and subtitle threads are woken through their queues and conditions and joined before their
  // codecs are freed.
  if (index < 0) return;
  if (index == AudioIndex_) {
    AudioQ_.Abort();
    CloseAudioDevice(AudioDevice_);
    AudioDevice_ = 0;
    AudioQ_.Flush();
    AudioCodec_.reset();
    Swr_.reset();
  } else if (index == VideoIndex_) {
    VideoQ_.Abort();
    PictCond_.notify_all();
    if (Video_.joinable()) Video_.join();
    VideoQ_.Flush();
    VideoCodec_.reset();
  } else if (index == SubtitleIndex_) {
    // Makes the next ExpireSubtitles drop every queued subtitle.
    SubtitleStreamChanged_ = true;
    SubtitleQ_.Abort();
    SubCond_.notify_all();
    if (Subtitle_.joinable()) Subtitle_.join();
    SubtitleQ_.Flush();
    SubtitleCodec_.reset();
  }
  if (Input_ && index < static_cast<int>(Input_->nb_streams))
    Input_->streams[index]->discard = AVDISCARD_ALL;
}

// ---- Clocks ----

double PlaybackContext::Now() const { return SteadySeconds(); }

double PlaybackContext::AudioClock() const {
  std::lock_guard guard(AudioLock_);
  // Before the first decoded samples reach the device, the clock stays at the file's start in
  // seconds (0 when none).
  if (!HaveAudioClock_) return StartTime_ > 0 ? StartTime_ / 1e6 : 0.0;
  // Time since the last callback is clamped to the device buffer's length, so the clock stops
  // there when callbacks are late or silence plays. For example, 4096 bytes of stereo at 44100 Hz
  // last 4096 / 176400 ≈ 0.023 s.
  double hwDuration = AudioRate_ > 0
                          ? static_cast<double>(HwBufferSize_) / (2.0 * AudioChannels_ * AudioRate_)
                          : 0.0;
  double elapsed = std::clamp(Now() - CallbackTime_, 0.0, hwDuration);
  return PlayedBase_ + elapsed;
}

// The sound is flowing: the device took decoded samples within the last quarter second (not
// before the first ones, nor after the audio stream ended before the pictures).
bool PlaybackContext::HasPlayedAudio() const {
  std::lock_guard guard(AudioLock_);
  // The 0.25 s window is counted from the last callback that got decoded data.
  return HaveAudioClock_ && Now() - LastAudioData_ < 0.25;
}

double PlaybackContext::VideoClock() const {
  std::lock_guard guard(ClockLock_);
  // Paused, the clock stays at the shown picture's time; before any picture (drift 0) it is the
  // start time, and otherwise it runs in real time from the last picture shown.
  if (Paused_.load()) return CurrentPts_;
  if (CurrentPtsDrift_ == 0) return StartTime_ > 0 ? StartTime_ / 1e6 : 0.0;
  return CurrentPtsDrift_ + Now();
}

double PlaybackContext::MasterClock() const {
  // The audio clock rules whenever an audio stream is open.
  return AudioIndex_ >= 0 ? AudioClock() : VideoClock();
}

int64_t PlaybackContext::MasterClockUs() const {
  // -1 until the open succeeded; the start time is subtracted, so a clock of 12.5 s with a start
  // of 2000000 gives 10500000.
  if (Status_.load() != 1) return -1;
  double clock = MasterClock();
  int64_t start = StartTime_ > 0 ? StartTime_ : 0;
  return static_cast<int64_t>(std::llround(clock * 1e6)) - start;
}

void PlaybackContext::TogglePause() {
  // A seek still running after 250 ms no longer holds the toggle back: SeekDone_ is forced set.
  if (!SeekDone_.Wait(std::chrono::milliseconds(250))) SeekDone_.Set();
  bool paused = Paused_.load();
  if (paused) {
    std::lock_guard guard(ClockLock_);
    double now = Now();
    // On resume the frame timer moves forward by the time since the last picture was shown: pts
    // 5.0 shown at 100.0 gives a drift of -95.0, and resuming at 103.0 adds 103 - 95 - 5 = 3.0.
    // CurrentPts_ becomes 8.0 in that case, or stays 5.0 when av_read_pause gave AVERROR(ENOSYS),
    // making the drift -98.0.
    FrameTimer_ += now + CurrentPtsDrift_ - CurrentPts_;
    if (ReadPauseResult_.load() != AVERROR(ENOSYS)) CurrentPts_ = now + CurrentPtsDrift_;
    CurrentPtsDrift_ = CurrentPts_ - now;
  }
  Paused_ = !paused;
  // After pausing with video, up to 250 ms are given for a picture to be decoded before
  // FrameDecoded_ is forced set.
  if (!paused && VideoIndex_ >= 0) {
    if (!FrameDecoded_.Wait(std::chrono::milliseconds(250))) FrameDecoded_.Set();
  }
}

// ---- Audio ----

void PlaybackContext::AudioCallback(void* userdata, uint8_t* stream, int len) {
  // The SDL callback runs on the audio device's thread; userdata is the context passed in
  // OpenStream.
  static_cast<PlaybackContext*>(userdata)->AudioFill(stream, len);
}

void PlaybackContext::AudioFill(uint8_t* stream, int len) {
  // Copies len bytes out of AudioBuf_, decoding more each time it is used up, then updates the
  // audio clock from what was written.
  double callbackTime = Now();
  uint8_t* out = stream;
  int left = len;
  bool gotData = false;
  while (left > 0) {
    if (AudioBufIndex_ >= AudioBufSize_) {
      int size = DecodeAudioFrame();
      if (size < 0) {
        // With no data (paused, aborted or queue empty), a block of up to 1024 zero bytes is
        // played so the device keeps running.
        AudioBufSize_ = std::min<int>(1024, static_cast<int>(AudioBuf_.size()));
        std::memset(AudioBuf_.data(), 0, AudioBufSize_);
      } else {
        AudioBufSize_ = size;
        gotData = true;
        // In waveform mode the decoded samples are copied into the ring under AudioLock_, which
        // ShowWaveform reads; 4096 bytes add 2048 samples, wrapping at SampleRingSize.
        if (DisplayMode_ == 1) {
          const auto* samples = reinterpret_cast<const int16_t*>(AudioBuf_.data());
          int count = size / 2;
          std::lock_guard guard(AudioLock_);
          for (int i = 0; i < count; ++i) {
            SampleRing_[SampleRingIndex_] = samples[i];
            SampleRingIndex_ = (SampleRingIndex_ + 1) % SampleRingSize;
          }
        }
      }
      AudioBufIndex_ = 0;
    }
    int chunk = std::min(AudioBufSize_ - AudioBufIndex_, left);
    // Volume and mute are read for each chunk, so a change is heard within one callback; below 128
    // the samples are mixed into silence at that volume.
    int volume = Player_->Mute() ? 0 : std::clamp(Player_->AudioVolume(), 0, 128);
    if (volume == 128) {
      // Mixing at full volume into silence gives the samples themselves.
      std::memcpy(out, AudioBuf_.data() + AudioBufIndex_, chunk);
    } else {
      std::memset(out, 0, chunk);
      if (volume > 0)
        ff::SDL_MixAudioFormat(out, AudioBuf_.data() + AudioBufIndex_, AUDIO_S16SYS, chunk, volume);
    }
    out += chunk;
    left -= chunk;
    AudioBufIndex_ += chunk;
  }
  double bytesPerSecond = 2.0 * AudioChannels_ * AudioRate_;
  std::lock_guard guard(AudioLock_);
  // The device now holds what was just written: it plays it during the next buffer's time.
  double writtenEnd = AudioClock_ - (AudioBufSize_ - AudioBufIndex_) / bytesPerSecond;
  if (gotData) LastAudioData_ = callbackTime;
  // While only silence is written after the clock started, PlayedBase_ keeps its value, so
  // AudioClock stops at most one device buffer later.
  if (gotData || !HaveAudioClock_) {
    PlayedBase_ = writtenEnd - len / bytesPerSecond;
    HaveAudioClock_ = HaveAudioClock_ || gotData;
  }
  CallbackTime_ = callbackTime;
  // Bytes decoded but not yet handed to the device; ShowWaveform counts them as not heard.
  HeldBytes_ = AudioBufSize_ - AudioBufIndex_;
}

// Returns the number of bytes of 16-bit samples in AudioBuf_, or -1 (paused, aborted, no data).
int PlaybackContext::DecodeAudioFrame() {
  // Takes frames from the decoder and, when it needs input, one item from the queue without
  // blocking, until it has converted samples or must give up.
  AVCodecContext* codec = AudioCodec_.get();
  for (;;) {
    if (Paused_.load() || Abort_.load()) return -1;
    int err = ff::avcodec_receive_frame(codec, AudioFrame_.get());
    if (err >= 0) {
      AVFrame* frame = AudioFrame_.get();
      // The resampler is rebuilt when the input's format, rate or layout changes, or none exists;
      // its output is always interleaved 16-bit at the device's rate and channel count.
      if (frame->format != SwrFormat_ || frame->sample_rate != SwrRate_ ||
          ff::av_channel_layout_compare(&frame->ch_layout, &SwrLayout_) != 0 || !Swr_) {
        SwrContext* swr = nullptr;
        AVChannelLayout outLayout{};
        ff::av_channel_layout_default(&outLayout, AudioChannels_);
        int ok = ff::swr_alloc_set_opts2(
            &swr, &outLayout, AV_SAMPLE_FMT_S16, AudioRate_, &frame->ch_layout,
            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        ff::av_channel_layout_uninit(&outLayout);
        Swr_.reset(swr);
        if (ok < 0 || ff::swr_init(swr) < 0) {
          const char* name = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(frame->format));
          LogText(llError,
                  std::string("Cannot convert ") + (name ? name : "?") +
                      " sample format to s16 sample format",
                  Player_);
          Swr_.reset();
          ff::av_frame_unref(frame);
          return -1;
        }
        SwrFormat_ = frame->format;
        SwrRate_ = frame->sample_rate;
        ff::av_channel_layout_uninit(&SwrLayout_);
        ff::av_channel_layout_copy(&SwrLayout_, &frame->ch_layout);
      }
      // The output is bounded by AudioBuf_: for stereo, 72000 samples.
      int maxSamples = static_cast<int>(AudioBuf_.size()) / (2 * AudioChannels_);
      uint8_t* outPlanes[1] = {AudioBuf_.data()};
      int samples =
          ff::swr_convert(Swr_.get(), outPlanes, maxSamples,
                          const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
      // Timestamp and time base are taken before the frame is unreferenced.
      int64_t pts = frame->best_effort_timestamp;
      AVRational tb = AudioTimeBase_;
      ff::av_frame_unref(frame);
      if (samples < 0) {
        LogText(llError, "av_audio_convert() failed", Player_);
        return -1;
      }
      // A call that produced no samples moves on to the next frame.
      if (samples == 0) continue;
      int bytes = samples * 2 * AudioChannels_;
      std::lock_guard guard(AudioLock_);
      // The clock jumps to the frame's time when it has one, then advances by the converted
      // length, so it marks the buffer's end: 4096 stereo bytes at 44100 Hz add about 0.023 s.
      if (pts != AV_NOPTS_VALUE) AudioClock_ = pts * av_q2d(tb);
      AudioClock_ += static_cast<double>(bytes) / (2.0 * AudioChannels_ * AudioRate_);
      return bytes;
    }
    // AVERROR(EAGAIN) and AVERROR_EOF only mean more input is needed; other errors are logged but
    // decoding goes on.
    if (err != AVERROR(EAGAIN) && err != AVERROR_EOF) {
      LogText(llInfo, "avcodec_decode_audio2() failed", Player_);
    }
    TPacketQueue::TItem item;
    // An empty or aborted queue ends the call with -1 and the callback plays silence.
    if (AudioQ_.Get(item, false) <= 0) return -1;
    if (item.Kind == TPacketQueue::pkFlush) {
      ff::avcodec_flush_buffers(codec);
      continue;
    }
    // The end marker means nothing to the audio decoder and is skipped.
    if (item.Kind == TPacketQueue::pkEmpty) continue;
    int sent = ff::avcodec_send_packet(codec, item.Packet);
    if (sent < 0 && sent != AVERROR(EAGAIN))
      LogText(llInfo, "avcodec_decode_audio2() failed", Player_);
    ff::av_packet_free(&item.Packet);
  }
}

// ---- Video thread ----

bool PlaybackContext::ConfigureFilters(const AVFrame* frame) {
  // Builds buffer, then the turn filters, then a yuv420p format filter, then buffersink. The
  // input's size and format are recorded so OnDecodedPicture rebuilds on a change, and the output
  // size is rounded down to even (1921 becomes 1920).
  Graph_.reset(ff::avfilter_graph_alloc());
  BufferSrc_ = BufferSink_ = nullptr;
  if (!Graph_) return false;
  Graph_->scale_sws_opts = ff::av_strdup("flags=4");
  Graph_->nb_threads = 1;
  AVRational sar = frame->sample_aspect_ratio;
  // An unset sample aspect becomes 0/1 for the buffer filter.
  if (sar.num <= 0 || sar.den <= 0) sar = {0, 1};
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                frame->width, frame->height, frame->format, VideoTimeBase_.num, VideoTimeBase_.den,
                sar.num, sar.den);
  if (ff::avfilter_graph_create_filter(&BufferSrc_, ff::avfilter_get_by_name("buffer"), "in", args,
                                       nullptr, Graph_.get()) < 0)
    return false;
  if (ff::avfilter_graph_create_filter(&BufferSink_, ff::avfilter_get_by_name("buffersink"), "out",
                                       nullptr, nullptr, Graph_.get()) < 0)
    return false;
  AVFilterInOut* outputs = ff::avfilter_inout_alloc();
  AVFilterInOut* inputs = ff::avfilter_inout_alloc();
  outputs->name = ff::av_strdup("in");
  outputs->filter_ctx = BufferSrc_;
  inputs->name = ff::av_strdup("out");
  inputs->filter_ctx = BufferSink_;
  // Turned upright first: the surface, the hook and snapshots see the picture as it is meant.
  std::string chain = DisplayTurnFilters(VideoTurn_);
  chain += chain.empty() ? "format=pix_fmts=yuv420p" : ",format=pix_fmts=yuv420p";
  int err = ff::avfilter_graph_parse_ptr(Graph_.get(), chain.c_str(), &inputs, &outputs, nullptr);
  ff::avfilter_inout_free(&inputs);
  ff::avfilter_inout_free(&outputs);
  if (err < 0 || ff::avfilter_graph_config(Graph_.get(), nullptr) < 0) return false;
  GraphWidth_ = frame->width;
  GraphHeight_ = frame->height;
  GraphFormat_ = frame->format;
  FilterWidth_ = ff::av_buffersink_get_w(BufferSink_) & ~1;
  FilterHeight_ = ff::av_buffersink_get_h(BufferSink_) & ~1;
  return true;
}

void PlaybackContext::FlushPictures() {
  // Waits until RefreshStep no longer holds a slot, so a picture is not freed while shown, then
  // empties the ring and wakes QueuePicture.
  std::unique_lock guard(PictLock_);
  PictCond_.wait(guard, [this] { return !PictInUse_ || Abort_.load(); });
  for (TPictureSlot& slot : Pictures_) slot.Frame.reset();
  PictRead_ = PictWrite_ = PictSize_ = 0;
  PictCond_.notify_all();
}

void PlaybackContext::VideoThread() {
  ff::FramePtr frame(ff::av_frame_alloc());
  ff::FramePtr filtered(ff::av_frame_alloc());
  AVCodecContext* codec = VideoCodec_.get();
  bool drained = false;
  for (;;) {
    // Paused, the thread waits, except while a seek made during pause or a paused start still
    // needs its picture.
    while (Paused_.load() && !Abort_.load() && !PausedAtSeek_.load() && StartPaused_.load() == 0)
      Nap(10);
    TPacketQueue::TItem item;
    if (VideoQ_.Get(item, true) < 0) break;
    // A flush marker resets the decoder, the picture ring and the timing state: the frame timer
    // restarts at now, skipping ends, and AfterFlush_ lets the next picture end SeekFlush_.
    if (item.Kind == TPacketQueue::pkFlush) {
      ff::avcodec_flush_buffers(codec);
      drained = false;
      FlushPictures();
      std::lock_guard guard(ClockLock_);
      CurrentPos_ = -1;
      FrameTimer_ = Now();
      FrameLastPtsValid_ = false;
      FrameLastDelay_ = 0;
      SkipFactor_ = 1.0;
      SkipCounter_ = 0;
      AfterFlush_ = true;
      continue;
    }
    int64_t pos = -1;
    // The end marker drains the decoder once with a null packet; later markers until the next
    // flush only check position and end.
    if (item.Kind == TPacketQueue::pkEmpty) {
      if (!drained) {
        ff::avcodec_send_packet(codec, nullptr);
        drained = true;
      }
    } else {
      pos = item.Packet->pos;
      ff::avcodec_send_packet(codec, item.Packet);
      ff::av_packet_free(&item.Packet);
    }
    // Takes every frame the decoder has ready before getting the next item.
    while (!Abort_.load()) {
      int err = ff::avcodec_receive_frame(codec, frame.get());
      if (err < 0) break;
      {
        std::lock_guard guard(ClockLock_);
        // A frame is used when the counter reaches the skip factor. With a factor of 1.5 the
        // counter goes 1 (skipped), 2 (used, leaves 0.5), 1.5 (used, leaves 0), 1 (skipped), so
        // one frame in three is dropped.
        SkipCounter_ += 1;
        if (SkipCounter_ < SkipFactor_) {
          ff::av_frame_unref(frame.get());
          continue;
        }
        SkipCounter_ -= std::max(1.0, SkipFactor_);
      }
      OnDecodedPicture(frame.get(), filtered.get(), pos);
      ff::av_frame_unref(frame.get());
    }
    // After an end marker, the end is checked here because no new picture may reach RefreshStep.
    if (item.Kind == TPacketQueue::pkEmpty && !EndAnnounced_.load()) CheckPositionAndEnd();
  }
}

void PlaybackContext::OnDecodedPicture(AVFrame* frame, AVFrame* filtered, int64_t pos) {
  // The timestamp falls back to the packet's decode time, then to 0.
  int64_t ts = frame->best_effort_timestamp;
  if (ts == AV_NOPTS_VALUE) ts = frame->pkt_dts;
  if (ts == AV_NOPTS_VALUE) ts = 0;
  // The graph is rebuilt on a change of size or format; if building fails the picture is dropped
  // and the next frame tries again.
  if (!Graph_ || frame->width != GraphWidth_ || frame->height != GraphHeight_ ||
      frame->format != GraphFormat_) {
    if (Graph_) LogText(llInfo, "Picture properties changed.", Player_);
    if (!ConfigureFilters(frame)) {
      Graph_.reset();
      return;
    }
  }
  // The frame keeps its reference; VideoThread unreferences it after this call.
  if (ff::av_buffersrc_add_frame_flags(BufferSrc_, frame, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return;
  while (ff::av_buffersink_get_frame(BufferSink_, filtered) >= 0) {
    // The first picture after a seek's flush ends SeekFlush_ and PausedAtSeek_, so a paused video
    // thread stops again after it.
    if (SeekFlush_.load() && AfterFlush_.load()) {
      SeekFlush_ = false;
      PausedAtSeek_ = false;
    }
    double pts = ts * av_q2d(VideoTimeBase_);
    {
      std::lock_guard guard(ClockLock_);
      // A time of 0 is replaced by the predicted one. The prediction advances by the packet's
      // duration, else one frame at the stream's rate, else 0.04 s, plus half of that per repeat:
      // at 25 fps with repeat_pict 1, 0.06 s.
      if (pts != 0)
        PredictedPts_ = pts;
      else
        pts = PredictedPts_;
      double frameDelay = VideoFrameRate_.num > 0 ? av_q2d(av_inv_q(VideoFrameRate_)) : 0.04;
      if (frame->pkt_duration > 0) frameDelay = frame->pkt_duration * av_q2d(VideoTimeBase_);
      PredictedPts_ += frameDelay + frame->repeat_pict * frameDelay * 0.5;
    }
    // False only when the context is closing.
    if (!QueuePicture(filtered, pts, pos)) return;
    FrameDecoded_.Set();
    EndAnnounced_ = false;
    {
      std::lock_guard guard(SeekLock_);
      // A seek requested in the meantime keeps PlayerSeeking_ set.
      if (!SeekRequest_) PlayerSeeking_ = false;
    }
    int counter = StartPaused_.load();
    if (counter > 0) {
      if (counter > 1) {
        StartPaused_ = 0;
        Player_->Announce(*Shared_, psPause);
      } else {
        StartPaused_ = counter + 1;
      }
    }
  }
}

bool PlaybackContext::QueuePicture(AVFrame* filtered, double pts, int64_t pos) {
  {
    std::unique_lock guard(PictLock_);
    // A full ring with no refresh pending means pictures arrive too fast: the skip factor shrinks
    // by 5%, to no less than 0.95.
    if (PictSize_ >= 2 && !RefreshPending_.load()) {
      std::lock_guard clock(ClockLock_);
      SkipFactor_ = std::max(0.95, SkipFactor_ * 0.95);
    }
    // At most two pictures wait; a full ring blocks the video thread until RefreshStep or
    // FlushPictures frees a slot or Close aborts.
    PictCond_.wait(guard, [this] { return PictSize_ < 2 || Abort_.load(); });
    if (Abort_.load()) {
      ff::av_frame_unref(filtered);
      return false;
    }
  }
  // The write slot is not touched by the refresh step until the size says it is filled.
  TPictureSlot& slot = Pictures_[PictWrite_];
  if (!slot.Frame) slot.Frame.reset(ff::av_frame_alloc());
  ff::av_frame_unref(slot.Frame.get());
  ff::av_frame_move_ref(slot.Frame.get(), filtered);
  // The hook draws on a writable copy on the video thread and gets the time in microseconds from
  // the file's start.
  if (Settings_.Hook) {
    AVFrame* f = slot.Frame.get();
    if (ff::av_frame_make_writable(f) >= 0) {
      int64_t start = StartTime_ > 0 ? StartTime_ : 0;
      Player_->RunHook(f->data, f->linesize, f->format, f->width, f->height,
                       static_cast<int64_t>(std::llround(pts * 1e6)) - start);
    }
  }
  slot.Pts = pts;
  slot.Pos = pos;
  {
    std::lock_guard clock(ClockLock_);
    // The delay is the step from the previous picture's time; on the first picture, a step of 0 or
    // less, or one of 10 s or more, the last good delay is used.
    double delay = pts - FrameLastPts_;
    if (!FrameLastPtsValid_ || delay <= 0 || delay >= 10.0)
      delay = FrameLastDelay_;
    else
      FrameLastDelay_ = delay;
    FrameLastPts_ = pts;
    FrameLastPtsValid_ = true;
    // Video behind the audio clock by the threshold is shown at once (delay 0), and ahead of it is
    // held twice as long; a delay of 0.04 with the video 0.1 s behind gives 0.
    if (AudioIndex_ >= 0) {
      double video = Paused_.load()          ? CurrentPts_
                     : CurrentPtsDrift_ == 0 ? (StartTime_ > 0 ? StartTime_ / 1e6 : 0.0)
                                             : CurrentPtsDrift_ + Now();
      double diff = video - AudioClock();
      double threshold = std::max(SyncThreshold, delay);
      if (std::fabs(diff) < NoSyncThreshold) {
        if (diff <= -threshold)
          delay = 0;
        else if (diff >= threshold)
          delay = 2 * delay;
      }
    }
    // The frame timer adds up delays in steady-clock seconds; the slot's target is that absolute
    // time.
    FrameTimer_ += delay;
    slot.TargetClock = FrameTimer_;
  }
  std::lock_guard guard(PictLock_);
  // The slot becomes visible to RefreshStep only when the size grows, after it has been filled.
  PictWrite_ = (PictWrite_ + 1) % 2;
  ++PictSize_;
  return true;
}

// ---- Subtitle thread ----

void PlaybackContext::SubtitleThread() {
  // Decodes bitmap subtitles into a four-slot ring, waiting while paused or while the ring is
  // full.
  AVCodecContext* codec = SubtitleCodec_.get();
  for (;;) {
    while (Paused_.load() && !Abort_.load()) Nap(10);
    TPacketQueue::TItem item;
    if (SubtitleQ_.Get(item, true) < 0) break;
    if (item.Kind == TPacketQueue::pkFlush) {
      ff::avcodec_flush_buffers(codec);
      continue;
    }
    if (item.Kind != TPacketQueue::pkData) continue;
    {
      std::unique_lock guard(SubLock_);
      SubCond_.wait(guard, [this] { return SubSize_ < 4 || Abort_.load(); });
      if (Abort_.load()) {
        ff::av_packet_free(&item.Packet);
        break;
      }
    }
    TSubtitleSlot& slot = Subtitles_[SubWrite_];
    int got = 0;
    AVSubtitle sub{};
    int err = ff::avcodec_decode_subtitle2(codec, &sub, &got, item.Packet);
    AVRational tb = Input_->streams[SubtitleIndex_]->time_base;
    // The packet's time in seconds in the stream's time base, or 0 when it has none.
    double pts = item.Packet->pts != AV_NOPTS_VALUE ? item.Packet->pts * av_q2d(tb) : 0.0;
    ff::av_packet_free(&item.Packet);
    if (err < 0 || !got) continue;
    if (sub.format != 0) {  // only bitmap subtitles are drawn
      ff::avsubtitle_free(&sub);
      continue;
    }
    std::lock_guard guard(SubLock_);
    slot.Pts = pts;
    slot.Sub = sub;
    slot.Used = true;
    SubWrite_ = (SubWrite_ + 1) % 4;
    ++SubSize_;
  }
}

void PlaybackContext::ExpireSubtitles() {
  // The oldest subtitle is freed once it has ended (current time past pts plus end_display_time
  // ms) or the next one has started: pts 10.0 with 3000 ms expires after 13.0.
  std::lock_guard guard(SubLock_);
  auto freeFirst = [this] {
    TSubtitleSlot& slot = Subtitles_[SubRead_];
    if (slot.Used) ff::avsubtitle_free(&slot.Sub);
    slot.Used = false;
    SubRead_ = (SubRead_ + 1) % 4;
    --SubSize_;
  };
  // After the subtitle stream was closed, every queued subtitle is dropped first.
  if (SubtitleStreamChanged_.exchange(false)) {
    while (SubSize_ > 0) freeFirst();
  }
  double current;
  {
    std::lock_guard clock(ClockLock_);
    current = CurrentPts_;
  }
  while (SubSize_ > 0) {
    TSubtitleSlot& slot = Subtitles_[SubRead_];
    bool ended = current > slot.Pts + slot.Sub.end_display_time / 1000.0;
    bool nextStarted = false;
    if (SubSize_ > 1) {
      const TSubtitleSlot& next = Subtitles_[(SubRead_ + 1) % 4];
      nextStarted = current > next.Pts + next.Sub.start_display_time / 1000.0;
    }
    if (!ended && !nextStarted) break;
    freeFirst();
  }
  // Wakes the subtitle thread in case it waits for a free slot.
  SubCond_.notify_all();
}

void PlaybackContext::BlendSubtitle(uint8_t* bits, int stride, int width, int height) {
  std::lock_guard guard(SubLock_);
  // Only the oldest subtitle is drawn, and only once its start time has passed.
  if (SubSize_ == 0 || VideoWidth_ <= 0 || VideoHeight_ <= 0) return;
  const TSubtitleSlot& slot = Subtitles_[SubRead_];
  double current;
  {
    std::lock_guard clock(ClockLock_);
    current = CurrentPts_;
  }
  if (!slot.Used || current < slot.Pts + slot.Sub.start_display_time / 1000.0) return;
  for (unsigned r = 0; r < slot.Sub.num_rects; ++r) {
    const AVSubtitleRect* rect = slot.Sub.rects[r];
    if (rect->type != SUBTITLE_BITMAP || rect->data[0] == nullptr || rect->data[1] == nullptr)
      continue;
    const auto* palette = reinterpret_cast<const uint32_t*>(rect->data[1]);
    for (int y = 0; y < height; ++y) {
      // Subtitle rectangles are in the video's own pixels and are mapped to each output pixel by
      // nearest sample: with a 1080-line video shown 540 high, output row 100 reads source row
      // 200.
      int sy = static_cast<int>(static_cast<int64_t>(y) * VideoHeight_ / height) - rect->y;
      if (sy < 0 || sy >= rect->h) continue;
      auto* row = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(y) * stride);
      for (int x = 0; x < width; ++x) {
        int sx = static_cast<int>(static_cast<int64_t>(x) * VideoWidth_ / width) - rect->x;
        if (sx < 0 || sx >= rect->w) continue;
        // Each pixel's 8-bit index picks a palette colour whose top byte is the alpha; each
        // channel becomes (s × a + d × (255 − a)) / 255, so alpha 128 over black turns 255 into
        // 128, and the result is opaque.
        uint32_t color = palette[rect->data[0][sy * rect->linesize[0] + sx]];
        uint32_t alpha = color >> 24;
        uint32_t dst = row[x];
        uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t s = (color >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
          out |= ((s * alpha + d * (255 - alpha)) / 255) << shift;
        }
        row[x] = out;
      }
    }
  }
}

// ---- Refresh and output ----

// While the first queued picture waits for its time, the refresh step would do nothing: the
// refresh thread then sleeps until the picture is due (at most one tick) instead of waking the
// play thread for nothing.
void PlaybackContext::RefreshThread() {
  while (!Abort_.load()) {
    double wait = RefreshWait();
    // RefreshPending_ keeps at most one evRefresh posted at a time; a picture due now, or no
    // picture, asks for a refresh.
    if (wait <= 0 && !RefreshPending_.exchange(true)) Shared_->Post({evRefresh});
    // Ticks are 20 ms in waveform mode and 5 ms otherwise, shortened to the first picture's due
    // time.
    std::chrono::duration<double> sleep = std::chrono::milliseconds(DisplayMode_ == 1 ? 20 : 5);
    if (wait > 0 && wait < sleep.count()) sleep = std::chrono::duration<double>(wait);
    std::unique_lock guard(RefreshSleepLock_);
    RefreshSleep_.wait_for(guard, sleep, [this] { return Abort_.load(); });
  }
}

double PlaybackContext::PictureTarget(const TPictureSlot& slot, double now,
                                      bool& followAudio) const {
  // While the sound plays, a picture is due when the sound reaches its time: the frame timer's
  // target only approximates that within a frame's duration.
  double target = slot.TargetClock;
  followAudio = false;
  // A picture with pts 5.30 while the audio clock reads 5.25 is due 0.05 s from now; audio counts
  // only unpaused, flowing and within NoSyncThreshold.
  if (AudioIndex_ >= 0 && !Paused_.load()) {
    double audioLead = slot.Pts - AudioClock();
    followAudio = std::fabs(audioLead) < NoSyncThreshold && HasPlayedAudio();
    if (followAudio) target = now + audioLead;
  }
  return target;
}

double PlaybackContext::RefreshWait() {
  // Returns 0 (refresh now) without an open file, without video or with an empty ring; otherwise
  // the seconds until the first picture is due, negative when overdue.
  if (Status_.load() != 1 || VideoIndex_ < 0) return 0;
  std::lock_guard guard(PictLock_);
  if (PictSize_ == 0) return 0;
  double now = Now();
  bool followAudio;
  return PictureTarget(Pictures_[PictRead_], now, followAudio) - now;
}

void PlaybackContext::OpenOutput(bool force) {
  TVideoOutput* output = Settings_.Output;
  if (output == nullptr || Settings_.DisableDisplay) return;
  int width, height;
  // The size asked for is the screen size setting, then the filter output size, then 640 × 480.
  if (Settings_.ScreenWidth > 0) {
    width = Settings_.ScreenWidth;
    height = Settings_.ScreenHeight;
  } else if (FilterWidth_.load() > 0) {
    width = FilterWidth_.load();
    height = FilterHeight_.load();
  } else {
    width = 640;
    height = 480;
  }
  // The surface is reopened only when forced or when the wanted size changed.
  if (OutputOpen_ && !force && OutputSize_.Width == width && OutputSize_.Height == height) return;
  TOutputSize size = output->OpenSurface(width, height);
  // On failure the output stays closed, and the next picture or waveform tries to open it again.
  if (size.Width <= 0 || size.Height <= 0) {
    LogText(llError, "SDL: could not set video mode.", Player_);
    OutputOpen_ = false;
    return;
  }
  OutputSize_ = size;
  OutputOpen_ = true;
}

void PlaybackContext::ShowPicture(const AVFrame* frame) {
  TVideoOutput* output = Settings_.Output;
  if (output == nullptr || Settings_.DisableDisplay || frame == nullptr) return;
  if (!OutputOpen_) OpenOutput(false);
  if (!OutputOpen_) return;
  double aspect = Player_->AspectRatio();
  // Aspect 0 uses the stream's sample aspect (or the frame's) times width / height; a negative
  // value fills the surface.
  if (aspect == 0) {
    AVRational sar = StreamAspect_.num > 0 ? StreamAspect_ : frame->sample_aspect_ratio;
    double s = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
    aspect = frame->height > 0 ? s * frame->width / frame->height : 1.0;
  } else if (aspect < 0) {
    aspect = static_cast<double>(OutputSize_.Width) / OutputSize_.Height;
  }
  if (aspect <= 0) aspect = 1.0;
  // The picture takes the full height first, then the full width if too wide. On 800 × 600 at
  // 16:9, width 1066 is too wide, so it becomes 800 × 450 at (0, 75).
  int height = OutputSize_.Height;
  int width = static_cast<int>(std::lrint(height * aspect)) & ~1;
  if (width > OutputSize_.Width) {
    // An even width: the scaler's fast paths convert pairs of pixels, an odd width costs it
    // about three times as much.
    width = OutputSize_.Width & ~1;
    height = static_cast<int>(std::lrint(width / aspect)) & ~1;
  }
  if (width <= 0 || height <= 0) return;
  TOutputRect dest{(OutputSize_.Width - width) / 2, (OutputSize_.Height - height) / 2, width,
                   height};
  // The cached scaler is reused while sizes and format stay the same; RGB32 gives the 0xFFRRGGBB
  // words TVideoOutput expects.
  DisplaySws_ = ff::sws_getCachedContext(
      DisplaySws_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width,
      height, AV_PIX_FMT_RGB32, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
  if (DisplaySws_ == nullptr) return;
  int stride = width * 4;
  DisplayBuf_.resize(static_cast<size_t>(stride) * height);
  uint8_t* planes[4] = {DisplayBuf_.data(), nullptr, nullptr, nullptr};
  int strides[4] = {stride, 0, 0, 0};
  ff::sws_scale(DisplaySws_, frame->data, frame->linesize, 0, frame->height, planes, strides);
  // Subtitles are blended into the scaled copy before it goes to the output.
  if (SubtitleIndex_ >= 0) BlendSubtitle(DisplayBuf_.data(), stride, width, height);
  output->ShowPicture({DisplayBuf_.data(), width, height, stride}, dest);
}

void PlaybackContext::ShowWaveform() {
  TVideoOutput* output = Settings_.Output;
  if (output == nullptr || Settings_.DisableDisplay) return;
  if (!OutputOpen_) OpenOutput(false);
  if (!OutputOpen_) return;
  // The window of samples is chosen to end at the sample being heard, then moved to a stable zero
  // crossing so the trace does not jump between refreshes.
  int width = OutputSize_.Width, height = OutputSize_.Height;
  int channels = std::max(AudioChannels_, 1);
  std::vector<int16_t> samples(static_cast<size_t>(width) * channels);
  {
    std::lock_guard guard(AudioLock_);
    double bytesPerSecond = 2.0 * channels * std::max(AudioRate_, 1);
    // The sample being played: what the device still holds is not heard yet.
    double held = HeldBytes_ + HwBufferSize_ -
                  std::min(Now() - CallbackTime_, HwBufferSize_ / bytesPerSecond) * bytesPerSecond;
    // Bytes not yet heard become whole frames of samples, plus one window's width: 6000 bytes of
    // stereo give 3000 samples, and a width of 400 adds 800.
    int delay = static_cast<int>(held / 2) / channels * channels;
    delay += width * channels;
    // The double modulo keeps the index in range for negative differences.
    int start = ((SampleRingIndex_ - delay) % SampleRingSize + SampleRingSize) % SampleRingSize;
    // Move the start, within the last 1000 samples, to the zero crossing with the largest drop.
    int best = INT32_MIN, bestStart = start;
    // Looks back up to 1000 samples in whole frames for a sign change between b and c ((b ^ c) <
    // 0), keeping the one where a − d is largest.
    for (int i = 0; i < 1000; i += channels) {
      int idx = ((start - i) % SampleRingSize + SampleRingSize) % SampleRingSize;
      int a = SampleRing_[idx];
      int b = SampleRing_[(idx + 4 * channels) % SampleRingSize];
      int c = SampleRing_[(idx + 5 * channels) % SampleRingSize];
      int d = SampleRing_[(idx + 9 * channels) % SampleRingSize];
      int score = a - d;
      if (best < score && (b ^ c) < 0) {
        best = score;
        bestStart = idx;
      }
    }
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = SampleRing_[(bestStart + static_cast<int>(i)) % SampleRingSize];
  }
  TOutputRect all{0, 0, width, height};
  output->FillRect(all, ColorBlack);
  WaveLines_.clear();
  int band = height / channels;
  for (int ch = 0; ch < channels; ++ch) {
    int middle = ch * band + band / 2;
    for (int x = 0; x < width; ++x) {
      int value = samples[static_cast<size_t>(x) * channels + ch];
      // A full-scale sample reaches 9/20 of its band: 32767 in a band of 100 gives 44.
      int amplitude = value * band * 9 / 20 / 32768;
      WaveLines_.push_back({x, middle, x, middle - amplitude});
    }
  }
  // Horizontal lines separate the channels' bands.
  for (int ch = 1; ch < channels; ++ch) WaveLines_.push_back({0, ch * band, width - 1, ch * band});
  output->DrawLines(WaveLines_.data(), static_cast<int>(WaveLines_.size()), ColorWhite);
  output->Present(all);
}

void PlaybackContext::ShowCurrent(const AVFrame* frame) {
  // Waveform mode with audio draws the waveform; video shows the picture; otherwise only the
  // surface is opened.
  if (DisplayMode_ == 1 && AudioIndex_ >= 0) {
    ShowWaveform();
  } else if (VideoIndex_ >= 0) {
    ShowPicture(frame);
  } else if (!OutputOpen_) {
    OpenOutput(false);
  }
}

void PlaybackContext::RefreshStep(bool redraw) {
  // Shows the first picture when due, dropping late ones first; a redraw shows it without taking
  // it out of the ring, and without a picture repaints the last one shown.
  if (Status_.load() != 1) return;
  if (VideoIndex_ >= 0) {
    bool dropped = false;
    for (;;) {
      AVFrame* frame = nullptr;
      {
        std::lock_guard guard(PictLock_);
        if (PictSize_ == 0) break;
        TPictureSlot& slot = Pictures_[PictRead_];
        double now = Now();
        bool followAudio;
        double target = PictureTarget(slot, now, followAudio);
        // A picture not yet due ends the step without a position check.
        if (now < target && !redraw) return;
        double nextTarget;
        {
          std::lock_guard clock(ClockLock_);
          // Showing sets the current time and drift, so VideoClock runs on from this picture.
          CurrentPts_ = slot.Pts;
          CurrentPtsDrift_ = slot.Pts - now;
          CurrentPos_ = slot.Pos;
          // The next picture's target is the second slot's, or one predicted from PredictedPts_;
          // when following audio it is this target plus the time step.
          double nextPts = PictSize_ == 2 ? Pictures_[(PictRead_ + 1) % 2].Pts : PredictedPts_;
          if (followAudio)
            nextTarget = target + (nextPts - slot.Pts);
          else
            nextTarget = PictSize_ == 2 ? Pictures_[(PictRead_ + 1) % 2].TargetClock
                                        : slot.TargetClock + PredictedPts_ - slot.Pts;
          // Late means past the next picture's target (capture devices never are). A late picture
          // is dropped only when a second one waits, when more than 0.5 s late, or right after a
          // seek, and never in a redraw.
          bool late = !CaptureDevice_ && now > nextTarget;
          if (late || SeekFlush_.load()) {
            SkipFactor_ *= 1.05;
            if (PictSize_ == 2 || now > nextTarget + 0.5 || SeekFlush_.load()) {
              if (!redraw) {
                slot.Frame.reset();
                PictRead_ = (PictRead_ + 1) % 2;
                --PictSize_;
                PictCond_.notify_all();
                dropped = true;
                continue;
              }
            }
          }
        }
        frame = slot.Frame.get();
        // PictInUse_ keeps FlushPictures from freeing the slot while it is drawn outside
        // PictLock_.
        PictInUse_ = true;
      }
      // The slot stays owned by this step until it is released below.
      if (SubtitleIndex_ >= 0) ExpireSubtitles();
      {
        // Shown_ keeps its own reference for expose and CurrentFrame after the slot is freed.
        std::lock_guard guard(ShownLock_);
        if (!Shown_) Shown_.reset(ff::av_frame_alloc());
        ff::av_frame_unref(Shown_.get());
        ff::av_frame_ref(Shown_.get(), frame);
      }
      ShowCurrent(frame);
      {
        std::lock_guard guard(PictLock_);
        PictInUse_ = false;
        if (!redraw) {
          Pictures_[PictRead_].Frame.reset();
          PictRead_ = (PictRead_ + 1) % 2;
          --PictSize_;
        }
        PictCond_.notify_all();
      }
      // Position and end are checked only when no picture was dropped in this step.
      if (!dropped) CheckPositionAndEnd();
      return;
    }
    if (redraw) HandleExpose();
    if (!dropped) CheckPositionAndEnd();
  } else if (AudioIndex_ >= 0) {
    // Without video, each tick draws the waveform or opens the surface, then reports position and
    // end.
    ShowCurrent(nullptr);
    CheckPositionAndEnd();
  }
}

void PlaybackContext::HandleExpose() {
  ff::FramePtr copy(ff::av_frame_alloc());
  bool have = false;
  {
    std::lock_guard guard(ShownLock_);
    // A reference is taken under the lock so drawing happens without holding ShownLock_.
    if (Shown_ && Shown_->data[0]) have = ff::av_frame_ref(copy.get(), Shown_.get()) >= 0;
  }
  ShowCurrent(have ? copy.get() : nullptr);
}

void PlaybackContext::HandleResize(int width, int height) {
  // The new size becomes the screen size and the surface is reopened; paused, no new picture would
  // come, so the current one is drawn again.
  Settings_.ScreenWidth = width;
  Settings_.ScreenHeight = height;
  OpenOutput(true);
  if (Paused_.load()) HandleExpose();
}

void PlaybackContext::HandleAspectChanged() {
  // Reopens the surface and redraws, since the picture's rectangle depends on the aspect.
  OpenOutput(true);
  HandleExpose();
}

bool PlaybackContext::CurrentFrame(TRGBPicture& holder, int64_t& pts) {
  std::lock_guard guard(ShownLock_);
  // False without video or a shown picture; otherwise the picture is converted into holder and the
  // time given in microseconds from the file's start.
  if (VideoIndex_ < 0 || !Shown_ || Shown_->data[0] == nullptr) return false;
  if (!holder.ToBitmap(Shown_->data, Shown_->linesize, static_cast<AVPixelFormat>(Shown_->format),
                       Shown_->height, Shown_->width))
    return false;
  std::lock_guard clock(ClockLock_);
  int64_t start = StartTime_ > 0 ? StartTime_ : 0;
  pts = static_cast<int64_t>(std::llround(CurrentPts_ * 1e6)) - start;
  return true;
}

// ---- Position and end ----

void PlaybackContext::CheckPositionAndEnd() {
  // Still pictures report neither position nor end.
  if (StillPicture_) return;
  std::lock_guard guard(PositionLock_);
  double clock = VideoIndex_ >= 0 ? VideoClock() : AudioClock();
  int64_t start = StartTime_ > 0 ? StartTime_ : 0;
  int64_t position = static_cast<int64_t>(std::llround(clock * 1e6)) - start;
  // For audio only, once the position passes the audio duration but not the container's, it jumps
  // to the full duration; every position is then clamped to 0..Duration_.
  if (VideoIndex_ < 0 && AudioDuration_ > 0 && Duration_ > 0 && position >= AudioDuration_ &&
      position < Duration_)
    position = Duration_;
  if (Duration_ > 0 && position >= Duration_) position = Duration_;
  if (position < 0) position = 0;
  // Positions are reported on the first call and then only after moving more than 10000
  // microseconds.
  if (LastReportedPos_ == INT64_MIN || std::llabs(position - LastReportedPos_) > 10000) {
    LastReportedPos_ = position;
    Shared_->PushEvent(1, psPlay, position);
  }
  bool picturesLeft;
  {
    std::lock_guard pict(PictLock_);
    picturesLeft = PictSize_ > 0;
  }
  // The end is announced once after the input ended with the queues and ring empty; a seek or a
  // new picture clears EndAnnounced_ again.
  if (InputEnded_.load() && AudioQ_.Count() == 0 && VideoQ_.Count() == 0 &&
      SubtitleQ_.Count() == 0 && !picturesLeft && !CaptureDevice_ &&
      !EndAnnounced_.exchange(true)) {
    Player_->Announce(*Shared_, psEnd);
  }
}

}  // namespace player
