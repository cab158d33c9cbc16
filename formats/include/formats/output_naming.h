#pragma once
// Output file names of the conversion list: the name proposed by the option sheet, the
// "(New_N)" numbering when such a file exists, and the names of a batch of several files.
#include <functional>
#include <string>

namespace formats {

// The existing-file list of the main window.
enum class ExistingFileChoice {
  AutoRename,  // "自动生成相应的新文件名"
  Overwrite,   // "直接覆盖该文件"
};

using FileExistsPredicate = std::function<bool(const std::string& AFileName)>;

// The proposed name, or with AutoRename and an existing file of that name: the name without its
// extension, "(New_N)" with the smallest free N ≥ 1, and the extension.
// exists defaults to platform::WideFileExists.
std::string UniqueOutputName(const std::string& proposed, ExistingFileChoice choice,
                             const FileExistsPredicate& exists = {});

// One file added alone: PendingTask.OutputFile, numbered as above.
std::string SingleFileOutputName(const std::string& outputFile, ExistingFileChoice choice,
                                 const FileExistsPredicate& exists = {});

// One of several files added with one format choice: the output folder, the source's name
// without its extension, and the extension of PendingTask.OutputFile, numbered as above.
std::string SeveralFilesOutputName(const std::string& outputFolder, const std::string& sourceFile,
                                   const std::string& outputFile, ExistingFileChoice choice,
                                   const FileExistsPredicate& exists = {});

// The name a stored row converts to at a start: the current output folder with the stored file
// name, its "(New_N)" part dropped and chosen afresh. Names without "(New_" are kept as they are.
std::string RestartOutputName(const std::string& outputFolder, const std::string& storedName,
                              ExistingFileChoice choice, const FileExistsPredicate& exists = {});

}  // namespace formats
