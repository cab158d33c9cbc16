// events_bench [--repeat N] [-t SECONDS] CLIP OUTDIR
//
// The cost of progress and preview events delivered through the main thread: the same job (the
// clip to MPEG-4 + MP2 in AVI, one worker of the conversion component) with OnProgress and
// OnPreviewBitmap on the main thread at the shortest interval (100 ms), and without handlers.
// The main thread waits in WaitWhileDraining with a 20 ms slice, as the command line does.
// Prints the best wall time of each over N alternating runs (default 5) and the extra time of the
// events against the goal (under 1 % of the job's wall time); where the runs without events
// spread by more than the goal the difference is called not measurable rather than judged. Also
// the main thread's own time for the deliveries, the steady part of the cost. The figures count
// only when every job finished with an output that opens and lasts as long as asked, and the events
// were delivered (progress reports and preview pictures on the main thread); otherwise the bench
// prints INVALID and exits with 1.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/output_check.h"
#include "common/verdict.h"
#include "component/zivavuzov.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/files.h"
#include "platform/main_thread.h"

namespace {

// CPU seconds of the whole process (every thread) and of the calling thread so far.
double ProcessCpu() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
double ThreadCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct TRun {
  double Wall = 0;
  double Cpu = 0;      // the process's CPU time during the run (every thread)
  double MainCpu = 0;  // the main thread's: the deliveries, and the waiting loop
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
  const double cpu = ProcessCpu(), mainCpu = ThreadCpu();
  component.StartTask(1);
  platform::WaitWhileDraining([&] { return ended; }, std::chrono::milliseconds(20));
  run.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.Cpu = ProcessCpu() - cpu;
  run.MainCpu = ThreadCpu() - mainCpu;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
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
    std::vector<double> walls[2], mainCpus[2];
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
        walls[events].push_back(run.Wall);
        mainCpus[events].push_back(run.MainCpu);
        std::printf("  run %d %s: wall %.3f s, CPU %.3f s, main thread %.4f s\n", r + 1,
                    events ? "with events   " : "without events", run.Wall, run.Cpu, run.MainCpu);
      }
    }
    // How far the same job's wall time spreads on this machine: a difference within it is not
    // measured, whichever way it comes out.
    const auto [low, high] = std::minmax_element(walls[0].begin(), walls[0].end());
    const double spread = (*high - *low) / 2 / Median(walls[0]) * 100;
    std::printf("without events: wall %.3f s (runs %.3f to %.3f s: a spread of +/-%.1f %%)\n",
                best[0].Wall, *low, *high, spread);
    std::printf("with events:    wall %.3f s (%d progress, %d preview calls on the main thread)\n",
                best[1].Wall, best[1].Progress, best[1].Previews);
    const double cost = (best[1].Wall - best[0].Wall) / best[0].Wall * 100;
    std::printf("cost of the events: %+.2f %% of the job's wall time (goal < 1 %%: %s)\n", cost,
                spread >= 1 ? "not measurable here, the runs spread more than the goal"
                : cost < 1  ? "met"
                            : "NOT met");
    // The deliveries' own time on the main thread, which waits in slices in both runs: steady
    // where wall times are not.
    const double delivery = Median(mainCpus[1]) - Median(mainCpus[0]);
    std::printf("main thread delivering them: %+.2f ms a run, %.3f %% of the job's wall time\n",
                delivery * 1000, delivery / Median(walls[0]) * 100);
  } catch (const std::exception& e) {
    verdict.Require(false, e.what());
  }
  return verdict.ExitCode();
}
