#pragma once
// The system code page: the charset of the locale (through iconv). Names travel as UTF-8 inside
// the program and are converted to the code page only where a narrow name is expected.
#include <string>

namespace platform {

// The charset in use, e.g. "UTF-8", "GBK", "ANSI_X3.4-1968".
std::string SystemCodePage();
// Replaces the charset (tests use "GBK"); an empty name goes back to the locale's.
void SetSystemCodePage(const std::string& charset);

// UTF-8 → code page. Returns false when some character has no representation (the result then
// holds what could be converted, with "?" for the rest).
bool Utf8ToCodePage(const std::string& utf8, std::string& out);
// Code page → UTF-8; bytes that are not valid in the code page become U+FFFD.
std::string CodePageToUtf8(const std::string& bytes);

}  // namespace platform
