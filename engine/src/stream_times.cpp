// Aligning the streams of a file whose first times lie far apart.
#include "engine/stream_times.h"

#include <algorithm>
#include <cstring>

#include "engine/run_internal.h"
#include "media/ff.h"

namespace {

// Thirty seconds in AV_TIME_BASE units, the smallest gap that can split streams into separate
// groups.
constexpr int64_t MinimumGap = 30 * static_cast<int64_t>(AV_TIME_BASE);

}  // namespace

// Converts each stream's start and length to AV_TIME_BASE units and sorts the streams by start. A
// stream starting more than the gap past its group's furthest end opens a new group, and the whole
// group is shifted back onto the first start. Example: streams at 0 s and 100 s, each 10 s long,
// give a gap of 30 s. Since 100−10 > 30, the second stream gets Shift 100 s, and Duration is 10 s.
TStreamAlignment AlignStreamStarts(const AVFormatContext* ctx) {
  TStreamAlignment result;
  result.Duration = AV_NOPTS_VALUE;
  result.Shift.assign(ctx->nb_streams, 0);
  std::vector<int64_t> start(ctx->nb_streams, AV_NOPTS_VALUE), length(ctx->nb_streams, 0);
  std::vector<unsigned> timed;
  int64_t longest = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    // Attached pictures and streams without a start keep Shift 0 and take no part in grouping.
    if (IsAttachedPicture(st) || st->start_time == AV_NOPTS_VALUE) continue;
    start[i] = ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      length[i] = ff::av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    longest = std::max(longest, length[i]);
    timed.push_back(i);
  }
  // With fewer than two timed streams, nothing can be apart: every shift is 0 and Duration stays
  // AV_NOPTS_VALUE.
  if (timed.size() < 2) return result;
  std::sort(timed.begin(), timed.end(),
            [&](unsigned a, unsigned b) { return start[a] < start[b]; });
  // A new group needs a gap longer than both 30 s and the longest stream.
  const int64_t gap = std::max(MinimumGap, longest);
  const int64_t first = start[timed.front()];
  int64_t groupStart = first, groupEnd = first + length[timed.front()], end = groupEnd;
  for (unsigned i : timed) {
    if (start[i] - groupEnd > gap) {
      groupStart = start[i];
      groupEnd = start[i];
      result.Aligned = true;
    }
    result.Shift[i] = groupStart - first;
    groupEnd = std::max(groupEnd, start[i] + length[i]);
    // The end is measured after shifting, so Duration spans the overlaid groups rather than the
    // original timeline.
    end = std::max(end, start[i] - result.Shift[i] + length[i]);
  }
  // When no stream has a length, the end is meaningless, so Duration is left unset.
  if (result.Aligned && longest > 0) result.Duration = end - first;
  return result;
}

// Only for AVI files with a known duration: streams with a frame count but no duration may claim
// to run past the file's end. The function reads the file's last second to check how far each
// stream's packets really reach, then rewinds to the start.
void UseStatedLengths(AVFormatContext* ctx) {
  if (!ctx->iformat || std::strcmp(ctx->iformat->name, "avi") != 0 || !ctx->pb ||
      ctx->duration == AV_NOPTS_VALUE || ctx->duration <= 0)
    return;
  const int64_t origin = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
  // µs from the file's start where each stream without a length says it ends.
  std::vector<int64_t> stated(ctx->nb_streams, AV_NOPTS_VALUE);
  bool longer = false;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (IsAttachedPicture(st) || st->duration != AV_NOPTS_VALUE || st->nb_frames <= 0) continue;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // Counts nb_frames as ticks of the stream's own time base.
    stated[i] = ff::av_rescale_q(start + st->nb_frames, st->time_base, AV_TIME_BASE_Q) - origin;
    longer |= stated[i] > ctx->duration;
  }
  if (!longer) return;
  if (ff::av_seek_frame(ctx, -1, origin + std::max<int64_t>(0, ctx->duration - AV_TIME_BASE),
                        AVSEEK_FLAG_BACKWARD) < 0)
    return;
  std::vector<int64_t> reached(ctx->nb_streams, AV_NOPTS_VALUE);
  AVPacket* packet = ff::av_packet_alloc();
  // At most about 6 minutes of sound in packets of 800 samples at 16 kHz.
  for (int n = 0; packet && n < 20000 && ff::av_read_frame(ctx, packet) >= 0; ++n) {
    const unsigned i = static_cast<unsigned>(packet->stream_index);
    if (i < ctx->nb_streams && stated[i] != AV_NOPTS_VALUE && packet->pts != AV_NOPTS_VALUE) {
      const AVStream* st = ctx->streams[i];
      const int64_t end = ff::av_rescale_q(packet->pts + std::max<int64_t>(0, packet->duration),
                                           st->time_base, AV_TIME_BASE_Q) -
                          origin;
      reached[i] = reached[i] == AV_NOPTS_VALUE ? end : std::max(reached[i], end);
    }
    ff::av_packet_unref(packet);
  }
  ff::av_packet_free(&packet);
  // Rewinds so later reads begin at the start; a failed seek here is ignored.
  ff::av_seek_frame(ctx, -1, origin, AVSEEK_FLAG_BACKWARD);
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    if (stated[i] == AV_NOPTS_VALUE || reached[i] == AV_NOPTS_VALUE) continue;
    AVStream* st = ctx->streams[i];
    // Data within a quarter second of the stated end confirms the frame count as the stream's
    // length.
    if (reached[i] >= stated[i] - AV_TIME_BASE / 4) {
      st->duration = st->nb_frames;
      ctx->duration = std::max(ctx->duration, stated[i]);
    } else if (reached[i] > ctx->duration) {
      // Cut short: as far as its data goes.
      const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
      st->duration = ff::av_rescale_q(origin + reached[i], AV_TIME_BASE_Q, st->time_base) - start;
      ctx->duration = reached[i];
    }
  }
}

// Gives the overlaid span when alignment split the streams, otherwise the file's own duration.
int64_t AlignedDuration(const AVFormatContext* ctx) {
  const TStreamAlignment alignment = AlignStreamStarts(ctx);
  return alignment.Aligned ? alignment.Duration : ctx->duration;
}
