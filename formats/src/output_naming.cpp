#include "formats/output_naming.h"

#include "platform/files.h"

namespace formats {
namespace {

constexpr const char* kNewMarker = "(New_";
// Far beyond any real folder; keeps a predicate that always answers "exists" from looping forever.
constexpr int kMaxNumber = 1'000'000;

bool Exists(const FileExistsPredicate& exists, const std::string& name) {
  return exists ? exists(name) : platform::WideFileExists(name);
}

std::string NumberedName(const std::string& base, const std::string& ext,
                         const FileExistsPredicate& exists) {
  std::string name;
  for (int n = 1; n <= kMaxNumber; ++n) {
    name = base + kNewMarker + std::to_string(n) + ")" + ext;
    if (!Exists(exists, name)) break;
  }
  return name;
}

}  // namespace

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
  const std::string proposed = platform::IncludeTrailingBackslashW(outputFolder) +
                               platform::ChangeFileExtW(platform::ExtractFileNameW(sourceFile),
                                                        platform::ExtractFileExtW(outputFile));
  return UniqueOutputName(proposed, choice, exists);
}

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

}  // namespace formats
