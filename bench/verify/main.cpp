// verify_bench [--repeat N] CLIP OUTDIR
//
// The cost of reading an output back against its conversion: the engine_r1 transcode (the clip to
// MPEG-4 1000 kbit/s 25 fps + MP3 128 kbit/s 44.1 kHz stereo in MP4) run by the conversion
// component with the check switched off, then the check of its output (VerifyOutputFile with the
// expectation the component recorded). Prints the best wall time of each over N runs (default 3)
// and the check's share of the conversion against the goal (at most 3 %). INVALID when the
// conversion made no output or the output does not pass.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "component/output_check.h"
#include "component/zivavuzov.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/files.h"
#include "platform/main_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct TRun {
  double Convert = 0;
  double Check = 0;
  std::string Reason;
  bool Made = false;
};

TRun RunOnce(const std::string& clip, const std::string& output) {
  std::filesystem::remove(output);
  TZIvavuZOV component;
  component.VerifyOutputs = false;
  TTerminateInfo end;
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
    if (info.TaskIndex == 0) end = info;
  };
  if (component.AddTask(clip) != 0) throw std::runtime_error(component.LastErrMsg());
  TOutputOptions options;
  InitOutputOptions(options);
  options.VideoCodec = "mpeg4";
  options.VideoBitrate = 1000000;
  options.FrameRate = "25";
  options.AudioCodec = "libmp3lame";
  options.AudioBitrate = 128000;
  options.AudioSampleRate = 44100;
  options.AudioChannels = 2;
  if (!component.SetOutputFile(0, output, &options))
    throw std::runtime_error(component.LastErrMsg());
  const auto checks = component.Tasks().Items(0).OutputChecks;
  TRun run;
  const Clock::time_point start = Clock::now();
  component.StartTask(0);
  run.Convert = Since(start);
  if (!end.Finished || end.ErrorOccurred) throw std::runtime_error("conversion: " + end.ErrorText);
  run.Made = !checks.empty() && std::filesystem::exists(output);
  if (!run.Made) return run;
  const Clock::time_point checkStart = Clock::now();
  run.Reason = VerifyOutputFile(checks.front().first, checks.front().second);
  run.Check = Since(checkStart);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 3;
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "--repeat") == 0) {
    repeat = std::max(1, std::atoi(argv[2]));
    arg = 3;
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: verify_bench [--repeat N] CLIP OUTDIR\n");
    return 2;
  }
  const std::string clip = argv[arg];
  const std::string output = std::string(argv[arg + 1]) + "/verify_r1.mp4";
  platform::SetMainThread();
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (!loader.LoadLibs(ConversionLibraries)) {
    std::fprintf(stderr, "%s\n", loader.GetLastErrMsg().c_str());
    return 1;
  }
  TFFLogger::Get().TriggerEventInMainThread = false;
  TRun best;
  try {
    for (int i = 0; i < repeat; ++i) {
      const TRun run = RunOnce(clip, output);
      if (!run.Made || !run.Reason.empty()) {
        std::printf("INVALID: %s\n", run.Made ? run.Reason.c_str() : "no output was made");
        return 1;
      }
      if (i == 0 || run.Convert < best.Convert) best.Convert = run.Convert;
      if (i == 0 || run.Check < best.Check) best.Check = run.Check;
    }
  } catch (const std::exception& e) {
    std::printf("INVALID: %s\n", e.what());
    return 1;
  }
  const double share = best.Check / best.Convert;
  std::printf("R1 conversion (check off): wall %.3f s, best of %d\n", best.Convert, repeat);
  std::printf("check of its output:       wall %.3f s, best of %d\n", best.Check, repeat);
  std::printf("check / conversion: %.2f %% (goal <= 3 %%: %.2f of the goal, %s)\n", share * 100,
              share / 0.03, share <= 0.03 ? "met" : "NOT met");
  return 0;
}
