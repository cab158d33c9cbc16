/*
 * Reads and rewrites profile files as lists of lines. ReadLines loads a file without trailing CRs
 * or the UTF-8 byte-order mark, and SectionName and KeyValue classify each trimmed line for
 * ParseIni, ReadIniString and WriteIniString. WriteIniString edits the whole line list in memory,
 * writes it with CRLF endings to a per-process temporary file beside the original, and renames it
 * over the original.
 */
#include "platform/ini.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

// Each byte passes through unsigned char, so bytes above 127 never reach tolower as negative
// values. Only ASCII letters change.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A UTF-8 byte-order mark is not part of the first line.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

// "[name]" → name; otherwise nullopt-like empty with ok=false.
bool SectionName(const std::string& line, std::string& name) {
  const std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  name = Trim(t.substr(1, t.size() - 2));
  return true;
}

// Lines starting with ';' or '#' are comments. The first '=' splits the line, so "k = a=b " gives
// key "k" and value "a=b". An empty key is rejected.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  const std::string t = Trim(line);
  if (t.empty() || t[0] == ';' || t[0] == '#') return false;
  const auto eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  value = Trim(t.substr(eq + 1));
  return !key.empty();
}

}  // namespace

IniSections ParseIni(const std::string& text) {
  IniSections sections;
  std::istringstream in(text);
  std::string line, section, key, value;
  bool first = true;
  while (std::getline(in, line)) {
    if (first && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    first = false;
    if (SectionName(line, section)) {
      section = Lower(section);
      // Indexing creates the entry, so an empty section still appears. Keys that come before any
      // header are stored under "".
      sections[section];
    } else if (KeyValue(line, key, value)) {
      sections[section].emplace(Lower(key), value);  // the first of a repeated key wins
    }
  }
  return sections;
}

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback) {
  const std::string wantSection = Lower(section), wantKey = Lower(key);
  std::string current, k, v;
  bool inSection = false;
  if (IniFileProblem(file) != 0) return fallback;  // never waits on a pipe, never reads a folder
  for (const auto& line : ReadLines(file)) {
    if (SectionName(line, current)) {
      // A section that appears again is searched again, and the first matching key wins.
      inSection = Lower(current) == wantSection;
    } else if (inSection && KeyValue(line, k, v) && Lower(k) == wantKey) {
      return v;
    }
  }
  return fallback;
}

int IniFileProblem(const std::string& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return errno == ENOENT ? 0 : errno;
  if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
  // A file that is there but cannot be read is never replaced by one holding this key alone.
  if (const int problem = IniFileProblem(file)) {
    errno = problem;
    return false;
  }
  struct stat before;
  // Recorded so the rewritten file can take over the old permissions.
  const bool existed = ::stat(file.c_str(), &before) == 0;
  std::vector<std::string> lines = ReadLines(file);
  const std::string wantSection = Lower(section), wantKey = Lower(key);
  std::string current, k, v;
  bool inSection = false, written = false;
  size_t sectionEnd = std::string::npos;  // index after the last line of the wanted section
  for (size_t i = 0; i < lines.size() && !written; ++i) {
    if (SectionName(lines[i], current)) {
      inSection = Lower(current) == wantSection;
      if (inSection) sectionEnd = i + 1;
    } else if (inSection) {
      if (KeyValue(lines[i], k, v) && Lower(k) == wantKey) {
        lines[i] = k + "=" + value;  // the stored spelling of the key stays
        written = true;
      } else if (!Trim(lines[i]).empty()) {
        // Advances past every non-blank line of the section, so a new key lands before the blank
        // lines that separate sections: "[a]","x=1","","[b]" gives 2, and y=2 goes right after
        // x=1.
        sectionEnd = i + 1;
      }
    }
  }
  if (!written) {
    if (sectionEnd == std::string::npos) {
      // A blank line separates a new section from the text before it.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + value);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), key + "=" + value);
    }
  }
  // Written beside the file, so the rename stays within one file system. The pid keeps two
  // processes from sharing a temporary file.
  const std::string temp = file + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& line : lines) out << line << "\r\n";
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  // The file keeps its permissions.
  if (existed) ::chmod(temp.c_str(), before.st_mode & 07777);
  // errno is saved because removing the temporary file may overwrite it.
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    std::remove(temp.c_str());
    errno = error;
    return false;
  }
  return true;
}

}  // namespace platform
