#pragma once
// Output file names of the conversion list: the name proposed by the option sheet, the
// "(New_N)" numbering when such a file exists, and the names of a batch of several files.
#include <functional>
#include <memory_resource>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace formats {

// The existing-file list of the main window.
enum class ExistingFileChoice {
  AutoRename,  // "自动生成相应的新文件名"
  Overwrite,   // "直接覆盖该文件"
};

using FileExistsPredicate = std::function<bool(const std::string& AFileName)>;

// The proposed name, or with AutoRename and an existing file of that name: the name without its
// extension, "(New_N)" with the smallest free N ≥ 1, and the extension.
// exists defaults to platform::WideNameTaken (a file, a folder or a link).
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

// The output names given in one run (a batch of files, the rows of the list): deciding a name
// costs a look into the names given so far and one look at the disk per candidate tried. A
// "(New_N)" search goes on from the number it reached last time for the same name (the numbers
// below it were taken then and names given stay given), so the names are those the functions
// above give with "given in this run or on disk" as the predicate, without scanning from 1 again.
class TRunOutputNames {
 public:
  // onDisk defaults to platform::WideNameTaken.
  explicit TRunOutputNames(FileExistsPredicate onDisk = {});

  // Given in this run (Take), or, with disk, a file of that name exists.
  bool Taken(const std::string& name, bool disk = true) const;
  // UniqueOutputName against the names taken (with or without the disk); the name is not given.
  std::string Unique(const std::string& proposed, ExistingFileChoice choice, bool disk = true);
  std::string SingleFile(const std::string& outputFile, ExistingFileChoice choice);
  std::string SeveralFiles(const std::string& outputFolder, const std::string& sourceFile,
                           const std::string& outputFile, ExistingFileChoice choice);
  void Take(const std::string& name);
  // Gives a name back (its row went): later searches may choose it again.
  void Release(const std::string& name);
  size_t Count() const { return Given_.size(); }

 private:
  // Names given live as long as the run and are given one at a time between each file's much
  // larger short-lived allocations: kept in blocks of their own, they do not pin a page of the
  // process's heap per file.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  FileExistsPredicate OnDisk_;
  std::pmr::unsynchronized_pool_resource Pool_;
  std::pmr::unordered_set<std::pmr::string, NameHash, std::equal_to<>> Given_{&Pool_};
  // Per name searched for ("base" + "ext"): the number the last search stopped at, per predicate
  // (with and without the disk).
  std::unordered_map<std::string, int> Next_[2];
};

}  // namespace formats
