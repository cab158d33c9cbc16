/*
 * Collects the media files below a folder and maps each source file to a matching subfolder of an
 * output folder. FindMediaFiles resolves the root and has a TreeWalk check it with Enter and then
 * list it recursively with Walk, keeping regular files that match an open pattern. It then sorts
 * those paths and prefixes them with the root as the caller wrote it. Unreadable folders and links
 * that leave the root are recorded in the result instead of stopping the walk. FolderMakingSink
 * creates an output file's folder before handing the output to the sink it wraps.
 */
#include "formats/folder_tree.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

#include "platform/files.h"

namespace formats {
namespace {

// Changes only ASCII bytes, so the bytes of multibyte UTF-8 characters stay as they are.
std::string WithCase(std::string text, int (*convert)(int)) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x80) c = static_cast<char>(convert(c));
  return text;
}

class TreeWalk {
 public:
  TreeWalk(const std::vector<std::string>& patterns, FolderFiles& result, TreeLinks links)
      : Patterns_(patterns), Result_(result), Links_(links) {}

  // Lists folder (reached as relative, "" for the root) and the folders below it.
  void Walk(const std::string& folder, const std::string& relative) {
    DIR* handle = opendir(folder.c_str());
    // An unreadable folder is noted and skipped; the walk goes on with its siblings.
    if (!handle) {
      Result_.Unreadable.push_back(folder + ": " + std::strerror(errno));
      return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const dirent* entry = readdir(handle)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      struct stat info;
      const std::string path = folder + "/" + name;
      if (Links_ == TreeLinks::StayInside && LeadsOutside(path)) continue;
      // stat follows links; a dangling one is no file.
      if (stat(path.c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        // A folder's device and inode are recorded the first time it is seen. A folder reached
        // again through a link or a second name, or through a link cycle, is therefore listed only
        // once.
        if (Visited_.insert({info.st_dev, info.st_ino}).second) entries.emplace_back(name, true);
      } else if (S_ISREG(info.st_mode) && MatchesOpenPattern(name, Patterns_)) {
        entries.emplace_back(name, false);
      }
    }
    closedir(handle);
    // In name order, so that a folder reached by two names is always walked under the same one.
    std::sort(entries.begin(), entries.end());
    for (const auto& [name, isFolder] : entries) {
      const std::string path = relative.empty() ? name : relative + "/" + name;
      if (isFolder)
        Walk(folder + "/" + name, path);
      else
        Found_.push_back(path);
    }
  }

  // Must run before Walk: it marks the root as visited and fixes RealRoot_, the resolved root that
  // LeadsOutside compares against.
  bool Enter(const std::string& root) {
    struct stat info;
    if (stat(root.c_str(), &info) != 0) {
      Result_.Error = root + ": " + std::strerror(errno);
      return false;
    }
    if (!S_ISDIR(info.st_mode)) {
      Result_.Error = root + ": is not a folder";
      return false;
    }
    Visited_.insert({info.st_dev, info.st_ino});
    std::error_code error;
    RealRoot_ = std::filesystem::canonical(root, error);
    return true;
  }

  // A link whose target is not root or below it (noted in LeftOut).
  bool LeadsOutside(const std::string& path) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error) return false;  // dangling: no file either way
    // A target is inside when every element of the resolved root begins it: with root /m/v, a link
    // to /m/v/a is followed and one to /m/w is left out.
    const auto [end, at] =
        std::mismatch(RealRoot_.begin(), RealRoot_.end(), target.begin(), target.end());
    if (end == RealRoot_.end()) return false;
    Result_.LeftOut.push_back(path + " -> " + target.string());
    return true;
  }

  // Paths relative to the root, filled by Walk and read by FindMediaFiles.
  std::vector<std::filesystem::path> Found_;

 private:
  const std::vector<std::string>& Patterns_;
  FolderFiles& Result_;
  const TreeLinks Links_;
  std::filesystem::path RealRoot_;
  std::set<std::pair<dev_t, ino_t>> Visited_;
};

}  // namespace

// An empty name means the current folder. Trailing slashes are dropped, except on "/" itself, so
// "clips/" and "clips" give the same path.
std::string AbsoluteFolder(const std::string& folder) {
  std::error_code ignored;
  std::string path =
      std::filesystem::absolute(folder.empty() ? "." : folder, ignored).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Each pattern is tried lower-cased and upper-cased, so "*.MP4" matches both "a.mp4" and "b.MP4".
// A name without '/' is matched whole.
bool MatchesOpenPattern(const std::string& name, const std::vector<std::string>& patterns) {
  const std::string file = name.substr(name.rfind('/') + 1);
  for (const std::string& pattern : patterns)
    for (int (*convert)(int) : {::tolower, ::toupper})
      if (fnmatch(WithCase(pattern, convert).c_str(), file.c_str(), 0) == 0) return true;
  return false;
}

FolderFiles FindMediaFiles(const std::string& root, const std::vector<std::string>& patterns,
                           TreeLinks links) {
  FolderFiles result;
  const std::string top = AbsoluteFolder(root);
  TreeWalk walk(patterns, result, links);
  if (!walk.Enter(top)) return result;
  walk.Walk(top, "");
  // std::filesystem::path compares element by element: the path order of a tree.
  std::sort(walk.Found_.begin(), walk.Found_.end());
  // As the caller named the folder: a relative name gives relative paths.
  std::string prefix = root.empty() ? "." : root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // Root "clips/" gives "clips/a/x.mp4", an empty root gives "./a/x.mp4", and "/" gets no second
  // slash.
  if (prefix != "/") prefix += '/';
  result.Files.reserve(walk.Found_.size());
  for (const std::filesystem::path& path : walk.Found_)
    result.Files.push_back(prefix + path.string());
  return result;
}

// Joins the root's own folder name with the source's folder relative to the root: root /m/v and
// source /m/v/a/b/x.mp4 give "v/a/b".
std::string MirroredSubfolder(const std::string& root, const std::string& sourceFile) {
  const std::filesystem::path top = AbsoluteFolder(root);
  std::filesystem::path folder = top.filename();
  const std::filesystem::path below =
      std::filesystem::path(AbsoluteFolder(sourceFile)).parent_path().lexically_relative(top);
  // A file outside root (no relative path, or one that climbs out) keeps the root's folder.
  if (!below.empty() && below != "." && *below.begin() != "..") folder /= below;
  return folder.string();
}

std::string MirroredOutputFolder(const std::string& outputFolder, const std::string& root,
                                 const std::string& sourceFile) {
  // With out as the output folder and v/a/b as the subfolder, the result is v/a/b inside out. With
  // no subfolder, the result is the output folder itself.
  const std::string below = MirroredSubfolder(root, sourceFile);
  const std::string folder = AbsoluteFolder(outputFolder);
  return below.empty() ? folder : platform::IncludeTrailingBackslashW(folder) + below;
}

bool FolderMakingSink::OpenInput(const std::string& file, const TInputOptions& input,
                                 std::string& error) {
  return Inner_.OpenInput(file, input, error);
}

bool FolderMakingSink::AddOutput(const std::string& name, const TOutputOptions& output,
                                 std::string& error) {
  // The output file's folder is created if it is missing before the inner sink gets the name. When
  // that fails, the inner AddOutput is never called.
  const std::string folder = platform::ExtractFilePathW(name);
  if (!folder.empty() && !platform::WideDirectoryExists(folder) &&
      !platform::WideForceDirectories(folder)) {
    error = "cannot create the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  return Inner_.AddOutput(name, output, error);
}

}  // namespace formats
