#pragma once
// One conversion job: described by option name/value pairs, then it opens its inputs, creates its
// outputs and runs one transcode loop. A job runs at most once.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/ffmpeg_exception.h"
#include "engine/progress.h"
#include "engine/run_options.h"
#include "engine/streams.h"
#include "media/open_deadline.h"
#include "media/rgb_picture.h"

struct AVChannelLayout;
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct AVDictionary;
struct AVFrame;
struct AVPacket;
struct AVSubtitle;
struct SwsContext;
struct TFrameHookList;

// An opened input file.
struct TInputFile {
  AVFormatContext* Ctx = nullptr;
  std::string FileName;      // as given (UTF-8)
  int64_t TsOffset = 0;      // added to every timestamp read from it
  // µs the discontinuity corrections took out of its times (a jump forward counts positive): what
  // the file holds is its stated length less this.
  int64_t TimeJumps = 0;
  // µs, in the file's own times: the start position asked for ("ss"). Reading starts at the key
  // picture before it; what decodes before it is dropped. NOPTS: read from the beginning.
  int64_t SeekStart = AV_NOPTS_VALUE;
  int IstIndex = 0;          // index of its first stream in the input stream table
  int NbStreams = 0;
  bool EofReached = false;
  std::array<double, MaxStreams> TsScale{};  // per stream, 0 = none
  bool LoopInput = false;
  int64_t LoopEnd = AV_NOPTS_VALUE;  // µs: the end of what it gave so far ("loop_input")
  int LoopPackets = 0;               // packets since it last started from the beginning
  // µs per stream, taken off its times: streams whose first times lie far apart start together.
  std::vector<int64_t> StreamShift;
  // µs in the run's times: the end of the latest packet read from its streams in use (NOPTS:
  // none yet).
  int64_t DataEnd = AV_NOPTS_VALUE;
};

// A created output file with its muxer context; streams are added by the stream creators.
struct TOutputFile {
  AVFormatContext* Ctx = nullptr;
  std::string FileName;       // as given (UTF-8)
  std::string LibraryName;    // as handed to the libraries
  std::string PartName;       // written under this temporary name; empty: under its own
  // Per output stream, indexed like Ctx->streams: the codec context describing it (the encoder's,
  // opened at set-up; for copied streams it only carries type, tag and aspect), whether it is a
  // copy, the encoder chosen by name (null: the default encoder of its codec id), the encoder's
  // private option values and the names of its bitstream filters.
  std::vector<AVCodecContext*> Encoders;
  std::vector<bool> StreamCopy;
  std::vector<const AVCodec*> EncoderByName;
  std::vector<AVDictionary*> EncoderOptions;
  std::vector<std::vector<TBitstreamFilterSpec>> BitstreamFilters;
  // The source (input file, stream) a stream was made for: only a copied cover picture has
  // one; -1: chosen at set-up.
  std::vector<std::pair<int, int>> FixedSource;
  int64_t MuxPreload = 0;     // µs
  bool HeaderWritten = false;
  bool Shared = false;        // a repeated entry of a joined output: owns nothing
};

class TCustomFFmpeg;

// Worker-thread priorities (mapped to nice values; raising above normal may be refused).
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };
// Gives the calling thread the priority (a worker of its own, or a thread that runs jobs inline).
void ApplyThreadPriority(TThreadPriority priority);

// The worker that runs one job. Created suspended: the job starts with Resume.
class TConvertThread {
 public:
  TConvertThread(TCustomFFmpeg& job, TThreadPriority priority);
  ~TConvertThread();
  void Resume();
  bool Started() const { return Started_; }

 private:
  TCustomFFmpeg& Job_;
  std::thread Thread_;
  std::mutex Lock_;
  std::condition_variable Wake_;
  bool Started_ = false;
};

using TTerminateCallback = std::function<void(TCustomFFmpeg* Sender)>;
using TProgressCallback = std::function<void(TCustomFFmpeg* Sender, const TProgressInfo& Info)>;
// Custom hook: the picture as a bitmap; Update (in/out, true on entry) writes it back,
// StopHook (in/out, false on entry) stops hooking for the rest of the job.
using THookCallback = std::function<void(TCustomFFmpeg* Sender, TBitmap& Bitmap, int FrameNumber,
                                         int64_t PTS, bool& Update, bool& StopHook)>;
using TPreviewCallback = std::function<void(TCustomFFmpeg* Sender, const TBitmap& Bitmap,
                                            int FrameNumber, int64_t PTS)>;

class TCustomFFmpeg {
 public:
  // maxFiles must lie in 1..512, else std::runtime_error("Assertion failure").
  explicit TCustomFFmpeg(int maxFiles);
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  int MaxFiles() const { return MaxFiles_; }

  // Frees what a previous run left and restores every default; a no-op while the libraries are
  // not loaded. Must run before the first option.
  void Reset();

  // Applies one option of the vocabulary; raises FFmpegException with the user's message.
  void SetOption(const std::string& name, const std::string& value);

  // Direct setters with the effect of the options named (an absent value is ignored).
  void SetFileFormat(const std::string& format);                        // "f"
  void SetToolOptionInt(const std::string& name, int value);            // library option
  void SetFrameRate(const std::string& rate);                           // "r"
  void SetFrameSize(const std::string& size);                           // "s"
  void SetFrameAspect(const std::string& aspect);                       // "aspect"
  void SetCrop(int top, int bottom, int left, int right);               // "crop…"
  void SetCodecNames(const std::string& audio, const std::string& video,
                     const std::string& subtitle);                      // "acodec"/"vcodec"/"scodec"
  void SetCodecTags(const std::string& audio, const std::string& video);  // "atag"/"vtag"
  void SetVideoFilters(const std::string& filters);                     // "vf"
  void SetAudioFormat(int sampleRate, int channels);                    // "ar"/"ac" when > 0
  void SetVolume(int volume);                                           // "vol" when >= 0
  void SetMuxTiming(float maxDelay, float preload);                     // when > 0
  void SetSyncMethods(int audioSync, int videoSync);                    // "async"/"vsync"
  void SetProgramId(int programId);                                     // when >= 0
  void SetStartTime(int64_t startTime);                                 // "ss" unless AV_NOPTS_VALUE
  void SetRecordingTime(int64_t recordingTime);                         // "t" unless AV_NOPTS_VALUE
  void AddMetaData(const std::string& key, const std::string& value);   // "metadata"

  // Library option sets: true when a library option of that name took the value.
  bool SetToolOption(const std::string& name, const std::string& value);
  // Copies the recorded options whose flags contain every bit of flags into target (an
  // AVCodecContext, AVFormatContext or SwsContext — anything with an AVClass).
  void ApplyToolOptions(void* target, void* source, int flags);
  // Codec lookup with the experimental rule; false with LastErrMsg on failure.
  bool FindCodec(const std::string& name, int mediaType, int strictness, bool encoder,
                 int& codecId);
  // Codec-private options recorded for that encoder (owned by the caller after the call).
  AVDictionary* PrivateOptionsFor(const std::string& encoderName) const;

  // Targets ("vcd", "svcd", "dvd", "dv", "dv50") and presets ("apre", "vpre", "spre", "fpre").
  void SetTarget(const std::string& target, const std::string& norm, const std::string& fallbackNorm);
  void SetPreset(const std::string& optionName, const std::string& presetName);

  // Inputs and outputs. OpenInputFile returns false with LastErrMsg when the file could not be
  // added (and raises FFmpegException for a bad forced format); OpenOutputFile returns the number
  // of output entries, or -1 with LastErrMsg.
  bool OpenInputFile(const std::string& fileName);
  int OpenOutputFile(const std::string& fileName, bool join = false);
  void NewVideoStream(TOutputFile& file);
  void NewAudioStream(TOutputFile& file);
  void UseListedChannelLayout(const AVCodec& encoder, AVChannelLayout& layout);
  void NewSubtitleStream(TOutputFile& file);
  // A copy of the inputs' cover picture where the container stores one (none: nothing to do).
  void NewCoverStream(TOutputFile& file);

  // Runs the job: inline (returns null) or on a new suspended worker that the caller resumes.
  // Returns null and changes nothing when the job is running or has run.
  TConvertThread* Start(bool useThread, TThreadPriority priority = tpNormal);
  // Ends the loop at the next packet; the run still flushes and writes trailers. With wait the
  // caller waits for the end (draining main-thread calls in 20 ms slices).
  void RequestStop(bool wait);
  void Stop(bool wait);
  // A gate between packets: the worker waits there while paused, holding no lock.
  void Pause();
  void Resume();
  bool Paused() const { return Paused_; }
  bool Running() const { return Running_; }
  bool Terminated() const { return Terminated_; }
  // Preview bits: 1 preview window, 2 preview pictures through PreviewCallback.
  void SetPreviewFlags(int flags);
  // Switches one bit, leaving the other as the job's thread may have just changed it.
  void SetPreviewFlag(int bit, bool on);
  int PreviewFlags() const { return PreviewFlags_; }

  bool Finished = false;
  bool ErrorOccurred = false;
  std::string ErrorText;
  TTerminateCallback TerminateCallback;
  TProgressCallback ProgressCallback;
  THookCallback HookCallback;
  TPreviewCallback PreviewCallback;

  std::string LastErrMsg;
  int64_t TotalDuration = -1;       // µs, -1 unknown
  // µs: how much shorter than the inputs' stated lengths the run's output is because their
  // times jumped (TimeJumps); kept when the files of a run are closed.
  int64_t InputTimeJumps = 0;
  // µs of data the run read from its one input, from the start asked for up to the recording
  // time: more than the input states when its header understates a stream (an AVI whose sound
  // runs on after its pictures states the pictures' length). -1: not known (no data, joined or
  // several inputs, offsets). Kept when the files of a run are closed.
  int64_t InputDataLength = -1;
  // Outputs are written under a temporary hidden name beside their own (media/part_file.h) and
  // stay there after the run: whoever checks them moves them to their names (PartFiles). Set
  // before the outputs are opened.
  bool WritePartFiles = false;
  struct TPartFile {
    std::string FileName;          // the output's own name
    std::string PartName;          // where it is written
    bool ReplaceExisting = false;  // a regular file had the name when the output was opened
  };
  // The outputs written under a temporary name and not yet moved; kept when the files of a run
  // are closed. Those left here are removed with the job or its next Reset.
  std::vector<TPartFile> PartFiles;
  void DiscardPartFiles();
  // Pictures the video path took from the inputs (decoded, not copied) since the last Reset.
  int DecodedPictures() const { return PictureCounter_; }
  int64_t ReportInterval = 500000;  // µs
  int64_t PreviewInterval = 100000; // µs

  TRunOptions Opt;
  std::vector<TInputFile> InputFiles;
  // Decoder forced by name per input stream, over all inputs in order (null: the default one).
  std::vector<const AVCodec*> InputCodecs;
  std::vector<TOutputFile> OutputFiles;
  bool JoinMode = false;
  bool UseFilterGraph = false;  // a filter chain was set when an output was created

 protected:
  // Library option sets, recreated by Reset.
  AVCodecContext* ToolCodecSets_[5] = {};  // video, audio, data, subtitle, attachment
  AVFormatContext* ToolFormatSet_ = nullptr;
  SwsContext* ToolScalerSet_ = nullptr;
  std::vector<std::string> RecordedOptions_;
  // Codec-private values: (encoder name, option name, value) in the order of setting.
  struct TPrivateOption {
    std::string Encoder, Name, Value;
  };
  std::vector<TPrivateOption> PrivateOptions_;
  // Container-private values: (option name, value) in the order of setting.
  std::vector<std::pair<std::string, std::string>> MuxerOptions_;
  int SetMuxerToolOption(const std::string& name, const std::string& value);
  void ApplyMuxerToolOptions(AVFormatContext* context) const;
  std::unique_ptr<TFrameHookList> FrameHooks_;

  void FreeToolOptionSets();
  void CloseFiles();
  // Called by CloseFiles before the inputs are closed, on the thread that closes them: whatever
  // looks into the inputs' library contexts lets go of them here.
  virtual void InputsClosing() {}
  void CreateToolOptionSets();
  // Codec-private options of the chosen encoders: 1 kept, -1 refused value, 0 unknown name.
  int SetPrivateToolOption(const std::string& name, const std::string& value);
  void SetBitRate(const std::string& name, const std::string& value);  // "b", "vb", "ab"
  void AddVideoHook(const std::string& value);                         // "vhook"

  // The run: set-up, loop, flush, trailers, final report, clean-up of the run's tables.
  void JobBody();
  void TranscodeRun();
  void SetupTranscode();
  void CarryDisplayTurn(TOutputStream& ost, const TInputStream& ist);
  void OpenEncoder(TOutputStream& ost, const AVCodec* codec);
  void OpenEncoders(bool subtitles);
  void BalanceEncoderThreads(TOutputStream& ost, const TInputStream& ist);
  void OpenBitstreamFilters(TOutputStream& ost, const char* codecName);
  void FreeRunTables();
  void CloseRegisteredCodecs();
  void DoTerminate();
  void WaitWhilePaused();
  friend class TConvertThread;

  // Packet decoding and the output paths.
  int DecodePacket(int istIndex, const AVPacket* packet, bool drainEncoders = true);
  void CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet);
  void FeedVideoFrame(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
  void DrainFilterGraph(TOutputStream& ost, TInputStream& ist);
  void DoVideoOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
  void DoAudioOut(TOutputStream& ost, TInputStream& ist, AVFrame* frame);
  void DoSubtitleOut(TOutputStream& ost, TInputStream& ist, AVSubtitle* subtitle, int64_t pts);
  // Codes one frame (null drains) and muxes what comes out: video pictures go to the stream's
  // coding thread when it has one, everything else is coded here.
  void EncodeFrame(TOutputStream& ost, AVFrame* frame);
  void EncodeNow(TOutputStream& ost, AVFrame* frame);
  // Whether a video stream's pictures are coded on a thread of their own.
  bool WantsEncodeWorker(const TOutputStream& ost) const;
  void FlushEncoder(TOutputStream& ost);
  void FlushAudioFifo(TOutputStream& ost);
  void WritePacket(TOutputStream& ost, AVPacket* packet);
  // Copies: the pictures held for their presentation time, given the next anchor's decode
  // time (none at the end of the stream); then what the stream's bitstream filters still hold.
  void ReleaseHeldPackets(TOutputStream& ost, int64_t nextAnchorDts);
  void FlushCopiedStream(TOutputStream& ost);
  void MuxPacket(TOutputStream& ost, AVPacket* packet);
  void FilterPacket(TOutputStream& ost, size_t index, AVPacket* packet);
  void PreprocessPicture(TInputStream& ist, AVFrame* frame);
  void DeliverPreview(TOutputStream& ost, const AVFrame* frame);
  bool BuildFilterGraph(TOutputStream& ost, TInputStream& ist, const AVFrame* frame);
  void PrintReport(bool isLastReport, int fileIndex);
  // One vstats line for a coded picture of frameSize bytes at pts (encoder time base).
  void WriteVStats(TOutputStream& ost, int64_t frameSize, int64_t pts);
  void SegmentSwitch(int fileIndex);
  // Times that run away: how far the outputs may go past what the inputs say they hold.
  void SetRunawayLimit();
  // True, and the run stops with RunawayText_, once an output reaches seconds past the limit.
  bool PastRunawayLimit(double seconds);

  std::vector<TInputStream> Ist_;
  std::vector<TOutputStream> Ost_;
  std::vector<AVCodecContext*> OpenEncoders_;
  std::vector<AVCodecContext*> OpenDecoders_;
  std::vector<bool> NoPacket_;
  int CurrentSegment_ = 0;
  int64_t RunStart_ = 0;
  int64_t LastReport_ = 0;
  int64_t StatedLength_ = 0;          // µs: how long the inputs say the outputs become
  int64_t RunawayLimit_ = INT64_MAX;  // µs of output time
  std::string RunawayText_;           // why the run was stopped there
  // Guards the muxers and what coding writes and the report reads (the sizes, each stream's
  // coded quality and errors): video may be coded on threads of its own.
  std::mutex MuxLock_;
  int64_t VideoSize_ = 0, AudioSize_ = 0, ExtraSize_ = 0;
  int DupFrames_ = 0, DropFrames_ = 0;
  bool DupDropHappened_ = false;
  int QpHistogram_[52] = {};
  int PictureCounter_ = 0;
  std::FILE* VStatsFile_ = nullptr;
  ff::FramePtr DecodedFrame_;
  ff::FramePtr FilteredFrame_;
  ff::PacketPtr WorkPacket_;
  TRGBPicture HookPicture_;
  TRGBPicture PreviewPicture_;
  std::vector<uint8_t> HookSnapshot_;  // the hook bitmap as handed to HookCallback
  std::unique_ptr<class TPreviewer> Previewer_;
  int64_t LastPreview_ = 0;

  std::atomic<bool> Running_{false};
  std::atomic<bool> StopRequested_{false};
  // Limits the opening of each input and lets a stop interrupt a read that waits (a network
  // source); declared after StopRequested_, which it reads.
  TOpenDeadline InputDeadline_;
  std::atomic<bool> Terminated_{false};
  std::atomic<bool> Paused_{false};
  std::atomic<int> PreviewFlags_{0};
  std::mutex PauseLock_;
  std::condition_variable PauseWake_;
  std::mutex EndLock_;
  std::condition_variable EndWake_;
  bool RunEnded_ = true;
  std::unique_ptr<TConvertThread> Thread_;
  std::thread Notifier_;
  std::atomic<bool> NotifierClaimed_{false};

 private:
  int MaxFiles_;
};
