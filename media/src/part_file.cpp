#include "media/part_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

namespace media {

namespace {

constexpr const char* kPartMark = ".voderave-part-";
constexpr size_t kNameMax = 255;

// When this process started (close enough: when the program's static data was set up).
timespec Now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}
const timespec ProcessStart = Now();

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Cuts a UTF-8 text to at most size bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

}  // namespace

std::string PartFileName(const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  const std::string name = fileName.substr(folder.size());
  const size_t dot = name.rfind('.');
  // A leading dot alone does not start an extension.
  const bool hasExt = dot != std::string::npos && dot > 0;
  std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  const std::string mark = kPartMark + std::to_string(static_cast<long>(getpid()));
  const size_t fixed = 1 + mark.size() + ext.size();
  if (fixed + stem.size() > kNameMax) stem = CutUtf8(stem, kNameMax > fixed ? kNameMax - fixed : 0);
  return folder + "." + stem + mark + ext;
}

long PartFileOwner(const std::string& entryName) {
  if (entryName.size() < 2 || entryName[0] != '.') return 0;
  const size_t mark = entryName.rfind(kPartMark);
  if (mark == std::string::npos || mark == 0) return 0;
  size_t i = mark + std::strlen(kPartMark);
  long pid = 0;
  const size_t digits = i;
  while (i < entryName.size() && entryName[i] >= '0' && entryName[i] <= '9' && pid < 100000000)
    pid = pid * 10 + (entryName[i++] - '0');
  if (i == digits || pid <= 0) return 0;
  // Only an extension may follow.
  if (i < entryName.size() &&
      (entryName[i] != '.' || entryName.find('.', i + 1) != std::string::npos))
    return 0;
  return pid;
}

void RemoveStalePartFiles(const std::string& folder) {
  static std::mutex lock;
  static std::set<std::string> seen;
  const std::string dir = folder.empty() ? std::string(".") : folder;
  {
    std::lock_guard guard(lock);
    if (!seen.insert(dir).second) return;
  }
  DIR* listing = opendir(dir.c_str());
  if (!listing) return;
  const int dirFd = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    const long pid = PartFileOwner(entry->d_name);
    if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
    struct stat info;
    if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid() || !Before(info.st_mtim, ProcessStart))
      continue;
    // A run that is still going (paused for a long time) keeps its file.
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirFd, entry->d_name, 0);
  }
  closedir(listing);
}

std::string MovePartFile(const std::string& from, const std::string& to, bool replaceRegular) {
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) {
    if (!replaceRegular || !S_ISREG(info.st_mode))
      return std::strerror(S_ISLNK(info.st_mode) ? ELOOP : EEXIST);
    // rename replaces the entry itself and never writes through it.
    if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
    return {};
  }
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::strerror(errno);
  // A file system without that kind of rename: a hard link fails as well where the name exists.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return {};
  }
  if (errno == EEXIST) return std::strerror(errno);
  if (lstat(to.c_str(), &info) == 0) return std::strerror(EEXIST);
  if (std::rename(from.c_str(), to.c_str()) != 0) return std::strerror(errno);
  return {};
}

}  // namespace media
