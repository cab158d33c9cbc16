#pragma once
#include <stdexcept>
#include <string>

// The error engine operations raise; its message is the text shown to the user.
class FFmpegException : public std::runtime_error {
 public:
  explicit FFmpegException(const std::string& message) : std::runtime_error(message) {}
};
