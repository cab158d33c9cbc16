#pragma once
// What the commands that convert share: the format and its option sheet chosen on the command
// line (filled with its defaults, each --set picked like a user would, then confirmed), the
// number of files converted at once and the media libraries.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/custom_ffmpeg.h"
#include "formats/add_file.h"
#include "formats/pending_task.h"
#include "media/log_router.h"

// A usage error: the message is printed and the command exits with 2.
struct UsageError {
  std::string Text;
};

struct SheetChoices {
  int Format = 0;
  std::string Cut;
  std::vector<std::string> Sets;
  std::vector<std::string> Filters;
};

// Registers --format, --set and --filter on a command.
void AddSheetOptions(CLI::App& command, SheetChoices& choices);

// Fills and confirms the option sheet of the format as a user of the windows would, for one file
// (single: the sheet proposes its output name and takes a cut) or for several; source is the file
// the sheet shows. Throws UsageError.
formats::PendingTask ResolveSheet(const SheetChoices& choices, const std::string& source,
                                  bool single, const std::string& outputDir,
                                  std::optional<int64_t> sourceDuration);

// --jobs: 1 to 64, or auto (one per core). Throws UsageError.
int JobCount(const std::string& text);

// Loads the conversion set of the media libraries (the folder LibAV beside the program first);
// false after printing the reason.
bool LoadConversionSet();

// A refused file's reason: the list's text, in the command line's words for what the shell user
// typed wrong.
std::string RefusalText(const formats::AddedFile& added);

// The media libraries' last error lines of each job, shown under the line that reports its
// failure (main thread: the log router's lines arrive there).
class JobErrorLines {
 public:
  // Every line the log router delivers; a job's end message (llQuiet) closes its lines.
  void Log(void* sender, unsigned threadId, TLogLevel level, const std::string& msg);
  // The lines of an ended job, once.
  std::vector<std::string> Take(const TCustomFFmpeg* job);

 private:
  std::map<unsigned, std::deque<std::string>> ByThread_;
  std::map<const void*, std::vector<std::string>> ByJob_;
};

// --recursive: each folder among sources becomes the media files under it (the open filter's
// types, path order, see formats::FindMediaFiles); roots gets the folder each was found under.
// Links that lead out of a folder are not followed unless followLinks. Folders that cannot be
// listed, links left out and folders without media are reported on stderr; unreadable counts
// the folders that could not be listed.
std::vector<std::string> ExpandFolders(const std::vector<std::string>& sources,
                                       std::map<std::string, std::string>& roots, bool followLinks,
                                       int& unreadable);
