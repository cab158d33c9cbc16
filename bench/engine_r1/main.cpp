// engine_r1 [--only engine|bare|load] [--repeat N] [-t SECONDS] [--encoder-threads N] CLIP OUTDIR
//
// Without --only: runs each mode N times (default 3), each in a process of its own, and prints
// wall time, CPU time (user + system, all threads), wall/CPU and peak RSS per mode (the median
// run by wall time) with the ratios engine/bare, then the packet counts of both outputs.
// With --only: runs that mode once in this process and prints one "RESULT" line on stdout
// (what the parent reads; also the form to run under valgrind). "--only load" loads the
// libraries and stops: the fixed start-up cost to take off instruction counts.
// The figures count only when every run ended well and both outputs open, last as long as the
// source (or the cut) and decode without errors; otherwise the bench prints INVALID and exits 1.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench.h"
#include "common/output_check.h"
#include "common/verdict.h"
#include "media/ff.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "media/wide_name.h"
#include "platform/files.h"

namespace {

const char* const Modes[] = {"engine", "bare"};

struct TFigures {
  double Wall = 0, Cpu = 0;
  double MainCpu = 0;  // CPU time of the thread running the loop: wall can't drop below it
  long PeakRssKiB = 0;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double CpuSeconds(int who = RUSAGE_SELF) {
  rusage usage{};
  getrusage(who, &usage);
  return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
}

void LoadLibraries(TFFLogger& logger) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (!loader.LoadLibs(ConversionLibraries)) throw std::runtime_error(loader.GetLastErrMsg());
  logger.TriggerEventInMainThread = false;
  logger.SetLogLevel(llWarning);
  logger.OnLog = [](void*, unsigned, TLogLevel level, const std::string& msg) {
    if (level != llQuiet && level <= llWarning) std::fprintf(stderr, "%s\n", msg.c_str());
  };
}

// One mode in this process.
int RunOnly(const TBenchSettings& settings, const std::string& mode) {
  TFFLogger logger;
  LoadLibraries(logger);
  const double cpu0 = CpuSeconds();
  const double mainCpu0 = CpuSeconds(RUSAGE_THREAD);
  const auto wall0 = std::chrono::steady_clock::now();
  if (mode == "engine")
    RunEngine(settings);
  else if (mode == "bare")
    RunBare(settings);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = CpuSeconds() - cpu0;
  const double mainCpu = CpuSeconds(RUSAGE_THREAD) - mainCpu0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("RESULT %s %.4f %.4f %.4f %ld\n", mode.c_str(), wall, cpu, mainCpu, usage.ru_maxrss);
  return 0;
}

// Runs this program with --only mode and reads its RESULT line.
TFigures RunChild(const std::vector<std::string>& baseArgs, const std::string& mode) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    std::vector<std::string> args = {"/proc/self/exe", "--only", mode};
    args.insert(args.end(), baseArgs.begin(), baseArgs.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string output;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  TFigures figures;
  char name[16];
  const size_t at = output.find("RESULT ");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos ||
      std::sscanf(output.c_str() + at, "RESULT %15s %lf %lf %lf %ld", name, &figures.Wall,
                  &figures.Cpu, &figures.MainCpu, &figures.PeakRssKiB) != 5) {
    // The child's own INVALID line says why.
    const size_t why = output.find("INVALID: engine_r1: ");
    throw std::runtime_error(
        "the " + mode + " run failed" +
        (why == std::string::npos
             ? std::string()
             : ": " + output.substr(why + 20, output.find('\n', why) - why - 20)));
  }
  return figures;
}

int Compare(const TBenchSettings& settings, const std::vector<std::string>& baseArgs, int repeat) {
  TFigures median[2];
  for (int m = 0; m < 2; ++m) {
    std::vector<TFigures> runs;
    for (int r = 0; r < repeat; ++r) {
      runs.push_back(RunChild(baseArgs, Modes[m]));
      std::fprintf(
          stderr,
          "  %-6s run %d: wall %.3f s, CPU %.3f s (loop thread %.3f s), peak RSS %.1f MiB\n",
          Modes[m], r + 1, runs.back().Wall, runs.back().Cpu, runs.back().MainCpu,
          runs.back().PeakRssKiB / 1024.0);
    }
    std::sort(runs.begin(), runs.end(),
              [](const TFigures& a, const TFigures& b) { return a.Wall < b.Wall; });
    median[m] = runs[runs.size() / 2];
  }
  std::printf(
      "engine_r1: %s, %s, encoder threads %s, median of %d run(s)\n", settings.Clip.c_str(),
      settings.Seconds > 0 ? (std::to_string(settings.Seconds) + " s").c_str() : "whole clip",
      settings.EncoderThreads > 0 ? std::to_string(settings.EncoderThreads).c_str()
                                  : "as the engine chooses",
      repeat);
  // The loop thread's share of the CPU time bounds wall/CPU from below on an idle machine
  // (wall >= loop thread CPU, and >= CPU / cores); wall/CPU itself depends on what else runs.
  std::printf("%-8s %9s %9s %9s %10s %10s\n", "mode", "wall s", "CPU s", "wall/CPU", "loop/CPU",
              "peak MiB");
  for (int m = 0; m < 2; ++m)
    std::printf("%-8s %9.3f %9.3f %8.1f%% %9.1f%% %10.1f\n", Modes[m], median[m].Wall,
                median[m].Cpu, 100.0 * median[m].Wall / median[m].Cpu,
                100.0 * median[m].MainCpu / median[m].Cpu, median[m].PeakRssKiB / 1024.0);
  std::printf("%-8s %9.3f %9.3f %9s %10s %10.3f\n", "eng/bare", median[0].Wall / median[1].Wall,
              median[0].Cpu / median[1].Cpu, "", "",
              static_cast<double>(median[0].PeakRssKiB) / median[1].PeakRssKiB);
  double load = 0;
  if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = 0;
    std::fclose(file);
  }
  std::printf("load average %.2f on %ld cores%s\n", load, sysconf(_SC_NPROCESSORS_ONLN),
              load > 0.5 ? " (others were busy: wall and wall/CPU are not representative)" : "");
  TFFLogger logger;
  LoadLibraries(logger);
  // Both outputs hold the whole source (or the cut): a run that wrote less proves nothing.
  bench::TVerdict verdict;
  const bench::TOutputFigures source = bench::ReadOutput(settings.Clip);
  const double expected =
      settings.Seconds > 0 ? std::min(settings.Seconds, source.Seconds()) : source.Seconds();
  for (const char* mode : Modes) {
    const bench::TOutputFigures output = bench::ReadOutput(OutputFileFor(settings, mode));
    std::printf("output %-6s %s\n", mode, output.Text().c_str());
    verdict.Require(bench::OutputHolds(output, expected) && output.Pictures > 0,
                    std::string("the ") + mode + " output is not a whole " +
                        std::to_string(expected) + " s file that decodes");
  }
  return verdict.ExitCode();
}

[[noreturn]] void Usage() {
  std::fprintf(
      stderr,
      "usage: engine_r1 [--only engine|bare|load] [--repeat N] [-t SECONDS] [--encoder-threads N] "
      "CLIP OUTDIR\n");
  std::exit(2);
}

}  // namespace

std::string OutputFileFor(const TBenchSettings& settings, const std::string& mode) {
  return settings.OutDir + "/engine_r1-" + mode + ".mp4";
}

int main(int argc, char** argv) {
  TBenchSettings settings;
  std::string only;
  int repeat = 3;
  std::vector<std::string> baseArgs;  // handed on to the child runs
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage();
      return argv[++i];
    };
    if (arg == "--only") {
      only = value();
      if (only != "engine" && only != "bare" && only != "load") Usage();
    } else if (arg == "--repeat") {
      repeat = std::max(1, std::atoi(value().c_str()));
    } else if (arg == "-t") {
      const std::string v = value();
      settings.Seconds = std::atof(v.c_str());
      baseArgs.insert(baseArgs.end(), {"-t", v});
    } else if (arg == "--encoder-threads") {
      const std::string v = value();
      settings.EncoderThreads = std::atoi(v.c_str());
      baseArgs.insert(baseArgs.end(), {"--encoder-threads", v});
    } else if (!arg.empty() && arg[0] == '-') {
      Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) Usage();
  settings.Clip = positional[0];
  settings.OutDir = positional[1];
  baseArgs.insert(baseArgs.end(), positional.begin(), positional.end());
  try {
    if (!only.empty()) return RunOnly(settings, only);
    return Compare(settings, baseArgs, repeat);
  } catch (const std::exception& e) {
    std::printf("INVALID: engine_r1: %s\n", e.what());
    return 1;
  }
}
