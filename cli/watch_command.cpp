// voderave-cli watch: converts the media files that arrive in a folder, each once, with the
// format and sheet choices of convert. A file has arrived when it was closed after writing or
// moved in; a file nobody is seen writing (a copy over the network, or one present at start)
// when its size and time stayed the same for 2 s. Files present at start go first.
// A converted source moves to --done-dir when given; a failed one stays and is logged once.
// Ctrl-C stops after the running files end, a second Ctrl-C (or SIGTERM) stops them.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "commands.h"
#include "component/zivavuzov.h"
#include "convert_common.h"
#include "formats/add_file.h"
#include "formats/folder_tree.h"
#include "formats/open_filter.h"
#include "formats/output_naming.h"
#include "media/log_router.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "queue/row_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Files nobody is seen writing count as arrived when they stayed the same this long.
constexpr auto kSettleTime = std::chrono::seconds(2);
// How often the folder is listed (files inotify cannot see being written: network copies).
constexpr auto kScanInterval = std::chrono::seconds(1);

// Files waiting for a job slot, in their order; whether one waits is a look into a set, so a
// listing of a folder with many files waiting costs in proportion to the folder, not its square.
class WaitingFiles {
 public:
  bool Contains(const std::string& path) const { return Members_.count(path) > 0; }
  bool Empty() const { return Order_.empty(); }
  void PushBack(const std::string& path) {
    if (Members_.insert(path).second) Order_.push_back(path);
  }
  // paths go before every file waiting, in their order.
  void PushFront(const std::vector<std::string>& paths) {
    std::vector<std::string> fresh;
    for (const std::string& path : paths)
      if (Members_.insert(path).second) fresh.push_back(path);
    Order_.insert(Order_.begin(), fresh.begin(), fresh.end());
  }
  // Rare (a waiting file deleted or written again): a walk of the queue.
  void Remove(const std::string& path) {
    if (Members_.erase(path)) Order_.erase(std::find(Order_.begin(), Order_.end(), path));
  }
  std::string PopFront() {
    std::string path = std::move(Order_.front());
    Order_.pop_front();
    Members_.erase(path);
    return path;
  }

 private:
  std::deque<std::string> Order_;
  std::unordered_set<std::string> Members_;
};

struct WatchArgs : SheetChoices {
  std::string Folder;
  std::string OutputDir;
  std::string DoneDir;
  std::string Jobs = "1";
  std::string IfExists = "rename";
  bool Verbose = false;
};

std::atomic<int> Interrupts{0};
std::atomic<bool> Terminated{false};

void OnInterrupt(int) { Interrupts.fetch_add(1); }
void OnTerminate(int) { Terminated = true; }

// What tells two versions of a file apart: a name written again is a new file.
struct FileVersion {
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = -1;
  int64_t Time = 0;  // last change, nanoseconds
  bool operator==(const FileVersion&) const = default;
};

// The version of a regular file, or none.
std::optional<FileVersion> VersionOf(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileVersion{info.st_dev, info.st_ino, info.st_size,
                     int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Moves a converted source into folder under a free name ("(New_N)" when taken); a move across
// file systems copies and then removes. The new name, or empty with error set.
std::string MoveInto(const std::string& source, const std::string& folder, std::string& error) {
  const std::string target = formats::UniqueOutputName(
      platform::IncludeTrailingBackslashW(folder) + platform::ExtractFileNameW(source),
      formats::ExistingFileChoice::AutoRename);
  std::error_code ec;
  std::filesystem::rename(source, target, ec);
  if (ec == std::errc::cross_device_link) {
    ec.clear();
    std::filesystem::copy_file(source, target, ec);
    if (!ec) std::filesystem::remove(source, ec);
    if (ec) std::filesystem::remove(target);
  }
  if (!ec) return target;
  error = ec.message();
  return {};
}

class FolderWatcher {
 public:
  explicit FolderWatcher(const WatchArgs& args) : Args_(args) {}

  ~FolderWatcher() {
    if (Inotify_ >= 0) close(Inotify_);
  }

  // Exit code: 0, 1 (the folder went away or cannot be watched), 2 usage, 130 Ctrl-C.
  int Run() {
    try {
      Jobs_ = JobCount(Args_.Jobs);
      Folder_ = formats::AbsoluteFolder(Args_.Folder);
      OutputDir_ = formats::AbsoluteFolder(Args_.OutputDir);
      if (!Args_.DoneDir.empty()) DoneDir_ = formats::AbsoluteFolder(Args_.DoneDir);
      if (!platform::WideDirectoryExists(Folder_))
        throw UsageError{Args_.Folder + ": no such folder"};
      if (OutputDir_ == Folder_ || DoneDir_ == Folder_)
        throw UsageError{"the output and done folders must not be the watched folder itself"};
      if (!LoadConversionSet()) return 1;
      // One sheet serves every file that arrives: a several-files add.
      Sheet_ = ResolveSheet(Args_, Folder_ + "/", false, OutputDir_, std::nullopt);
    } catch (const UsageError& error) {
      std::fprintf(stderr, "usage error: %s\n", error.Text.c_str());
      return 2;
    }
    for (const std::string& folder : {OutputDir_, DoneDir_})
      if (!folder.empty() && !platform::WideForceDirectories(folder)) {
        std::fprintf(stderr, "error: cannot create the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
      }
    Inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (Inotify_ < 0 ||
        inotify_add_watch(Inotify_, Folder_.c_str(),
                          IN_CLOSE_WRITE | IN_MOVED_TO | IN_MODIFY | IN_CREATE | IN_DELETE |
                              IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
      std::fprintf(stderr, "error: cannot watch %s: %s\n", Folder_.c_str(), std::strerror(errno));
      return 1;
    }
    Patterns_ = formats::SupportedFilePatterns();
    for (int i = 0; i < Jobs_; ++i) Slots_.push_back(std::make_unique<Slot>());

    TFFLogger logger;
    logger.SetLogLevel(Args_.Verbose ? llWarning : llError);
    logger.OnLog = [&](void* sender, unsigned threadId, TLogLevel level, const std::string& msg) {
      ErrorLines_.Log(sender, threadId, level, msg);
      if (Args_.Verbose && level != llQuiet) std::fprintf(stderr, "%s\n", msg.c_str());
    };

    // Files present at start: taken in path order once they proved complete.
    StartupEnds_ = Clock::now() + kSettleTime;
    Scan();
    std::printf("watching %s\n", Folder_.c_str());
    std::fflush(stdout);

    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnTerminate);
    platform::WaitWhileDraining([&] { return Step(); }, std::chrono::milliseconds(50));
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    for (auto& slot : Slots_) {
      slot->Component.OnTerminate = nullptr;
      slot->Component.ClearTasks();
    }
    platform::ProcessPendingCalls();
    logger.OnLog = nullptr;
    if (Terminated) {
      // Ended by the service manager: end as its signal would.
      std::fflush(stdout);
      std::raise(SIGTERM);
    }
    if (Interrupts > 0) return 130;
    return FolderLost_ ? 1 : 0;
  }

 private:
  // One file converting at a time on its own component.
  struct Slot {
    TZIvavuZOV Component;
    std::string Source;
    std::string Output;  // written by the component's set-up thread before the task starts
    bool Busy = false;
  };

  // A file of the folder not yet taken.
  struct Candidate {
    std::optional<FileVersion> Seen;
    Clock::time_point Since;
    bool Writing = false;  // a writer on this machine has it open
  };

  bool Takes(const std::string& name) const {
    return !name.empty() && name[0] != '.' && formats::MatchesOpenPattern(name, Patterns_);
  }

  // One turn of the main loop; true when the watch has ended.
  bool Step() {
    if ((Interrupts > 0 || Terminated || FolderLost_) && !Stopping_) {
      Stopping_ = true;
      if (!FolderLost_ && !Terminated)
        std::fprintf(stderr, "stopping after the running files (Ctrl-C again stops them)\n");
    }
    if ((Interrupts > 1 || Terminated) && !StoppingNow_) {
      StoppingNow_ = true;
      for (auto& slot : Slots_)
        if (slot->Busy) slot->Component.Stop(false);
    }
    if (Stopping_)
      return std::none_of(Slots_.begin(), Slots_.end(), [](auto& slot) { return slot->Busy; });

    ReadEvents();
    const auto now = Clock::now();
    if (now >= NextScan_) Scan();
    if (now < StartupEnds_) return false;
    if (!StartupQueued_) {
      StartupQueued_ = true;
      // Those present at start that proved complete go first, in path order.
      std::vector<std::string> first;
      for (auto it = Candidates_.begin(); it != Candidates_.end();)
        if (!it->second.Writing && it->second.Seen == VersionOf(it->first)) {
          first.push_back(it->first);
          it = Candidates_.erase(it);
        } else {
          ++it;
        }
      std::sort(first.begin(), first.end());
      Queue_.PushFront(first);
    }
    Dispatch();
    return false;
  }

  void ReadEvents() {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t length = read(Inotify_, buffer, sizeof buffer);
      if (length <= 0) return;
      for (ssize_t at = 0; at < length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
          std::fprintf(stderr, "error: the watched folder %s is gone\n", Folder_.c_str());
          FolderLost_ = true;
          return;
        }
        if (event->mask & IN_Q_OVERFLOW) {
          // Events were lost: who writes what is unknown, the listing decides.
          for (auto& [path, candidate] : Candidates_) candidate.Writing = false;
          Scan();
          continue;
        }
        const std::string name = event->len > 0 ? event->name : "";
        if (!Takes(name)) continue;
        const std::string path = Folder_ + "/" + name;
        if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
          Candidates_.erase(path);
          Queue_.Remove(path);
        } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
          Arrived(path);
        } else if (event->mask & (IN_CREATE | IN_MODIFY)) {
          // Written here: it arrives when closed. One waiting for its turn is written again.
          Queue_.Remove(path);
          Candidate& candidate = Candidates_[path];
          candidate.Writing = true;
          candidate.Since = Clock::now();
        }
      }
    }
  }

  // Lists the folder: files not seen yet become candidates; those nobody writes arrive once they
  // stayed the same for the settle time.
  void Scan() {
    const auto now = Clock::now();
    NextScan_ = now + kScanInterval;
    std::set<std::string> present;
    for (const platform::WideSearchRecord& record : platform::WideFindAll(Folder_)) {
      if (!Takes(record.Name)) continue;
      const std::string path = Folder_ + "/" + record.Name;
      const std::optional<FileVersion> version = VersionOf(path);
      if (!version) continue;
      present.insert(path);
      const auto taken = Taken_.find(path);
      if (taken != Taken_.end() && taken->second == *version) continue;
      if (Queue_.Contains(path)) continue;
      Candidate& candidate = Candidates_[path];
      if (candidate.Seen != version) {
        candidate.Seen = version;
        candidate.Since = now;
      } else if (!candidate.Writing && now - candidate.Since >= kSettleTime &&
                 now >= StartupEnds_) {
        Arrived(path);
      }
    }
    // Forget what left the folder.
    std::erase_if(Taken_, [&](const auto& entry) { return !present.count(entry.first); });
    std::erase_if(Candidates_, [&](const auto& entry) { return !present.count(entry.first); });
  }

  void Arrived(const std::string& path) {
    Candidates_.erase(path);
    const std::optional<FileVersion> version = VersionOf(path);
    if (!version) return;
    const auto taken = Taken_.find(path);
    if (taken != Taken_.end() && taken->second == *version) return;
    Queue_.PushBack(path);
  }

  void Dispatch() {
    for (auto& slot : Slots_) {
      if (slot->Busy) continue;
      std::optional<FileVersion> version;
      std::string source;
      while (!Queue_.Empty() && !version) {
        source = Queue_.PopFront();
        version = VersionOf(source);
      }
      if (!version) return;
      Taken_[source] = *version;
      Start(*slot, source);
    }
  }

  void Start(Slot& slot, const std::string& source) {
    TZIvavuZOV& component = slot.Component;
    component.ClearTasks();
    // A stopped file converts again at the next start: nothing of it is kept.
    component.KeepStoppedOutputs = false;
    slot.Source = source;
    slot.Output.clear();
    slot.Busy = true;
    component.AddTaskLater([this, &slot, source](TTaskSetup& setup, std::string& error) {
      // Set-ups of different slots name their outputs one at a time.
      std::lock_guard lock(SetupLock_);
      formats::AddFileRequest request;
      request.Source = source;
      request.Kind = formats::AddKind::SeveralFiles;
      request.OutputFolder = OutputDir_;
      request.Choice = Args_.IfExists == "overwrite" ? formats::ExistingFileChoice::Overwrite
                                                     : formats::ExistingFileChoice::AutoRename;
      request.Claimed = [&](const std::string& name) { return Claimed_.count(name) > 0; };
      TAVProbe probe;
      formats::SetupAddSink sink(setup);
      const formats::AddedFile added = formats::AddFile(Sheet_, request, probe, sink);
      if (!added) {
        error = RefusalText(added);
        return false;
      }
      Claimed_.insert(added.Name);
      slot.Output = added.Name;
      return true;
    });
    component.OnTerminate = [this, &slot](TZIvavuZOV*, const TTerminateInfo& info) {
      platform::CallInMainThread([this, &slot, info] { Ended(slot, info); });
    };
    std::printf("converting %s\n", source.c_str());
    std::fflush(stdout);
    component.StartTask(1);
  }

  // A file's end report (main thread), then the end of its run.
  void Ended(Slot& slot, const TTerminateInfo& info) {
    if (info.TaskIndex < 0) {
      slot.Busy = false;
      platform::WakeMainThreadWaits();
      return;
    }
    std::string output;
    {
      std::lock_guard lock(SetupLock_);
      output = slot.Output;
      // On disk now: the existence check sees it from here on.
      Claimed_.erase(output);
    }
    const TCustomFFmpeg* job = &slot.Component.Tasks().Items(info.TaskIndex);
    const std::vector<std::string> lines = ErrorLines_.Take(job);
    const queue::TaskOutcome outcome = queue::OutcomeOf(info);
    if (outcome == queue::TaskOutcome::Finished) {
      std::string moved;
      if (!DoneDir_.empty()) {
        std::string error;
        moved = MoveInto(slot.Source, DoneDir_, error);
        if (moved.empty())
          std::fprintf(stderr, "error: cannot move %s to %s: %s\n", slot.Source.c_str(),
                       DoneDir_.c_str(), error.c_str());
      }
      std::printf("%s -> %s  完成%s\n", slot.Source.c_str(), output.c_str(),
                  moved.empty() ? "" : ("  (source moved to " + moved + ")").c_str());
      std::fflush(stdout);
    } else if (outcome == queue::TaskOutcome::Failed) {
      // The source stays where it is; it is not taken again unless it changes.
      std::fprintf(stderr, "error: %s: %s\n", slot.Source.c_str(),
                   SystemText(info.ErrorText).c_str());
      if (!Args_.Verbose)
        for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", line.c_str());
    } else {
      // The source stays and converts again at the next start: no partial output is kept (it
      // was written under a temporary name, removed at the stop).
      std::fprintf(stderr, "stopped: %s\n", slot.Source.c_str());
      Taken_.erase(slot.Source);
    }
  }

  const WatchArgs& Args_;
  int Jobs_ = 1;
  std::string Folder_, OutputDir_, DoneDir_;
  formats::PendingTask Sheet_;
  std::vector<std::string> Patterns_;
  int Inotify_ = -1;
  std::vector<std::unique_ptr<Slot>> Slots_;
  JobErrorLines ErrorLines_;

  std::map<std::string, Candidate> Candidates_;
  WaitingFiles Queue_;
  std::map<std::string, FileVersion> Taken_;  // converting, converted or failed, by version
  std::mutex SetupLock_;
  std::set<std::string> Claimed_;  // outputs of files converting now (under SetupLock_)

  Clock::time_point StartupEnds_, NextScan_;
  bool StartupQueued_ = false;
  bool Stopping_ = false;
  bool StoppingNow_ = false;
  bool FolderLost_ = false;
};

}  // namespace

void AddWatchCommand(CLI::App& app) {
  auto args = std::make_shared<WatchArgs>();
  CLI::App* command = app.add_subcommand(
      "watch",
      "Convert the media files that arrive in a folder (closed after writing, moved in, or "
      "unchanged for 2 s), each once, like a several-files add; files present at start go "
      "first. Ctrl-C stops after the running files, a second Ctrl-C stops them.");
  command->add_option("FOLDER", args->Folder, "The folder to watch")->required();
  AddSheetOptions(*command, *args);
  command->add_option("--output-dir", args->OutputDir, "Output folder")->required();
  command->add_option("--done-dir", args->DoneDir,
                      "Move each converted source here (failed ones stay)");
  command->add_option("--jobs", args->Jobs,
                      "Files converted at the same time: 1 to 64, or auto (one per core)");
  command->add_option("--if-exists", args->IfExists, "An existing output file: rename or overwrite")
      ->check(CLI::IsMember({"rename", "overwrite"}));
  command->add_flag("--verbose", args->Verbose, "Show the media libraries' warnings and errors");
  command->callback([args] { CommandExitCode = FolderWatcher(*args).Run(); });
}
