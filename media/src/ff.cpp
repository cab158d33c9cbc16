/*
 * Turns a library error code into text, with a fixed fallback message.
 */
#include "media/ff.h"

namespace ff {

std::string ErrorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = "";
  if (av_strerror && av_strerror(code, buffer, sizeof buffer) == 0) return buffer;
  return "Error number " + std::to_string(code) + " occurred";
}

}  // namespace ff
