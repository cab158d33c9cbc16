// The transcode described to the engine the way the command line and the conversion component do.
#include <stdexcept>

#include "bench.h"
#include "engine/custom_ffmpeg.h"
#include "media/ff.h"

void RunEngine(const TBenchSettings& settings) {
  TCustomFFmpeg job(20);
  job.Reset();
  if (settings.Seconds > 0) job.SetOption("t", std::to_string(settings.Seconds));
  if (!job.OpenInputFile(settings.Clip)) throw std::runtime_error(job.LastErrMsg);
  job.SetOption("vcodec", "mpeg4");
  job.SetOption("b", "1000k");
  job.SetOption("r", "25");
  job.SetOption("acodec", "libmp3lame");
  job.SetOption("ab", "128k");
  job.SetOption("ar", "44100");
  job.SetOption("ac", "2");
  job.SetOption("y", "1");
  // No option of the vocabulary sets it; the streams take it when the output is created.
  if (settings.EncoderThreads > 0) job.Opt.ThreadCount = settings.EncoderThreads;
  if (job.OpenOutputFile(OutputFileFor(settings, "engine")) < 0) throw std::runtime_error(job.LastErrMsg);
  // A count of 1 is the engine's "choose yourself"; a forced count reaches the encoders here.
  if (settings.EncoderThreads > 0)
    for (AVCodecContext* encoder : job.OutputFiles[0].Encoders) encoder->thread_count = settings.EncoderThreads;
  job.Start(false);
  if (!job.Finished) throw std::runtime_error("engine: " + job.ErrorText);
}
