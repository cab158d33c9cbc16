/*
 * Checks that LibErrorText turns each library error code into its fixed text, and that
 * FormatLibError puts a file name in front of that text.
 */
#include "media/lib_error.h"

#include <gtest/gtest.h>

#include <cerrno>

extern "C" {
#include <libavutil/error.h>
}

// Some codes share one text: AVERROR(EINVAL) and AVERROR_INVALIDDATA give the same invalid-data
// text, and AVERROR(EILSEQ) and AVERROR_DEMUXER_NOT_FOUND both give "Unknown format". Code 0 gets
// the numbered generic text.
TEST(LibError, CodesAndTheirTexts) {
  const struct {
    int Code;
    const char* Text;
  } cases[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EIO), "I/O error"},
      {AVERROR(ENOMEM), "Not enough memory"},
      {AVERROR(EINVAL), "Invalid data found when processing input"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR(EDOM), "Number syntax expected in filename"},
      {AVERROR(EILSEQ), "Unknown format"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
      {AVERROR(EACCES), "Permission denied"},
      {AVERROR(ENOSPC), "磁盘已满 (No space left on device)"},
      {AVERROR(EMFILE), "打开的文件太多 (Too many open files)"},
      {AVERROR(EISDIR), "Is a directory"},
      {0, "Error number 0 occurred"},
  };
  // Streaming row.Code names the failing case in the gtest message.
  for (const auto& row : cases) EXPECT_EQ(LibErrorText(row.Code), row.Text) << row.Code;
  // The path's non-ASCII bytes pass through unchanged, joined to the text by ": ".
  EXPECT_EQ(FormatLibError("/tmp/视频.avi", AVERROR(ENOENT)),
            "/tmp/视频.avi: No such file or directory");
}
