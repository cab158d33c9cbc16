// events_bench [--repeat N] [-t SECONDS] CLIP OUTDIR
//
// The cost of progress and preview events delivered through the main thread: the same job (the
// clip to MPEG-4 + MP2 in AVI, one worker of the conversion component) with OnProgress and
// OnPreviewBitmap on the main thread at the shortest interval (100 ms), and without handlers.
// The main thread waits in WaitWhileDraining with a 20 ms slice, as the command line does.
// Prints the best wall time of each over N alternating runs (default 5) and the extra time of the
// events against the goal (under 1 % of the job's wall time). The figures count only when every
// job finished with an output that opens and lasts as long as asked, and the events were
// delivered (progress reports and preview pictures on the main thread); otherwise the bench
// prints INVALID and exits with 1.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/output_check.h"
#include "common/verdict.h"
#include "component/zivavuzov.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/files.h"
#include "platform/main_thread.h"

namespace {

struct TRun {
  double Wall = 0;
  int Progress = 0;
  int Previews = 0;
  TTerminateInfo End;  // of the task
};

TRun RunOnce(const std::string& clip, const std::string& output, double seconds, bool events) {
  TZIvavuZOV component;
  component.SetProgressInterval(100);
  TRun run;
  bool ended = false;
  if (events) {
    component.SetPreviewBitmap(true);
    component.OnProgress = [&](TZIvavuZOV*, PProgressInfo info) {
      run.Progress += info->CurrentTime >= 0;
    };
    component.OnPreviewBitmap = [&](TZIvavuZOV*, const TPreviewInfo& info) {
      run.Previews += info.Bitmap != nullptr;
    };
  }
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
    if (info.TaskIndex >= 0) run.End = info;
    if (info.TaskIndex < 0) platform::PostToMainThread([&] { ended = true; });
  };
  const int index = component.AddTask(clip);
  TOutputOptions out;
  InitOutputOptions(out);
  out.VideoCodec = "mpeg4";
  out.AudioCodec = "mp2";
  if (seconds > 0) out.RecordingTime = static_cast<int64_t>(seconds * 1e6);
  if (index < 0 || !component.SetOutputFile(index, output, &out))
    throw std::runtime_error(component.LastErrMsg());
  const auto start = std::chrono::steady_clock::now();
  component.StartTask(1);
  platform::WaitWhileDraining([&] { return ended; }, std::chrono::milliseconds(20));
  run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  double seconds = 0;
  std::string args[2];
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--repeat") && i + 1 < argc)
      repeat = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-t") && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (positional < 2)
      args[positional++] = argv[i];
  }
  if (positional < 2) {
    std::fprintf(stderr, "usage: events_bench [--repeat N] [-t SECONDS] CLIP OUTDIR\n");
    return 2;
  }
  platform::SetMainThread();
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (!loader.LoadLibs(ConversionLibraries)) {
    std::printf("INVALID: %s\n", loader.GetLastErrMsg().c_str());
    return 1;
  }
  TFFLogger logger;
  logger.SetLogLevel(llError);
  bench::TVerdict verdict;
  try {
    // The length each output must have: the clip's, or the cut asked for.
    double expected = seconds;
    if (expected <= 0) {
      const bench::TOutputFigures source = bench::ReadOutput(args[0]);
      if (!verdict.Require(source.Opened, "cannot open " + args[0])) return verdict.ExitCode();
      expected = source.Seconds();
    }
    TRun best[2];
    for (int r = 0; r < repeat; ++r) {
      for (const bool events : {false, true}) {
        const std::string output = args[1] + (events ? "/events.avi" : "/plain.avi");
        const TRun run = RunOnce(args[0], output, seconds, events);
        const std::string what = std::string(events ? "the run with events" : "the run without");
        if (!verdict.Require(run.End.Finished && !run.End.ErrorOccurred,
                             what + " failed: " + run.End.ErrorText))
          return verdict.ExitCode();
        const bench::TOutputFigures figures = bench::ReadOutput(output);
        if (!verdict.Require(
                bench::OutputHolds(figures, expected),
                what + " wrote no " + std::to_string(expected) + " s file: " + figures.Text()))
          return verdict.ExitCode();
        // A progress report every 100 ms and preview pictures: at least a few of each.
        if (events &&
            !verdict.Require(run.Progress >= 3 && run.Previews >= 1,
                             "the events were not delivered: " + std::to_string(run.Progress) +
                                 " progress, " + std::to_string(run.Previews) + " preview calls"))
          return verdict.ExitCode();
        TRun& keep = best[events];
        if (keep.Wall == 0 || run.Wall < keep.Wall) keep = run;
      }
    }
    std::printf("without events: wall %.3f s\n", best[0].Wall);
    std::printf("with events:    wall %.3f s (%d progress, %d preview calls on the main thread)\n",
                best[1].Wall, best[1].Progress, best[1].Previews);
    const double cost = (best[1].Wall - best[0].Wall) / best[0].Wall * 100;
    std::printf("cost of the events: %+.2f %% of the job's wall time (goal < 1 %%: %s)\n", cost,
                cost < 1 ? "met" : "NOT met");
  } catch (const std::exception& e) {
    verdict.Require(false, e.what());
  }
  return verdict.ExitCode();
}
