// voderave-cli run: the engine's option vocabulary straight from the command line.
//   -name value      SetOption(name, value)        -name=value  the same
//   -i FILE          OpenInputFile(FILE)           FILE         OpenOutputFile(FILE, join)
//   -join            the next output file receives all inputs one after another
// An option name neither the engine's table nor the libraries know is refused; an existing output
// is overwritten only with -y.
// Switch-like names take "1" unless written with "=". Exit: 0 finished, 1 failed, 130 stopped by
// Ctrl-C (the output keeps its trailer), 2 usage.
#include <csignal>
#include <cstdio>
#include <set>
#include <thread>

#include "commands.h"
#include "engine/custom_ffmpeg.h"
#include "engine_option_names.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/files.h"

namespace {

bool IsTableOption(const std::string& name) {
  for (const char* known : EngineOptionNames)
    if (name == known) return true;
  return false;
}

const std::set<std::string> SwitchNames = {
    "y",          "vn",       "an",          "sn",          "copyts",   "shortest",
    "isync",      "intra",    "sameq",       "deinterlace", "psnr",     "re",
    "loop_input", "dump",     "hex",         "xerror",      "qphist",   "force_fps",
    "newvideo",   "newaudio", "newsubtitle", "vstats",      "benchmark"};

// Prints one progress line on stderr, rewriting it in place.
void PrintProgress(const TProgressInfo& info, bool final) {
  std::string line = "\r";
  char buffer[256];
  if (info.FrameNumber >= 0) {
    std::snprintf(buffer, sizeof buffer, "frame=%5d ", info.FrameNumber);
    line += buffer;
  }
  std::snprintf(buffer, sizeof buffer, "time=%8.2fs size=%8.0fkB bitrate=%7.1fkbit/s",
                info.CurrentTime / 1e6, info.TotalSize / 1024.0, static_cast<double>(info.BitRate));
  line += buffer;
  if (info.TotalDuration > 0) {
    double percent =
        100.0 * static_cast<double>(info.CurrentTime) / static_cast<double>(info.TotalDuration);
    if (percent > 100) percent = 100;
    std::snprintf(buffer, sizeof buffer, " %5.1f%%", percent);
    line += buffer;
  }
  std::fputs(line.c_str(), stderr);
  if (final) std::fputs("\n", stderr);
  std::fflush(stderr);
}

int RunJob(const std::vector<std::string>& args, bool quiet) {
  TFFmpegLoader& loader = TFFmpegLoader::Instance();
  loader.SetLibraryPath(platform::ExeDirW() + "LibAV");
  if (!loader.LoadLibs(ConversionLibraries)) {
    std::fprintf(stderr, "error: %s\n", loader.GetLastErrMsg().c_str());
    return 1;
  }
  TFFLogger logger;
  logger.TriggerEventInMainThread = false;  // the job runs on this thread: print from any thread
  logger.SetLogLevel(llWarning);
  bool invalidValue = false;
  logger.OnLog = [&invalidValue](void*, unsigned, TLogLevel level, const std::string& msg) {
    // The job's own end message (llQuiet) is printed below as "error: …".
    if (level != llQuiet && level <= llWarning) std::fprintf(stderr, "%s\n", msg.c_str());
    if (level <= llError && msg.rfind("Invalid value ", 0) == 0) invalidValue = true;
  };
  // Outputs that exist are overwritten only with -y, wherever it stands.
  bool overwrite = false;
  for (const std::string& arg : args) overwrite |= arg == "-y" || arg.rfind("-y=", 0) == 0;

  TCustomFFmpeg job(20);
  job.Reset();
  bool join = false;
  try {
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg.size() > 1 && arg[0] == '-') {
        std::string name = arg.substr(1);
        std::string value;
        const auto equals = name.find('=');
        if (equals != std::string::npos) {
          value = name.substr(equals + 1);
          name.erase(equals);
        } else if (name == "join") {
          join = true;
          continue;
        } else if (SwitchNames.count(name)) {
          value = "1";
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          std::fprintf(stderr, "usage error: option -%s needs a value\n", name.c_str());
          return 2;
        }
        if (name == "i") {
          if (platform::WideDirectoryExists(value)) {
            std::fprintf(stderr, "error: %s: is a folder, not a file\n", value.c_str());
            return 1;
          }
          if (!job.OpenInputFile(value)) {
            std::fprintf(stderr, "error: %s\n", SystemText(job.LastErrMsg).c_str());
            return 1;
          }
        } else if (IsTableOption(name)) {
          job.SetOption(name, value);
        } else {
          // What SetOption does with names outside its table, but an unknown name is refused
          // instead of dropped.
          invalidValue = false;
          if (!job.SetToolOption(name, value)) {
            if (invalidValue) return 1;  // the library said why
            std::fprintf(stderr, "usage error: unknown option -%s\n", name.c_str());
            return 2;
          }
        }
      } else {
        if (!overwrite && platform::WideFileExists(arg)) {
          std::fprintf(stderr, "usage error: %s exists; -y overwrites it\n", arg.c_str());
          return 2;
        }
        if (platform::WideDirectoryExists(arg)) {
          std::fprintf(stderr, "error: %s: is a folder, not a file\n", arg.c_str());
          return 1;
        }
        if (job.OpenOutputFile(arg, join) < 0) {
          std::fprintf(stderr, "error: %s\n", SystemText(job.LastErrMsg).c_str());
          return 1;
        }
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", SystemText(e.what()).c_str());
    return 1;
  }

  if (!quiet)
    job.ProgressCallback = [](TCustomFFmpeg*, const TProgressInfo& info) {
      PrintProgress(info, info.FileIndex < 0);
    };

  // Ctrl-C asks the job to stop; the run still writes the trailer.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);  // wakes the watcher when the job ends by itself
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::atomic<bool> interrupted{false};
  std::thread watcher([&] {
    int signal = 0;
    if (sigwait(&signals, &signal) == 0 && signal != SIGUSR1) {
      interrupted = true;
      job.RequestStop(false);
    }
  });
  job.Start(false);
  pthread_kill(watcher.native_handle(), SIGUSR1);
  watcher.join();

  if (interrupted) return 130;
  if (!job.Finished) {
    std::fprintf(stderr, "error: %s\n",
                 job.ErrorText.empty() ? "the job did not finish" : job.ErrorText.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

void AddRunCommand(CLI::App& app) {
  auto* run = app.add_subcommand(
      "run",
      "Run one job described in the engine's own option vocabulary, in order: -name value "
      "(or -name=value) sets an option, -i FILE opens an input, a bare FILE creates an output "
      "(-join before it joins all inputs into it). -quiet hides the progress line.");
  run->prefix_command();
  run->callback([run] {
    std::vector<std::string> args = run->remaining();
    bool quiet = false;
    std::vector<std::string> rest;
    for (const std::string& arg : args) {
      if (arg == "-quiet")
        quiet = true;
      else
        rest.push_back(arg);
    }
    if (rest.empty()) {
      std::fputs(run->help().c_str(), stderr);
      CommandExitCode = 2;
      return;
    }
    CommandExitCode = RunJob(rest, quiet);
  });
}
