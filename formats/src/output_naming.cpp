/*
 * Chooses output file names that clash with nothing: a taken name gets a "(New_N)" marker before
 * its extension, using the first free N from 1. The free functions ask a predicate, or the disk
 * when there is none. TRunOutputNames also counts names already given out in one run and remembers
 * how far numbering got for each proposal, and Release frees a name again. RestartOutputName turns
 * a stored numbered name back into its plain form before numbering.
 */
#include "formats/output_naming.h"

#include <algorithm>

#include "platform/files.h"

namespace formats {
namespace {

constexpr const char* kNewMarker = "(New_";
// Far beyond any real folder; keeps a predicate that always answers "exists" from looping forever.
constexpr int kMaxNumber = 1'000'000;

bool Exists(const FileExistsPredicate& exists, const std::string& name) {
  return exists ? exists(name) : platform::WideNameTaken(name);
}

// The first free "(New_N)" name from number on; number is left at the N chosen.
std::string NumberedName(const std::string& base, const std::string& ext,
                         const FileExistsPredicate& exists, int& number) {
  // For base "clip" and ext ".mp4" it tries clip(New_1).mp4, clip(New_2).mp4 and so on. If every
  // number up to kMaxNumber is taken, the last name tried is returned and number stays at
  // kMaxNumber.
  std::string name;
  for (; number <= kMaxNumber; ++number) {
    name = base + kNewMarker + std::to_string(number) + ")" + ext;
    if (!Exists(exists, name)) break;
  }
  number = std::min(number, kMaxNumber);
  return name;
}

std::string NumberedName(const std::string& base, const std::string& ext,
                         const FileExistsPredicate& exists) {
  int number = 1;
  return NumberedName(base, ext, exists, number);
}

// Source /in/a.avi with output file x.mp4 gives a.mp4 inside outputFolder; only the extension
// comes from the output file.
std::string SeveralFilesProposal(const std::string& outputFolder, const std::string& sourceFile,
                                 const std::string& outputFile) {
  return platform::IncludeTrailingBackslashW(outputFolder) +
         platform::ChangeFileExtW(platform::ExtractFileNameW(sourceFile),
                                  platform::ExtractFileExtW(outputFile));
}

}  // namespace

// An empty name, any choice but AutoRename, or a free name is returned as is. Otherwise numbering
// starts again from 1 on every call.
std::string UniqueOutputName(const std::string& proposed, ExistingFileChoice choice,
                             const FileExistsPredicate& exists) {
  if (proposed.empty() || choice != ExistingFileChoice::AutoRename || !Exists(exists, proposed))
    return proposed;
  return NumberedName(platform::ChangeFileExtW(proposed, ""), platform::ExtractFileExtW(proposed),
                      exists);
}

std::string SingleFileOutputName(const std::string& outputFile, ExistingFileChoice choice,
                                 const FileExistsPredicate& exists) {
  return UniqueOutputName(outputFile, choice, exists);
}

std::string SeveralFilesOutputName(const std::string& outputFolder, const std::string& sourceFile,
                                   const std::string& outputFile, ExistingFileChoice choice,
                                   const FileExistsPredicate& exists) {
  return UniqueOutputName(SeveralFilesProposal(outputFolder, sourceFile, outputFile), choice,
                          exists);
}

// Moves the stored file name into outputFolder and drops its marker and the text after it up to
// the extension. clip(New_3).mp4 becomes clip.mp4, which is numbered again from 1 only under
// AutoRename when clip.mp4 is taken.
std::string RestartOutputName(const std::string& outputFolder, const std::string& storedName,
                              ExistingFileChoice choice, const FileExistsPredicate& exists) {
  const std::string name =
      platform::IncludeTrailingBackslashW(outputFolder) + platform::ExtractFileNameW(storedName);
  const auto marker = name.find(kNewMarker);
  if (marker == std::string::npos) return name;
  const std::string base = name.substr(0, marker);
  const std::string ext = platform::ExtractFileExtW(name);
  if (choice == ExistingFileChoice::AutoRename && Exists(exists, base + ext))
    return NumberedName(base, ext, exists);
  return base + ext;
}

TRunOutputNames::TRunOutputNames(FileExistsPredicate onDisk) : OnDisk_(std::move(onDisk)) {}

bool TRunOutputNames::Taken(const std::string& name, bool disk) const {
  return Given_.contains(std::string_view(name)) || (disk && Exists(OnDisk_, name));
}

std::string TRunOutputNames::Unique(const std::string& proposed, ExistingFileChoice choice,
                                    bool disk) {
  if (proposed.empty() || choice != ExistingFileChoice::AutoRename || !Taken(proposed, disk))
    return proposed;
  const std::string base = platform::ChangeFileExtW(proposed, "");
  const std::string ext = platform::ExtractFileExtW(proposed);
  // Next_[1] holds the marks of searches that also ask the disk and Next_[0] those of searches
  // that do not, each keyed by the proposed name. A repeated clash therefore resumes at its last
  // number instead of retesting every lower one.
  int& number = Next_[disk ? 1 : 0].try_emplace(proposed, 1).first->second;
  return NumberedName(
      base, ext, [&](const std::string& name) { return Taken(name, disk); }, number);
}

std::string TRunOutputNames::SingleFile(const std::string& outputFile, ExistingFileChoice choice) {
  return Unique(outputFile, choice);
}

std::string TRunOutputNames::SeveralFiles(const std::string& outputFolder,
                                          const std::string& sourceFile,
                                          const std::string& outputFile,
                                          ExistingFileChoice choice) {
  return Unique(SeveralFilesProposal(outputFolder, sourceFile, outputFile), choice);
}

// Unique only proposes a name; it counts as given once the caller takes it here.
void TRunOutputNames::Take(const std::string& name) {
  if (!name.empty()) Given_.emplace(name);
}

void TRunOutputNames::Release(const std::string& name) {
  const auto given = Given_.find(std::string_view(name));
  if (given == Given_.end()) return;
  Given_.erase(given);
  // The numbers below the searches' marks may hold a free name again.
  const auto marker = name.find(kNewMarker);
  // clip(New_2).mp4 maps back to clip.mp4, the proposal it was numbered under, so the next search
  // for clip.mp4 restarts at 1.
  const std::string key =
      marker == std::string::npos ? name : name.substr(0, marker) + platform::ExtractFileExtW(name);
  for (auto& next : Next_) next.erase(key);
}

}  // namespace formats
