#pragma once
// The open dialogs' filter as data: what the windows show and what a folder add takes.
#include <span>
#include <string>
#include <vector>

namespace formats {

struct OpenFilterEntry {
  const char* Name;
  const char* Patterns;  // separated by ';', as written; each also stands for its other letter case
};

// The entries of both open dialogs, the first selected when a dialog opens.
std::span<const OpenFilterEntry> OpenFilterEntries();

// The patterns of the first entry ("所有支持的文件类型"), one by one: the files a folder add takes.
std::vector<std::string> SupportedFilePatterns();

}  // namespace formats
