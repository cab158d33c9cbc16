/*
 * Small text helpers: Trim drops blank bytes from both ends of a view, and Format does
 * printf-style formatting into a std::string.
 */
#include "platform/text.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

// Every byte up to 0x20 counts as blank, control characters included; all-blank or empty input
// gives an empty string.
std::string Trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return std::string(text.substr(begin, end - begin));
}

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
  // When the first pass reports 512 or more characters, the arguments are formatted again into a
  // string sized from that count, and the final null is cut off.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.resize(static_cast<size_t>(n));
  return text;
}

}  // namespace platform
