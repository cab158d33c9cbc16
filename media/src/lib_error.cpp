#include "media/lib_error.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace {

struct TLibErrorRow {
  int Code;
  const char* Text;
};

// Several of today's codes stand for what one older code meant (invalid data, unknown format).
constexpr TLibErrorRow LibErrorTable[] = {
    {AVERROR(ENOENT), "No such file or directory"},
    {AVERROR(EIO), "I/O error"},
    {AVERROR(ENOMEM), "Not enough memory"},
    {AVERROR(EINVAL), "Invalid data found when processing input"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR_EOF, "End of file"},
    {AVERROR(EDOM), "Number syntax expected in filename"},
    {AVERROR(EILSEQ), "Unknown format"},
    {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
    {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
    {AVERROR(EPROTONOSUPPORT), "Unsupported network protocol"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
    // Faults of the machine rather than of the file, named in words of ours.
    {AVERROR(ENOSPC), "磁盘已满 (No space left on device)"},
    {AVERROR(EDQUOT), "磁盘配额已满 (Disk quota exceeded)"},
    {AVERROR(EMFILE), "打开的文件太多 (Too many open files)"},
    {AVERROR(ENFILE), "打开的文件太多 (Too many open files in system)"},
};

}  // namespace

std::string LibErrorText(int code) {
  for (const TLibErrorRow& row : LibErrorTable)
    if (row.Code == code) return row.Text;
  // Any other system error gets the system's own text ("Permission denied", "No space left on
  // device"): a number tells the user nothing.
  if (code < 0 && code > -4096)
    if (const char* text = strerrordesc_np(-code)) return text;
  return "Error number " + std::to_string(code) + " occurred";
}

std::string FormatLibError(const std::string& fileName, int code) {
  return fileName + ": " + LibErrorText(code);
}

bool IsMachineFault(int code) {
  return code == AVERROR(ENOSPC) || code == AVERROR(EDQUOT) || code == AVERROR(EMFILE) ||
         code == AVERROR(ENFILE) || code == AVERROR(ENOMEM);
}
