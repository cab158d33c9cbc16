// Progress records and the status line, the final byte summary, and vstats lines.
#include <cinttypes>
#include <cmath>
#include <cstring>

#include "engine/custom_ffmpeg.h"
#include "engine/run_internal.h"
#include "media/ff.h"
#include "media/log_router.h"

namespace {

// Converts a mean squared error already divided by the peak value squared into decibels. For
// example, 0.001 gives 30 dB; a zero error gives infinity.
double Psnr(double value) { return -10.0 * std::log10(value); }

}  // namespace

// Reads each output stream's counters while holding MuxLock_, then releases the lock before
// building the size, time and bitrate part. That text goes to ProgressCallback or to the log, and
// the last report also adds the byte summary.
void TCustomFFmpeg::PrintReport(bool isLastReport, int fileIndex) {
  AVFormatContext* first = OutputFiles.empty() ? nullptr : OutputFiles[0].Ctx;
  // What the coding threads write is read under their lock; none is held while the callback runs.
  std::unique_lock mux(MuxLock_);
  int64_t totalSize = 0;
  // Uses the total size when known. A negative size falls back to the current write position, and
  // a second failure falls back to 0.
  if (first && first->pb) {
    totalSize = ff::avio_size(first->pb);
    if (totalSize < 0) totalSize = ff::avio_seek(first->pb, 0, SEEK_CUR);
    if (totalSize < 0) totalSize = 0;
  }

  TProgressInfo info;
  info.FileIndex = fileIndex;
  std::string text;
  bool videoSeen = false;
  double smallest = 1e10;
  for (TOutputStream& ost : Ost_) {
    TEncodeState& s = *ost.S;
    AVCodecContext* enc = s.Enc;
    // Before the encoder gave anything back (it may still hold the first pictures, or code them
    // on its thread), the quality asked of it.
    const float quality =
        s.Copy ? -1.0f
               : static_cast<float>(s.CodedAny ? s.CodedQuality : enc->global_quality) / FF_QP2LAMBDA;
    // Only the first active video stream gets the full frame record; later video streams add just
    // their q= value.
    if (videoSeen && enc->codec_type == AVMEDIA_TYPE_VIDEO) text += Format("q=%2.1f ", quality);
    if (!videoSeen && enc->codec_type == AVMEDIA_TYPE_VIDEO && ost.Active) {
      const double elapsed = static_cast<double>(ff::av_gettime() - RunStart_) / AV_TIME_BASE;
      // Returning here still releases the lock through the unique_lock, and no report is made.
      if (s.FrameNumber < 1) return;  // nothing to tell before the first picture
      info.FrameNumber = static_cast<int>(s.FrameNumber);
      // Rounded to the nearest whole number, so 250 frames in 10 s gives 25. During the first
      // second it is 0.
      info.FPS = elapsed > 1 ? static_cast<int>(info.FrameNumber / elapsed + 0.5) : 0;
      info.Quality = quality;
      text += Format("frame=%5d fps=%3d q=%3.1f ", info.FrameNumber, info.FPS, quality);
      if (isLastReport) text += "L";
      if (Opt.QpHist) {
        // Only quantizers 0 to 51 are counted. Each of the first 32 buckets prints as one hex
        // digit of log2(count+1), so a count of 15 shows as 4.
        const int qp = static_cast<int>(std::lround(quality));
        if (qp >= 0 && qp < 52) ++QpHistogram_[qp];
        for (int j = 0; j < 32; ++j)
          text += Format("%X", static_cast<int>(std::lround(std::log2(QpHistogram_[j] + 1))));
      }
      if (enc->flags & AV_CODEC_FLAG_PSNR) {
        double errorSum = 0, scaleSum = 0;
        text += "PSNR=";
        const char planes[3] = {'Y', 'U', 'V'};
        for (int j = 0; j < 3; ++j) {
          double error, scale;
          // The last report averages over the whole run, so the peak energy is scaled by the frame
          // count. Earlier reports use only the last coded picture.
          if (isLastReport) {
            error = static_cast<double>(s.TotalError[j]);
            scale =
                static_cast<double>(enc->width) * enc->height * 255.0 * 255.0 * info.FrameNumber;
          } else {
            error = static_cast<double>(s.CodedError[j]);
            scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
          }
          // The U and V planes are counted at a quarter of the luma area. At 640x480, Y uses
          // 307200 samples and U and V use 76800 each.
          if (j) scale /= 4;
          errorSum += error;
          scaleSum += scale;
          text += Format("%c:%2.2f ", planes[j], Psnr(error / scale));
        }
        // The combined figure weights each plane by its scale, not by a plain mean of the three
        // values.
        text += Format("*:%2.2f ", Psnr(errorSum / scaleSum));
      }
      videoSeen = true;
    }
    // Copied streams measure time in the stream's time base from their last dts plus duration;
    // coded streams use SyncOpts in the encoder time base. The smallest positive time across
    // streams is kept.
    const double time =
        s.Copy ? static_cast<double>(s.LastDts + s.LastDuration) * ff::av_q2d(ost.St->time_base)
               : static_cast<double>(s.SyncOpts) * ff::av_q2d(enc->time_base);
    if (time > 0 && time < smallest) smallest = time;
  }
  mux.unlock();
  if (smallest >= 1e10 || smallest < 0.01) smallest = 0.01;

  if (ProgressCallback || Opt.Verbose > 0 || isLastReport) {
    // Bytes times 8, divided by seconds, over 1000. For example, 1,000,000 bytes in 8 s gives 1000
    // kbit/s.
    info.BitRate = static_cast<float>(totalSize * 8 / smallest / 1000.0);
    text += Format("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, smallest,
                   static_cast<double>(info.BitRate));
    if (DupFrames_ || DropFrames_) text += Format(" dup=%d drop=%d", DupFrames_, DropFrames_);
    // After a dup or drop, the line is also logged once when a callback takes the report, and the
    // flag is cleared.
    if (DupDropHappened_ && Opt.Verbose >= 0 && ProgressCallback) {
      DupDropHappened_ = false;
      LogText(llVerbose, text, this);
    }
    if (ProgressCallback) {
      info.TotalSize = totalSize;
      // Stored in microseconds.
      info.CurrentTime = static_cast<int64_t>(smallest * 1000000);
      info.TotalDuration = TotalDuration;
      ProgressCallback(this, info);
    } else if (Opt.Verbose >= 0) {
      LogText(llVerbose, text, this);
    }
  }

  if (isLastReport && Opt.Verbose >= 0) {
    // The overhead is what the muxer added beyond the payload. For example, 1,050,000 bytes
    // written for 1,000,000 raw bytes shows 5%.
    const int64_t raw = VideoSize_ + AudioSize_ + ExtraSize_;
    std::string line = Format("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead ",
                              VideoSize_ / 1024.0, AudioSize_ / 1024.0, ExtraSize_ / 1024.0);
    // Nothing encoded: the overhead relative to nothing has no value.
    if (raw > 0)
      line += Format("%f%%\r\n",
                     static_cast<double>(totalSize - raw) * 100.0 / static_cast<double>(raw));
    else
      line += "unknown\r\n";
    LogText(llVerbose, line, this);
  }
}

// Writes one line per coded video picture. The file opens on the first call and throws if it
// cannot be created; CodedFrames numbers the lines.
void TCustomFFmpeg::WriteVStats(TOutputStream& ost, int64_t frameSize, int64_t pts) {
  TEncodeState& s = *ost.S;
  AVCodecContext* enc = s.Enc;
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  if (!VStatsFile_) {
    VStatsFile_ = std::fopen(Opt.VStatsFileName.c_str(), "w");
    if (!VStatsFile_) throw FFmpegException("fopen fail: " + Opt.VStatsFileName);
  }
  ++s.CodedFrames;
  std::fprintf(VStatsFile_, "frame= %5d q= %2.1f ", static_cast<int>(s.CodedFrames),
               static_cast<double>(s.CodedQuality) / FF_QP2LAMBDA);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    std::fprintf(
        VStatsFile_, "PSNR= %6.2f ",
        Psnr(static_cast<double>(s.CodedError[0]) / (enc->width * enc->height * 255.0 * 255.0)));
  std::fprintf(VStatsFile_, "f_size= %6d ", static_cast<int>(frameSize));
  // The time after this picture; pictures the encoder held back carry their own.
  const int64_t next = pts != AV_NOPTS_VALUE ? pts + 1 : s.SyncOpts;
  double time = static_cast<double>(next) * ff::av_q2d(enc->time_base);
  if (time < 0.01) time = 0.01;
  // Bits per tick duration: 5000 bytes at a time base of 1/25 gives 1000 kbit/s.
  const double frameRate = frameSize * 8 / ff::av_q2d(enc->time_base) / 1000.0;
  // The running average of all video bytes so far over the clamped time.
  const double average = VideoSize_ * 8 / time / 1000.0;
  std::fprintf(VStatsFile_, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
               VideoSize_ / 1024.0, time, frameRate, average);
  std::fprintf(VStatsFile_, "type= %c\n",
               ff::av_get_picture_type_char(static_cast<AVPictureType>(s.CodedPictType)));
}
