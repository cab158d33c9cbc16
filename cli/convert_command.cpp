// voderave-cli convert: converts files to one catalogue format exactly as the windows add and run
// them: the format's option sheet filled with its defaults, each --set picked like a user would,
// the sheet confirmed, the task records built, the tasks run by the conversion component.
// Every output is read back before its file counts as finished (the component's check).
// Exit: 0 every file finished, 1 any file failed (the others still convert), 2 usage, 130 Ctrl-C.
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "component/output_check.h"
#include "component/output_commit.h"
#include "component/zivavuzov.h"
#include "convert_common.h"
#include "formats/add_file.h"
#include "formats/catalogue.h"
#include "formats/folder_tree.h"
#include "formats/option_resolution.h"
#include "formats/output_naming.h"
#include "formats/sheet_model.h"
#include "formats/task_records.h"
#include "media/loader.h"
#include "media/log_router.h"
#include "platform/files.h"
#include "platform/main_thread.h"
#include "queue/row_state.h"

namespace {

struct ConvertArgs : SheetChoices {
  std::string OutputDir;
  std::string Jobs = "1";
  std::string FromList;
  std::string Shard;
  std::string IfExists = "rename";
  std::vector<std::string> Files;
  bool Verbose = false;
  bool Recursive = false;
  bool FollowLinks = false;
  // Folders of the tree that could not be listed: the run ends with an error.
  int UnreadableFolders = 0;
  std::map<std::string, std::string> FolderRoots;  // a file found under a folder: that folder
};

// Row states as the conversion list shows them.
constexpr const char* kStateConverting = "转换中...";
constexpr const char* kStateFinished = "完成";

// A file between its first progress report and its end: what the live lines show. Only these
// files have a record, so a long list costs its paths and little else.
struct ActiveRow {
  int Percent = 0;
  int64_t Seconds = 0;
  int PrintedTenth = 0;
};

// What a file's set-up leaves for its end report (written on the set-up thread).
struct SetupNotes {
  std::string Output;
  // --if-exists skip (SkipCheckSink): the kept output's name, or a line feed and the reason it
  // is made again.
  std::string Skip;
};

// The add of --if-exists skip: an output that exists and passes the check is kept and its source
// left out (the add is refused, Note holds the name); one that fails is made again over it (Note
// holds a line feed and the reason).
class SkipCheckSink : public formats::AddFileSink {
 public:
  SkipCheckSink(TTaskSetup& setup, formats::AddFileSink& inner, bool skip, std::string& note)
      : Setup_(setup), Inner_(inner), Skip_(skip), Note_(note) {}
  bool OpenInput(const std::string& file, const TInputOptions& input, std::string& error) override {
    Input_ = input;
    return Inner_.OpenInput(file, input, error);
  }
  bool AddOutput(const std::string& name, const TOutputOptions& output,
                 std::string& error) override {
    if (Skip_ && platform::WideFileExists(name)) {
      const auto expected = ExpectedOutput(Setup_.InputProbe().Context(), Input_, output);
      const std::string reason = expected ? VerifyOutputFile(name, *expected) : std::string();
      if (reason.empty()) {
        Note_ = name;
        error = "skipped";
        return false;
      }
      Note_ = "\n" + reason;
    }
    return Inner_.AddOutput(name, output, error);
  }

 private:
  TTaskSetup& Setup_;
  formats::AddFileSink& Inner_;
  bool Skip_;
  std::string& Note_;
  TInputOptions Input_;
};

std::atomic<bool> Interrupted{false};

void OnInterrupt(int) { Interrupted = true; }

// Bytes of the UTF-8 sequence that starts with this byte.
size_t SequenceLength(unsigned char c) { return c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

// Columns a UTF-8 text takes on a terminal: wide (CJK) characters count twice.
size_t DisplayWidth(const std::string& text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    char32_t code = c;
    const size_t length = SequenceLength(c);
    if (length > 1) code = c & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    width += code >= 0x1100 ? 2 : 1;
    i += length;
  }
  return width;
}

// Cuts a line to the terminal's width so that the live block can be redrawn in place.
std::string FitWidth(const std::string& line, size_t columns) {
  if (columns == 0 || DisplayWidth(line) < columns) return line;
  std::string cut;
  for (size_t i = 0; i < line.size();) {
    const size_t length = SequenceLength(static_cast<unsigned char>(line[i]));
    const std::string next = line.substr(i, length);
    if (DisplayWidth(cut + next) + 1 >= columns) break;
    cut += next;
    i += length;
  }
  return cut;
}

// The lines shown while the list converts: finished lines stay, the running files' lines are
// redrawn in place on a terminal (on stderr); without a terminal only the final lines appear.
class ProgressDisplay {
 public:
  ProgressDisplay(const std::vector<std::string>& files, const std::map<size_t, ActiveRow>& active)
      : Files_(files), Active_(active), Live_(isatty(STDERR_FILENO) != 0) {}

  // A line that stays: results on stdout, errors on stderr.
  void Permanent(const std::string& line, bool error) {
    Clear();
    std::FILE* stream = error ? stderr : stdout;
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
    Draw();
  }

  void Refresh() {
    Clear();
    Draw();
  }

  void Clear() {
    if (Drawn_ > 0) std::fprintf(stderr, "\x1b[%zuF\x1b[J", Drawn_);
    Drawn_ = 0;
    std::fflush(stderr);
  }

 private:
  void Draw() {
    if (!Live_) return;
    winsize size{};
    const size_t columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    for (const auto& [i, row] : Active_) {
      char head[64];
      std::snprintf(head, sizeof head, "[%zu/%zu] %3d%%  %lld   (秒)  ", i + 1, Files_.size(),
                    row.Percent, static_cast<long long>(row.Seconds));
      std::fprintf(stderr, "%s\n",
                   FitWidth(std::string(head) + kStateConverting + "  " +
                                platform::ExtractFileNameW(Files_[i]),
                            columns)
                       .c_str());
      ++Drawn_;
    }
    std::fflush(stderr);
  }

  const std::vector<std::string>& Files_;
  const std::map<size_t, ActiveRow>& Active_;
  bool Live_;
  size_t Drawn_ = 0;
};

// "I/N": this process converts the I-th (0 … N-1) of every N files of the sorted list.
std::pair<size_t, size_t> ParseShard(const std::string& text) {
  const auto slash = text.find('/');
  try {
    if (slash != std::string::npos && slash > 0 && slash + 1 < text.size() &&
        text.find_first_not_of("0123456789/") == std::string::npos) {
      const size_t index = std::stoul(text.substr(0, slash));
      const size_t count = std::stoul(text.substr(slash + 1));
      if (count > 0 && index < count) return {index, count};
    }
  } catch (const std::exception&) {
  }
  throw UsageError{"--shard expects I/N with 0 <= I < N (e.g. 0/4), got \"" + text + "\""};
}

// The sources: the FILE arguments, then the lines of --from-list, with --recursive each folder
// among them as its media files; with --shard the sorted list, every N-th file from the I-th.
std::vector<std::string> SourceList(ConvertArgs& args) {
  std::vector<std::string> files = args.Files;
  if (!args.FromList.empty()) {
    std::FILE* list = args.FromList == "-" ? stdin : std::fopen(args.FromList.c_str(), "r");
    if (!list) throw UsageError{"--from-list " + args.FromList + ": " + std::strerror(errno)};
    std::string line;
    for (int c; (c = std::fgetc(list)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) files.push_back(line);
      line.clear();
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) files.push_back(line);
    if (list != stdin) std::fclose(list);
  }
  if (args.Recursive)
    files = ExpandFolders(files, args.FolderRoots, args.FollowLinks, args.UnreadableFolders);
  if (!args.Shard.empty()) {
    const auto [index, count] = ParseShard(args.Shard);
    std::sort(files.begin(), files.end());
    std::vector<std::string> mine;
    for (size_t i = index; i < files.size(); i += count) mine.push_back(files[i]);
    files = std::move(mine);
  }
  return files;
}

// The several-files rule's folder for a source: the output folder, or for a file found under a
// folder the same subfolders below the output folder.
std::string OutputFolderOf(const ConvertArgs& args, const std::string& outputDir,
                           const std::string& source) {
  const auto root = args.FolderRoots.find(source);
  return root == args.FolderRoots.end()
             ? outputDir
             : formats::MirroredOutputFolder(outputDir, root->second, source);
}

int RunConvert(ConvertArgs args) {
  // An unfinished output named at a stop is one this run wrote.
  const std::time_t runStart = std::time(nullptr);
  platform::SetMainThread();
  int jobs = 1;
  bool single = false;
  std::string outputDir;
  formats::PendingTask task;
  TZIvavuZOV component;
  try {
    jobs = JobCount(args.Jobs);
    const bool named = !args.Files.empty() || !args.FromList.empty();
    args.Files = SourceList(args);
    // A folder's files are named by the tree they are in, even when it holds one.
    single = args.Files.size() == 1 && args.FolderRoots.empty();
    if (args.Files.empty()) {
      if (!args.Shard.empty()) {
        std::printf("nothing to convert in shard %s\n", args.Shard.c_str());
        return 0;
      }
      if (args.Recursive && named) {
        std::printf("nothing to convert\n");
        return 0;
      }
      throw UsageError{"no source files (give FILE arguments or --from-list)"};
    }

    if (!LoadConversionSet()) return 1;
    outputDir = formats::AbsoluteFolder(args.OutputDir);

    // The cut is checked against the source's length.
    std::optional<int64_t> duration;
    if (single && platform::WideFileExists(args.Files.front())) {
      formats::PendingTask source;
      source.SourceFile = args.Files.front();
      const TInputOptions input = formats::BuildInputOptions(source);
      TAVProbe& probe = component.Probe();
      if (probe.Open(input.FileName, input.FileFormat.c_str())) {
        if (const int64_t length = probe.GetFileStreamInfo().Duration; length > 0)
          duration = length;
        probe.Close();
      }
    }
    task = ResolveSheet(args, args.Files.front(), single, outputDir, duration);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "usage error: %s\n", error.Text.c_str());
    return 2;
  }
  // Only a command that will run creates its output folder.
  if (!platform::WideDirectoryExists(outputDir) && !platform::WideForceDirectories(outputDir)) {
    std::fprintf(stderr, "error: cannot create the output folder %s: %s\n", outputDir.c_str(),
                 std::strerror(errno));
    return 1;
  }

  // An existing output is kept only when it passes the check; otherwise it is made again.
  const bool skipExisting = args.IfExists == "skip";
  const auto choice = args.IfExists == "rename" ? formats::ExistingFileChoice::AutoRename
                                                : formats::ExistingFileChoice::Overwrite;
  const formats::AddKind kind =
      single ? formats::AddKind::SingleFile : formats::AddKind::SeveralFiles;

  const std::vector<std::string>& files = args.Files;
  // The files under way, for the live lines (main thread).
  std::map<size_t, ActiveRow> active;
  ProgressDisplay display(files, active);
  // Left by the set-up thread before a task starts, taken by its end report.
  std::mutex notesLock;
  std::unordered_map<size_t, SetupNotes> notes;
  // Names given to earlier files of this list (set-up thread) and the sources on disk.
  formats::TRunOutputNames names;
  const formats::TSourceFiles sourceFiles(files);

  // Each file is added on the component's set-up thread, in list order, while the files before
  // it convert, by the add of the windows. A task holds only its index until then.
  const std::function<bool(size_t, TTaskSetup&, std::string&)> setUpFile =
      [&](size_t i, TTaskSetup& setup, std::string& error) {
        formats::AddFileRequest request;
        request.Source = files[i];
        request.Kind = kind;
        request.OutputFolder = OutputFolderOf(args, outputDir, files[i]);
        request.Choice = choice;
        request.Names = &names;
        request.SourceFiles = &sourceFiles;
        TAVProbe probe;
        SetupNotes note;
        formats::SetupAddSink setupSink(setup);
        SkipCheckSink skipSink(setup, setupSink, skipExisting, note.Skip);
        formats::FolderMakingSink sink(skipSink);
        const formats::AddedFile added = formats::AddFile(task, request, probe, sink);
        const bool kept = !added && !note.Skip.empty() && note.Skip[0] != '\n';
        if (added || kept) {
          names.Take(added.Name);
          note.Output = added.Name;
        }
        if (!note.Output.empty() || !note.Skip.empty()) {
          std::lock_guard guard(notesLock);
          notes[i] = std::move(note);
        }
        if (!added) error = RefusalText(added);
        return static_cast<bool>(added);
      };
  for (size_t i = 0; i < files.size(); ++i)
    component.AddTaskLater([&setUpFile, i](TTaskSetup& setup, std::string& error) {
      return setUpFile(i, setup, error);
    });

  bool allEnded = false;
  const bool plainProgress = isatty(STDERR_FILENO) == 0;
  component.OnProgress = [&](TZIvavuZOV*, PProgressInfo info) {
    if (info->TaskIndex < 0 || info->TaskIndex >= static_cast<int>(files.size())) return;
    ActiveRow& row = active[static_cast<size_t>(info->TaskIndex)];
    if (info->TotalDuration > 0)
      row.Percent =
          static_cast<int>(std::min<int64_t>(100, info->CurrentTime * 100 / info->TotalDuration));
    row.Seconds = info->CurrentTime / 1000000;
    if (plainProgress) {
      // Batch logs (standard output, beside the finished lines): a line each time a file passes
      // another tenth.
      const int tenth = row.Percent / 10;
      if (tenth > row.PrintedTenth && tenth < 10) {
        row.PrintedTenth = tenth;
        std::printf("[%d/%zu] %3d%%  %s\n", info->TaskIndex + 1, files.size(), tenth * 10,
                    files[info->TaskIndex].c_str());
        std::fflush(stdout);
      }
    }
    display.Refresh();
  };

  // The library's error lines per thread: a failed file shows those of its worker.
  JobErrorLines errorLines;
  // What the end summary needs.
  int finished = 0, failed = 0;
  size_t ended = 0;
  component.OnTerminate = [&](TZIvavuZOV*, const TTerminateInfo& info) {
    // In thread mode this runs on a delivery thread: the lines and counts are the main thread's.
    platform::CallInMainThread([&, info] {
      if (info.TaskIndex < 0) {
        allEnded = true;
        return;
      }
      if (info.TaskIndex >= static_cast<int>(files.size())) return;
      const size_t i = static_cast<size_t>(info.TaskIndex);
      const std::string& source = files[i];
      active.erase(i);
      // Each file's set-up, run and check allocate and free on several threads: what the
      // allocator keeps of that is handed back now and then, so a long list stays flat.
      if (++ended % 256 == 0) malloc_trim(0);
      // The engine's error lines go with it, whatever its end.
      const std::vector<std::string> lines =
          errorLines.Take(&component.Tasks().Items(info.TaskIndex));
      SetupNotes note;
      {
        std::lock_guard guard(notesLock);
        if (const auto found = notes.find(i); found != notes.end()) {
          note = std::move(found->second);
          notes.erase(found);
        }
      }
      if (!note.Skip.empty() && note.Skip[0] != '\n') {
        ++finished;
        display.Permanent(
            source + " -> " + note.Output + "  skipped (the output exists and passes the check)",
            false);
        return;
      }
      if (!note.Skip.empty())
        display.Permanent("converted again: " + note.Output + " (" + note.Skip.substr(1) + ")",
                          true);
      const queue::TaskOutcome outcome = queue::OutcomeOf(info);
      if (outcome == queue::TaskOutcome::Finished) {
        ++finished;
        display.Permanent(source + " -> " + note.Output + "  " + kStateFinished, false);
      } else if (outcome == queue::TaskOutcome::Failed) {
        ++failed;
        display.Permanent("error: " + source + ": " + SystemText(info.ErrorText), true);
        if (!args.Verbose)
          for (const std::string& line : lines) display.Permanent("  " + line, true);
      } else {
        // What was written is kept under a name that says it is unfinished.
        std::string kept =
            note.Output.empty() ? std::string() : LatestUnfinishedOutput(note.Output);
        struct stat info;
        if (!kept.empty() && (stat(kept.c_str(), &info) != 0 || info.st_mtime < runStart))
          kept.clear();
        display.Permanent(
            "stopped: " + source + (!kept.empty() ? " (partial output kept: " + kept + ")" : ""),
            true);
      }
    });
  };

  TFFLogger logger;
  logger.SetLogLevel(args.Verbose ? llWarning : llError);
  logger.OnLog = [&](void* sender, unsigned threadId, TLogLevel level, const std::string& msg) {
    errorLines.Log(sender, threadId, level, msg);
    if (args.Verbose && level != llQuiet) display.Permanent(msg, true);
  };

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  bool stopAsked = false;
  component.StartTask(jobs);
  platform::WaitWhileDraining(
      [&] {
        if (Interrupted && !stopAsked) {
          stopAsked = true;
          component.Stop(false);
        }
        return allEnded;
      },
      std::chrono::milliseconds(20));
  display.Clear();
  component.OnProgress = nullptr;
  component.OnTerminate = nullptr;
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  // Lines still queued for the main thread are delivered before the logger goes.
  platform::ProcessPendingCalls();
  logger.OnLog = nullptr;

  // Files that never reported their end count as stopped.
  const int stopped = static_cast<int>(files.size()) - finished - failed;
  std::fprintf(stderr, "%d finished, %d failed, %d stopped\n", finished, failed, stopped);
  if (Interrupted) return 130;
  if (args.UnreadableFolders > 0) {
    std::fprintf(stderr, "error: %d folder(s) of the tree could not be read\n",
                 args.UnreadableFolders);
    return 1;
  }
  return finished == static_cast<int>(files.size()) ? 0 : 1;
}

}  // namespace

void AddConvertCommand(CLI::App& app) {
  auto args = std::make_shared<ConvertArgs>();
  CLI::App* command = app.add_subcommand(
      "convert",
      "Convert files to one catalogue format with the choices of its option sheet (defaults, "
      "then each --set as if picked by hand). One file is named like a single-file add, several "
      "like a several-files add. Exit 0 when every file finished, 1 when any failed.");
  AddSheetOptions(*command, *args);
  command->add_option("--output-dir", args->OutputDir, "Output folder (default: current folder)");
  command->add_option("--jobs", args->Jobs,
                      "Files converted at the same time: 1 to 64, or auto (one per core)");
  command
      ->add_option("--if-exists", args->IfExists,
                   "An existing output file: rename (a new name), overwrite, or skip (keep it when "
                   "it passes the output check and leave its source out; else convert again)")
      ->check(CLI::IsMember({"rename", "overwrite", "skip"}));
  command->add_option("--cut", args->Cut, "Convert only HH:MM:SS-HH:MM:SS (one file only)");
  command->add_flag("--verbose", args->Verbose, "Show the media libraries' warnings and errors");
  command->add_option("--from-list", args->FromList,
                      "Also convert the files named in this text file, one per line (- reads "
                      "standard input)");
  command->add_option("--shard", args->Shard,
                      "I/N: convert only the I-th (0 to N-1) of every N files of the sorted list, "
                      "so N machines of a job array share one batch; every shard must be given the "
                      "same list (one changed between their starts can skip or repeat files)");
  command->add_flag("--recursive", args->Recursive,
                    "Folders among the sources (and in --from-list) stand for the media files "
                    "under them, subfolders included; outputs go to OUTPUT/<folder name>/<the "
                    "same subfolders>");
  command->add_flag("--follow-links", args->FollowLinks,
                    "With --recursive, also follow symbolic links that lead out of a folder "
                    "(by default they are named and left out)");
  command->add_option("FILE", args->Files, "Source files (folders with --recursive)");
  command->callback([args] { CommandExitCode = RunConvert(*args); });
}
