#pragma once
// Small text helpers every layer uses.
#include <string>
#include <string_view>

namespace platform {

// The text without the blanks and control characters (bytes up to ' ') around it.
std::string Trim(std::string_view text);

// printf into a string of whatever length it needs; the compiler checks the arguments.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
