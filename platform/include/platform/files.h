#pragma once
// File-name and file routines on UTF-8 names. Path delimiter is "/".
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace platform {

std::string ExtractFilePathW(const std::string& name);   // up to and including the last "/"
std::string ExtractFileNameW(const std::string& name);   // after the last "/"
std::string ExtractFileExtW(const std::string& name);    // ".ext" of the file-name part, or ""
std::string ChangeFileExtW(const std::string& name, const std::string& ext);
std::string IncludeTrailingBackslashW(const std::string& dir);  // appends "/" when missing
bool WideFileExists(const std::string& name);            // exists and is not a directory
// Something has the name: a file, a folder or a link (also one leading nowhere). Output names
// are chosen around these.
bool WideNameTaken(const std::string& name);
bool WideDirectoryExists(const std::string& name);
int64_t WideFileSize(const std::string& name);           // -1 when not an existing file
bool WideDeleteFile(const std::string& name);
bool WideForceDirectories(const std::string& dir);       // creates every missing level

struct WideSearchRecord {
  std::string Name;
  int64_t Size = 0;
  std::time_t Time = 0;  // last write, local
  bool Directory = false;
  bool Hidden = false;
};
// Entries of a folder, "." and ".." excluded; hidden entries and folders only when asked.
std::vector<WideSearchRecord> WideFindAll(const std::string& dir, bool withDirectories = false,
                                          bool withHidden = false);

std::string GetCurrentDirW();
bool SetCurrentDirW(const std::string& dir);
std::string GetEnvW(const std::string& name);
std::string ModuleFileNameW();  // the running executable's full name
std::string ExeDirW();          // its folder, with a trailing "/"

// The part before the first separator; with remove the text keeps only the part after it.
// Without a separator the whole text is returned and (with remove) the text becomes empty.
std::string SplitOff(std::string& text, const std::string& separator, bool remove);

}  // namespace platform
