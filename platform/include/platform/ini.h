#pragma once
// Profile (INI) files: bracketed sections with key=value lines, UTF-8. Every read opens the file,
// reads one key and closes it; every write stores one key at once (the file is rewritten through
// a temporary file and renamed, so a crash never leaves half a file). Section and key names
// compare without regard to ASCII case, as profile files always have.
#include <map>
#include <string>

namespace platform {

// The value of key in section, or fallback when the file, the section or the key is missing.
std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& fallback);
// 0 when the file can be read or does not exist; else why not (an errno value: EACCES for a
// file without read permission, EISDIR for a folder in its place).
int IniFileProblem(const std::string& file);
// Stores the value, creating the file and the section as needed. False with errno kept when
// the file cannot be written, or cannot be read (IniFileProblem): it is then left as it is.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);

// Parses INI text held in memory: section (lower-cased) → key (lower-cased) → value.
using IniSections = std::map<std::string, std::map<std::string, std::string>>;
IniSections ParseIni(const std::string& text);

}  // namespace platform
