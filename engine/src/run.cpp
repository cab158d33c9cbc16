// Running a prepared job: Start inline or on a worker, the transcode loop, stop, pause, the end.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "media/ff.h"
#include "media/lib_error.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/preview_window.h"
#include "platform/files.h"
#include "platform/main_thread.h"

namespace {

// nice values for the priorities; above normal is attempted and kept at normal when refused.
const int NiceValues[] = {19, 10, 5, 0, -5, -10, -15};

// A job that ran out of memory fails with this.
constexpr const char* OutOfMemoryText = "内存不足";

}  // namespace

void ApplyThreadPriority(TThreadPriority priority) {
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), NiceValues[priority]) != 0)
    setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 0);
}

TConvertThread::TConvertThread(TCustomFFmpeg& job, TThreadPriority priority) : Job_(job) {
  Thread_ = std::thread([this, priority] {
    {
      std::unique_lock guard(Lock_);
      Wake_.wait(guard, [this] { return Started_; });
    }
    ApplyThreadPriority(priority);
    Job_.JobBody();
    {
      std::lock_guard guard(Job_.EndLock_);
      Job_.RunEnded_ = true;
    }
    Job_.EndWake_.notify_all();
    platform::WakeMainThreadWaits();
  });
}

TConvertThread::~TConvertThread() {
  Resume();
  if (Thread_.joinable()) {
    if (Thread_.get_id() == std::this_thread::get_id())
      Thread_.detach();
    else
      Thread_.join();
  }
}

void TConvertThread::Resume() {
  {
    std::lock_guard guard(Lock_);
    Started_ = true;
  }
  Wake_.notify_all();
}

TConvertThread* TCustomFFmpeg::Start(bool useThread, TThreadPriority priority) {
  if (Running_ || Terminated_) return nullptr;
  const char* missing = OutputFiles.empty()  ? "At least one output file must be specified"
                        : InputFiles.empty() ? "At least one input file must be specified"
                                             : nullptr;
  if (missing) {
    FreeRunTables();
    CloseFiles();
    LogText(llQuiet, missing, this);
    ErrorOccurred = true;
    ErrorText = missing;
    DoTerminate();
    return nullptr;
  }
  Running_ = true;
  StopRequested_ = false;
  Finished = false;
  Terminated_ = false;
  if (!useThread) {
    JobBody();
    return nullptr;
  }
  {
    std::lock_guard guard(EndLock_);
    RunEnded_ = false;
  }
  Thread_ = std::make_unique<TConvertThread>(*this, priority);
  return Thread_.get();
}

void TCustomFFmpeg::JobBody() {
  Finished = false;
  // Nothing escapes a step: running out of memory fails this file only (the text is short enough
  // to be stored without allocating), and a log line that cannot be made is left out.
  auto guarded = [this](auto&& step) {
    const char* text = nullptr;
    try {
      step();
      return;
    } catch (const std::bad_alloc&) {
      text = OutOfMemoryText;
    } catch (const std::exception& e) {
      text = nullptr;
      try {
        ErrorText = e.what();
      } catch (...) {
        text = OutOfMemoryText;
      }
    } catch (...) {
      text = "未知错误";
    }
    ErrorOccurred = true;
    if (text) ErrorText = text;
    try {
      LogText(llQuiet, ErrorText, this);
    } catch (...) {
    }
  };
  guarded([this] { TranscodeRun(); });
  guarded([this] { CloseRegisteredCodecs(); });
  guarded([this] {
    FreeRunTables();
    CloseFiles();
  });
  guarded([this] { DoTerminate(); });
}

void TCustomFFmpeg::DoTerminate() {
  Running_ = false;
  Terminated_ = true;
  if (TerminateCallback) TerminateCallback(this);
  platform::WakeMainThreadWaits();
}

void TCustomFFmpeg::RequestStop(bool wait) {
  StopRequested_ = true;
  Resume();
  if (!Thread_) return;
  Thread_->Resume();
  if (wait) {
    platform::WaitWhileDraining(
        [this] {
          std::lock_guard guard(EndLock_);
          return RunEnded_;
        },
        std::chrono::milliseconds(20));
  }
}

void TCustomFFmpeg::Stop(bool wait) {
  if (Running_) {
    RequestStop(wait);
  } else if (!NotifierClaimed_.exchange(true) && !Terminated_) {
    // Never started: the notification still arrives, once, from a thread of its own (joined at
    // the latest when the job is destroyed).
    if (Notifier_.joinable()) Notifier_.join();
    Notifier_ = std::thread([this] { DoTerminate(); });
    if (wait) {
      platform::WaitWhileDraining([this] { return Terminated_.load(); }, std::chrono::milliseconds(20));
      Notifier_.join();
    }
  }
}

void TCustomFFmpeg::Pause() {
  std::lock_guard guard(PauseLock_);
  Paused_ = true;
}

void TCustomFFmpeg::Resume() {
  {
    std::lock_guard guard(PauseLock_);
    Paused_ = false;
  }
  PauseWake_.notify_all();
}

void TCustomFFmpeg::WaitWhilePaused() {
  if (!Paused_) return;
  std::unique_lock guard(PauseLock_);
  PauseWake_.wait(guard, [this] { return !Paused_ || StopRequested_; });
}

void TCustomFFmpeg::CloseRegisteredCodecs() {
  std::lock_guard lock(CodecLock());
  for (AVCodecContext* enc : OpenEncoders_) {
    ff::av_freep(&enc->stats_in);
  }
  OpenEncoders_.clear();  // the contexts belong to the output files and are freed with them
  for (AVCodecContext*& dec : OpenDecoders_) ff::avcodec_free_context(&dec);
  OpenDecoders_.clear();
  for (TInputStream& ist : Ist_) ist.Decoder = nullptr;
}

void TCustomFFmpeg::FreeRunTables() {
  // The coding threads stop first: they use the streams, the encoders and the muxers.
  for (TOutputStream& ost : Ost_)
    if (ost.S) ost.S->Worker.reset();
  Ost_.clear();  // each stream's encoding state frees what it owns with its last holder
  CloseRegisteredCodecs();
  Ist_.clear();
  DecodedFrame_.reset();
  FilteredFrame_.reset();
  WorkPacket_.reset();
  if (VStatsFile_) std::fclose(VStatsFile_);
  VStatsFile_ = nullptr;
  Previewer_.reset();
  HookPicture_.ResetRGBPicture();
  PreviewPicture_.ResetRGBPicture();
}

// One packet's times: the input's offset and scale, and the discontinuity correction.
static void AdjustPacketTimes(TInputFile& input, TInputStream& ist, AVPacket* packet,
                              const TRunOptions& opt, int verbose, void* sender) {
  AVStream* st = ist.St;
  const int64_t shift = static_cast<size_t>(ist.StreamIndex) < input.StreamShift.size()
                            ? input.StreamShift[ist.StreamIndex]
                            : 0;
  const int64_t offset = ff::av_rescale_q(input.TsOffset - shift, AV_TIME_BASE_Q, st->time_base);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset;
  if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset;
  const double scale = ist.StreamIndex < MaxStreams ? input.TsScale[ist.StreamIndex] : 0;
  if (scale != 0) {
    if (packet->dts != AV_NOPTS_VALUE) packet->dts = std::llround(packet->dts * scale);
    if (packet->pts != AV_NOPTS_VALUE) packet->pts = std::llround(packet->pts * scale);
  }
  if (packet->dts != AV_NOPTS_VALUE && ist.NextPts != AV_NOPTS_VALUE &&
      (input.Ctx->iformat->flags & AVFMT_TS_DISCONT) && !opt.CopyTs) {
    const int64_t packetTime = ff::av_rescale_q(packet->dts, st->time_base, AV_TIME_BASE_Q);
    const int64_t delta = packetTime - ist.NextPts;
    // A decode time a little behind the clock whose presentation time is not behind it is no
    // jump: the reader guesses decode times for MPEG pictures that it takes for reordered (an
    // MPEG-1 stream of key and forward pictures only, with equal times on every picture, gets
    // decode times three pictures back now and then). Taking each for a jump added their sum to
    // every later time: such a program stream came out twice its length.
    const bool stepsBack =
        packetTime + 1 < ist.Pts &&
        (packet->pts == AV_NOPTS_VALUE ||
         ff::av_rescale_q(packet->pts, st->time_base, AV_TIME_BASE_Q) + 1 < ist.Pts);
    if (std::llabs(delta) > static_cast<int64_t>(opt.DtsDeltaThreshold * AV_TIME_BASE) ||
        stepsBack) {
      input.TsOffset -= delta;
      input.TimeJumps += delta;
      if (verbose >= 3)
        TFFLogger::Get().LogFmt(sender, llVerbose, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64,
                                delta, input.TsOffset);
      const int64_t shift = ff::av_rescale_q(delta, AV_TIME_BASE_Q, st->time_base);
      packet->dts -= shift;
      if (packet->pts != AV_NOPTS_VALUE) packet->pts -= shift;
    }
  }
}

// Where a packet ends, in µs with the input's offset applied; NOPTS without a time.
static int64_t PacketEnd(const TInputStream& ist, const AVPacket* packet) {
  const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
  if (time == AV_NOPTS_VALUE) return AV_NOPTS_VALUE;
  return ff::av_rescale_q(time + std::max<int64_t>(packet->duration, 0), ist.St->time_base,
                          AV_TIME_BASE_Q);
}

// Raises a running end (NOPTS: none yet) to the packet's end.
static void Extend(int64_t& end, const TInputStream& ist, const AVPacket* packet) {
  const int64_t packetEnd = PacketEnd(ist, packet);
  if (packetEnd != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || packetEnd > end)) end = packetEnd;
}

// "loop_input": the end of what the input gave so far, in microseconds with its offset applied.
static void NoteLoopEnd(TInputFile& input, const TInputStream& ist, const AVPacket* packet) {
  if (PacketEnd(ist, packet) == AV_NOPTS_VALUE) return;
  Extend(input.LoopEnd, ist, packet);
  ++input.LoopPackets;
}

// "loop_input": at its end the input starts again from the beginning, its times going on from
// where they ended. False (the input ends) when it cannot seek or gave nothing since the last
// start.
static bool RewindInput(TInputFile& input) {
  if (input.LoopPackets == 0 || input.LoopEnd == AV_NOPTS_VALUE) return false;
  const int64_t start = input.Ctx->start_time != AV_NOPTS_VALUE ? input.Ctx->start_time : 0;
  if (ff::av_seek_frame(input.Ctx, -1, start, AVSEEK_FLAG_BACKWARD) < 0) return false;
  input.TsOffset = input.LoopEnd - start;
  input.LoopPackets = 0;
  return true;
}

namespace {

std::string ClockText(int64_t microseconds) {
  const int64_t ms = microseconds / 1000;
  return Format("%02d:%02d:%02d.%03d", static_cast<int>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
}

}  // namespace

// Outputs end where the inputs end. Times that jump far ahead in a source would otherwise have
// the run fill the gap with repeated pictures and silence for as long as the jump: hours of
// output from seconds of input. The limit is twice what the inputs state (at least a minute
// more), from the lengths their containers or times give; none where a length is only guessed
// from the bit rate, where inputs loop, or where options scale or keep the times.
void TCustomFFmpeg::SetRunawayLimit() {
  RunawayLimit_ = INT64_MAX;
  RunawayText_.clear();
  if (Opt.CopyTs || !Opt.VFilters.empty() || InputFiles.empty()) return;
  int64_t stated = 0;
  for (const TInputFile& input : InputFiles) {
    const AVFormatContext* ctx = input.Ctx;
    if (input.LoopInput || ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0 ||
        ctx->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
      return;
    for (const double scale : input.TsScale)
      if (scale != 0 && scale != 1) return;
    const int64_t start = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    const int64_t end = std::max<int64_t>(0, start + ctx->duration + input.TsOffset);
    stated = JoinMode ? stated + end : std::max(stated, end);
  }
  StatedLength_ = stated;
  if (stated > 0) RunawayLimit_ = stated + std::max<int64_t>(stated, 60 * AV_TIME_BASE);
}

bool TCustomFFmpeg::PastRunawayLimit(double seconds) {
  if (RunawayLimit_ == INT64_MAX || seconds * AV_TIME_BASE <= RunawayLimit_) return false;
  if (RunawayText_.empty()) {
    RunawayText_ = "Timestamp error: the output reached " +
                   ClockText(static_cast<int64_t>(seconds * AV_TIME_BASE)) +
                   ", far past the input's length of " + ClockText(StatedLength_) +
                   " (the source's times jump); the conversion was stopped there";
    StopRequested_ = true;
  }
  return true;
}

void TCustomFFmpeg::TranscodeRun() {
  NoPacket_.assign(MaxFiles_, false);
  try {
    SetupTranscode();
    SetRunawayLimit();
    DecodedFrame_.reset(ff::av_frame_alloc());
    FilteredFrame_.reset(ff::av_frame_alloc());
    WorkPacket_.reset(ff::av_packet_alloc());
    if (!DecodedFrame_ || !FilteredFrame_ || !WorkPacket_) throw FFmpegException("Not enough memory");
    CurrentSegment_ = 0;
    int noPacketCount = 0;
    AVPacket* packet = WorkPacket_.get();

    while (!StopRequested_) {
      WaitWhilePaused();
      if (StopRequested_) break;
      // Choose the input whose output is furthest behind.
      int fileIndex = -1;
      double smallest = 1e100;
      bool limitReached = false;
      for (const TOutputStream& ost : Ost_) {
        if (JoinMode && ost.FileIndex != CurrentSegment_) continue;
        const TInputStream& ist = Ist_[ost.SourceIndex];
        const int type = ost.S->Enc->codec_type;
        const int limit = type == AVMEDIA_TYPE_VIDEO   ? Opt.MaxFramesVideo
                          : type == AVMEDIA_TYPE_AUDIO ? Opt.MaxFramesAudio
                                                       : Opt.MaxFramesData;
        if (ost.S->FrameNumber >= limit && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO ||
                                            type == AVMEDIA_TYPE_DATA)) {
          limitReached = true;
          break;
        }
        if (ist.IsPastRecordingTime || NoPacket_[ist.FileIndex] || InputFiles[ist.FileIndex].EofReached)
          continue;
        // A cover picture is written once and sets no pace.
        if (IsAttachedPicture(ist.St) && ost.S->FrameNumber > 0) continue;
        const double time = Opt.InputSync ? static_cast<double>(ist.Pts) / AV_TIME_BASE : OutputTime(ost);
        if (time < smallest) {
          smallest = time;
          fileIndex = JoinMode ? CurrentSegment_ : ist.FileIndex;
        }
      }
      if (limitReached) fileIndex = -1;
      if (fileIndex < 0) {
        if (JoinMode || limitReached || noPacketCount == 0) break;
        std::fill(NoPacket_.begin(), NoPacket_.end(), false);
        noPacketCount = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      if (Opt.LimitFileSize && OutputFiles[0].Ctx->pb) {
        std::lock_guard mux(MuxLock_);
        if (ff::avio_seek(OutputFiles[0].Ctx->pb, 0, SEEK_CUR) > Opt.LimitFileSize) break;
      }

      TInputFile& input = InputFiles[fileIndex];
      const int rc = ff::av_read_frame(input.Ctx, packet);
      if (rc == AVERROR(EAGAIN)) {
        NoPacket_[fileIndex] = true;
        ++noPacketCount;
        continue;
      }
      if (rc < 0) {
        if (input.LoopInput && RewindInput(input)) continue;
        input.EofReached = true;
        if (JoinMode) {
          if (fileIndex == static_cast<int>(InputFiles.size()) - 1) break;
          SegmentSwitch(fileIndex);
          continue;
        }
        if (Opt.OptShortest) break;
        continue;
      }
      std::fill(NoPacket_.begin(), NoPacket_.end(), false);
      noPacketCount = 0;
      if (Opt.DoPktDump && packet->stream_index < static_cast<int>(input.Ctx->nb_streams))
        ff::av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, packet, Opt.DoHexDump,
                             input.Ctx->streams[packet->stream_index]);
      if (packet->stream_index >= input.NbStreams ||
          Ist_[input.IstIndex + packet->stream_index].Discard) {
        ff::av_packet_unref(packet);
        continue;
      }
      const int istIndex = input.IstIndex + packet->stream_index;
      TInputStream& ist = Ist_[istIndex];
      AdjustPacketTimes(input, ist, packet, Opt, Opt.Verbose, this);
      if (input.LoopInput) NoteLoopEnd(input, ist, packet);
      Extend(input.DataEnd, ist, packet);  // the end of what the input gave so far
      // A packet that carries only a decoding time is judged by it (a stream whose first
      // picture lies far beyond the recording time would otherwise be decoded, and the gap up
      // to it filled with duplicated pictures).
      const int64_t packetTime = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      if (Opt.RecordingTime != INT64_MAX && packetTime != AV_NOPTS_VALUE &&
          ff::av_compare_ts(packetTime, ist.St->time_base, Opt.RecordingTime + Opt.StartTime,
                            AV_TIME_BASE_Q) >= 0) {
        ist.IsPastRecordingTime = true;
        ff::av_packet_unref(packet);
        continue;
      }
      if (DecodePacket(istIndex, packet) < 0) {
        const std::string message =
            Format("Error while decoding stream #%d.%d (%s)", ist.FileIndex, ist.StreamIndex,
                   MediaTypeName(ist.St->codecpar->codec_type));
        ff::av_packet_unref(packet);
        if (Opt.ExitOnError) throw FFmpegException(message);
        if (Opt.Verbose >= 0) LogText(llVerbose, message, this);
        continue;
      }
      ff::av_packet_unref(packet);
      const int64_t now = ff::av_gettime();
      if (now - LastReport_ > ReportInterval) {
        LastReport_ = now;
        PrintReport(false, fileIndex);
      }
    }

    // Drain what the decoders and encoders still hold.
    for (size_t i = 0; i < Ist_.size(); ++i)
      if (Ist_[i].DecodingNeeded && !Ist_[i].Flushed) DecodePacket(static_cast<int>(i), nullptr);
    // Pictures still queued for a coding thread (of a stream whose encoder was not drained) are
    // coded before anything else reaches the muxers.
    for (TOutputStream& ost : Ost_)
      if (ost.S->Worker) ost.S->Worker->Finish();
    // Then the copied pictures still held and what the bitstream filters hold (once per stream
    // state: the segments of a joined output share theirs).
    for (size_t i = 0; i < Ost_.size(); ++i) {
      bool seen = false;
      for (size_t k = 0; k < i && !seen; ++k) seen = Ost_[k].S == Ost_[i].S;
      if (!seen) FlushCopiedStream(Ost_[i]);
    }

    for (TOutputFile& file : OutputFiles) {
      if (file.Shared || !file.HeaderWritten) continue;
      const int rc = ff::av_write_trailer(file.Ctx);
      if (rc < 0) throw FFmpegException(FormatLibError("av_write_trailer()", rc));
    }
    PrintReport(true, -1);
    // What was written up to the limit stays a whole file; the run still failed.
    if (!RunawayText_.empty()) throw FFmpegException(RunawayText_);
    Finished = !StopRequested_;
    FreeRunTables();
  } catch (...) {
    FreeRunTables();
    throw;
  }
}

void TCustomFFmpeg::SegmentSwitch(int fileIndex) {
  TInputFile& input = InputFiles[fileIndex];
  for (int i = input.IstIndex; i < input.IstIndex + input.NbStreams; ++i) {
    TInputStream& ist = Ist_[i];
    if (!ist.DecodingNeeded) continue;
    DecodePacket(i, nullptr, false);
    ist.Flushed = true;
  }
  double largest = 0;
  for (TOutputStream& ost : Ost_) {
    if (ost.FileIndex != fileIndex) continue;
    ReleaseHeldPackets(ost, AV_NOPTS_VALUE);
    largest = std::max(largest, OutputTime(ost));
    ost.Active = false;
  }
  CurrentSegment_ = fileIndex + 1;
  InputFiles[fileIndex + 1].TsOffset += std::llround(largest * AV_TIME_BASE);
}
