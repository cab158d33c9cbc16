/*
 * File and name helpers on UTF-8 paths with "/" as separator. The name routines are pure string
 * work on the last "/" and the last "."; the rest call stat, lstat, mkdir, opendir, getcwd and
 * readlink directly, with no shared state. An empty name fails each existence test.
 */
#include "platform/files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {

std::string ExtractFilePathW(const std::string& name) {
  const auto pos = name.rfind('/');
  return pos == std::string::npos ? std::string() : name.substr(0, pos + 1);
}

std::string ExtractFileNameW(const std::string& name) {
  const auto pos = name.rfind('/');
  return pos == std::string::npos ? name : name.substr(pos + 1);
}

std::string ExtractFileExtW(const std::string& name) {
  const std::string file = ExtractFileNameW(name);
  // Only the part after the last "/" is searched, so "a.b/c" has no extension, and ".bashrc" is
  // its own extension.
  const auto pos = file.rfind('.');
  return pos == std::string::npos ? std::string() : file.substr(pos);
}

std::string ChangeFileExtW(const std::string& name, const std::string& ext) {
  const std::string path = ExtractFilePathW(name);
  std::string file = ExtractFileNameW(name);
  const auto pos = file.rfind('.');
  // Only the last extension is replaced: "d/x.tar.gz" with ".zip" gives "d/x.tar.zip".
  if (pos != std::string::npos) file.erase(pos);
  return path + file + ext;
}

std::string IncludeTrailingBackslashW(const std::string& dir) {
  // An empty dir gives "/".
  if (!dir.empty() && dir.back() == '/') return dir;
  return dir + "/";
}

bool WideFileExists(const std::string& name) {
  struct stat info;
  // stat follows links, so a link leading nowhere is not a file here, whereas WideNameTaken's
  // lstat counts it.
  return !name.empty() && stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool WideNameTaken(const std::string& name) {
  struct stat info;
  return !name.empty() && lstat(name.c_str(), &info) == 0;
}

bool WideDirectoryExists(const std::string& name) {
  struct stat info;
  return !name.empty() && stat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

int64_t WideFileSize(const std::string& name) {
  struct stat info;
  if (name.empty() || stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

bool WideDeleteFile(const std::string& name) { return unlink(name.c_str()) == 0; }

bool WideForceDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  std::string path;
  size_t start = 0;
  // Every prefix that ends before a "/" is created in turn: "a/b/c" makes "a", "a/b" and "a/b/c".
  // The empty prefix of a leading "/" is skipped. EEXIST is accepted in case something else
  // created a level in between, and the final check confirms the whole path.
  while (start <= dir.size()) {
    size_t next = dir.find('/', start);
    if (next == std::string::npos) next = dir.size();
    path = dir.substr(0, next);
    if (!path.empty() && !WideDirectoryExists(path)) {
      if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    start = next + 1;
  }
  return WideDirectoryExists(dir);
}

std::vector<WideSearchRecord> WideFindAll(const std::string& dir, bool withDirectories,
                                          bool withHidden) {
  std::vector<WideSearchRecord> result;
  DIR* handle = opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return result;
  const std::string prefix = dir.empty() ? std::string() : IncludeTrailingBackslashW(dir);
  while (dirent* entry = readdir(handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info;
    // stat follows links, so entries that cannot be resolved are left out. A leading dot marks an
    // entry as hidden.
    if (stat((prefix + name).c_str(), &info) != 0) continue;
    WideSearchRecord record;
    record.Name = name;
    record.Size = info.st_size;
    record.Time = info.st_mtime;
    record.Directory = S_ISDIR(info.st_mode);
    record.Hidden = name[0] == '.';
    if (record.Directory && !withDirectories) continue;
    if (record.Hidden && !withHidden) continue;
    result.push_back(record);
  }
  closedir(handle);
  return result;
}

std::string GetCurrentDirW() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool SetCurrentDirW(const std::string& dir) { return chdir(dir.c_str()) == 0; }

std::string GetEnvW(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

std::string ModuleFileNameW() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the returned length bounds the string.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
}

std::string ExeDirW() { return ExtractFilePathW(ModuleFileNameW()); }

// "a=b=c" with "=" returns "a", and with remove the text becomes "b=c".
std::string SplitOff(std::string& text, const std::string& separator, bool remove) {
  const auto pos = text.find(separator);
  if (pos == std::string::npos) {
    std::string whole = text;
    if (remove) text.clear();
    return whole;
  }
  std::string head = text.substr(0, pos);
  if (remove) text.erase(0, pos + separator.size());
  return head;
}

}  // namespace platform
