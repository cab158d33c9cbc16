#pragma once
// Reading a finished output back before it is called done: it opens, holds the kinds of stream
// it was made with, lasts as long as what was asked and decodes in its first and last second.
// The conversion component checks every output of a task that ended without error; the command
// line checks an existing output before it skips its source.
#include <cstdint>
#include <optional>
#include <string>

struct AVFormatContext;
struct TInputOptions;
struct TOutputOptions;
class TCustomFFmpeg;

struct TOutputExpectation {
  bool Video = false;     // a video stream must be there
  bool Audio = false;     // a sound stream must be there
  int64_t Duration = -1;  // µs asked for; < 0: not checked (length of the source unknown)
  bool Cut = false;       // Duration is a cut of the source rather than its whole length
  // µs the source's video and sound streams last of what was asked; < 0: not known. A stream
  // that lasts to the end must decode near the output's end too (a picture that stops while the
  // sound runs on is a broken output); one that ends earlier in the source may end earlier.
  int64_t VideoDuration = -1;
  int64_t AudioDuration = -1;
  // µs of data the run read from the source, when longer than Duration (a header that states
  // less than the file holds); an output as long as that passes too. < 0: not known.
  int64_t ReadDuration = -1;
};

// The text every failed check starts with.
inline constexpr const char* kOutputCheckFailed = "输出文件校验失败: ";
// The text a check starts with when the output holds all the source holds, and the source holds
// less than it states (a file not fully downloaded): the source is to blame.
inline constexpr const char* kSourceIncomplete = "源文件不完整: ";

// Empty when the file passes; otherwise the reason, e.g. "输出文件校验失败: 没有视频流".
// The media libraries must be loaded.
std::string VerifyOutputFile(const std::string& fileName, const TOutputExpectation& expected);

// What output outputIndex of job must hold, taken right after the engine created it (its inputs
// open, its streams chosen). Empty for outputs that cannot be read back as one file (picture
// sequences and other outputs the muxer writes itself).
std::optional<TOutputExpectation> ExpectedOutput(const TCustomFFmpeg& job, int outputIndex);

// What an output made from the opened source with these records would hold, decided by the
// rules the engine applies when it creates an output; for an output that exists already.
std::optional<TOutputExpectation> ExpectedOutput(const AVFormatContext* source,
                                                 const TInputOptions& input,
                                                 const TOutputOptions& output);

// The length in µs of an opened local source read from its packets, through a reader of its own
// (the source's reader stays where it is): for files whose header only guesses it from the bit
// rate. -1 when it cannot be read.
int64_t MeasuredSourceDuration(const AVFormatContext* source);

// "5:52:03": a duration in µs as hours, minutes and seconds.
std::string FormatClockDuration(int64_t microseconds);
