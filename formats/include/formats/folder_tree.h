#pragma once
// Whole folders: the media files of a folder tree as "添加文件夹…" and `convert --recursive` take
// them, and the output folders that mirror the tree under the output folder.
#include <string>
#include <vector>

#include "formats/add_file.h"

namespace formats {

// A folder name as an absolute, normalised path without a trailing "/" (except "/" itself).
std::string AbsoluteFolder(const std::string& folder);

// Whether the file-name part of name matches one of the patterns ("*.avi", "*.*", "*") written
// in lower or in upper case, as the open dialog shows them.
bool MatchesOpenPattern(const std::string& name, const std::vector<std::string>& patterns);

struct FolderFiles {
  std::vector<std::string> Files;       // full paths, in path order
  std::vector<std::string> Unreadable;  // folders that could not be listed, with the reason
  std::vector<std::string> LeftOut;     // links leading out of the tree, not followed
  std::string Error;                    // the root itself is no readable folder
};

// Whether symbolic links that lead out of the tree are followed.
enum class TreeLinks { Follow, StayInside };

// The files under root (subfolders included) that match the patterns, in path order: compared
// folder by folder, so "a/b/c.mp4" sorts within "a". Hidden files and folders (names beginning
// with ".") are left out; symbolic links are followed (with StayInside only those that lead to a
// place inside root; the others are named in LeftOut), and a folder reached a second time (a
// link back into the tree, or two links to one place) is walked once. Paths are root as given
// (without trailing "/") followed by the path below it.
FolderFiles FindMediaFiles(const std::string& root, const std::vector<std::string>& patterns,
                           TreeLinks links = TreeLinks::Follow);

// The folders a file found under root keeps below the output folder: <root's name>/<the folders
// between root and the file> ("cam/a/b"); empty for the root "/" itself.
std::string MirroredSubfolder(const std::string& root, const std::string& sourceFile);

// Where the output of a file found under root goes: outputFolder/<root's name>/<the folders
// between root and the file>, without a trailing "/". The folders are not created here.
std::string MirroredOutputFolder(const std::string& outputFolder, const std::string& root,
                                 const std::string& sourceFile);

// Hands an add on to another sink, making the output's folder (with any missing parents) just
// before the output is added: a mirrored folder exists only for files that were added.
class FolderMakingSink : public AddFileSink {
 public:
  explicit FolderMakingSink(AddFileSink& inner) : Inner_(inner) {}
  bool OpenInput(const std::string& file, const TInputOptions& input, std::string& error) override;
  bool AddOutput(const std::string& name, const TOutputOptions& output,
                 std::string& error) override;

 private:
  AddFileSink& Inner_;
};

}  // namespace formats
