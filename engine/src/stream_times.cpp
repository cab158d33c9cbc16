// Aligning the streams of a file whose first times lie far apart.
#include "engine/stream_times.h"

#include <algorithm>

#include "engine/run_internal.h"
#include "media/ff.h"

namespace {

constexpr int64_t MinimumGap = 30 * static_cast<int64_t>(AV_TIME_BASE);

}  // namespace

TStreamAlignment AlignStreamStarts(const AVFormatContext* ctx) {
  TStreamAlignment result;
  result.Duration = AV_NOPTS_VALUE;
  result.Shift.assign(ctx->nb_streams, 0);
  std::vector<int64_t> start(ctx->nb_streams, AV_NOPTS_VALUE), length(ctx->nb_streams, 0);
  std::vector<unsigned> timed;
  int64_t longest = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    if (IsAttachedPicture(st) || st->start_time == AV_NOPTS_VALUE) continue;
    start[i] = ff::av_rescale_q(st->start_time, st->time_base, AV_TIME_BASE_Q);
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
      length[i] = ff::av_rescale_q(st->duration, st->time_base, AV_TIME_BASE_Q);
    longest = std::max(longest, length[i]);
    timed.push_back(i);
  }
  if (timed.size() < 2) return result;
  std::sort(timed.begin(), timed.end(),
            [&](unsigned a, unsigned b) { return start[a] < start[b]; });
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
    end = std::max(end, start[i] - result.Shift[i] + length[i]);
  }
  if (result.Aligned && longest > 0) result.Duration = end - first;
  return result;
}

int64_t AlignedDuration(const AVFormatContext* ctx) {
  const TStreamAlignment alignment = AlignStreamStarts(ctx);
  return alignment.Aligned ? alignment.Duration : ctx->duration;
}
