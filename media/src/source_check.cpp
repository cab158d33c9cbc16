#include "media/source_check.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

#include "media/wide_name.h"

namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// True when the name begins with "scheme:" (the libraries' protocol form).
bool HasScheme(const std::string& name) {
  size_t i = 0;
  while (i < name.size() && (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' ||
                             name[i] == '-' || name[i] == '.'))
    ++i;
  return i > 0 && i < name.size() && name[i] == ':';
}

// The file on this machine a source name stands for; empty for a URL.
std::string LocalPath(const std::string& name) {
  const std::string library = ToLibraryFileName(name);
  if (StartsWith(library, UnicodeUrlPrefix)) return library.substr(std::strlen(UnicodeUrlPrefix));
  if (StartsWith(name, "file:")) return name.substr(5);  // the file protocol takes the rest as is
  if (StartsWith(library, "file:")) return name;         // a local name that reads like a protocol
  if (HasScheme(name)) return {};
  return name;
}

}  // namespace

std::string NotAFileReason(const std::string& name) {
  const std::string path = LocalPath(name);
  struct stat info;
  if (path.empty() || ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return "这是一个文件夹，不是文件";
  if (S_ISFIFO(info.st_mode)) return "这是一个命名管道，不是文件";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "这是一个设备，不是文件";
  if (S_ISSOCK(info.st_mode)) return "这是一个套接字，不是文件";
  return "这不是一个普通文件";
}
