#pragma once
// Streams of one file whose first times lie far apart: some muxers start one stream's clock at
// 1000 hours and another's at 0. Players play them together from a common start; so does the
// engine, and the file's length is the length of what it holds, not the distance between them.
#include <cstdint>
#include <vector>

struct AVFormatContext;

struct TStreamAlignment {
  // Per stream of the file, in µs: what is taken off its times (0 for most).
  std::vector<int64_t> Shift;
  // µs: the file's length with the streams aligned; NOPTS when no stream knows its own length.
  int64_t Duration;
  bool Aligned = false;  // some stream is shifted
};

// Streams are grouped by their first times: a stream starting more than max(30 s, the longest
// stream's own length) after the streams before it have ended begins a new group. Every later
// group is shifted to start with the first. Streams without a known start stay as they are.
TStreamAlignment AlignStreamStarts(const AVFormatContext* ctx);

// An AVI header states every stream's length in the stream's own units; the reader keeps it as
// the frame count only, and leaves sound of fixed-size blocks (PCM) without a length: the file
// then lasts as long as its pictures, also where the sound runs on after them (a camera's clip).
// Where the data goes on to a stated end (read from a second before the file's length on, then
// back to the start), the stated lengths count: the streams take them and the file lasts to the
// longest; in a file cut short, such a stream lasts as far as its data goes. Other files are
// left as they are.
void UseStatedLengths(AVFormatContext* ctx);

// The file's length with its streams aligned, in µs: the aligned length when streams were far
// apart, else what the library says. NOPTS when unknown.
int64_t AlignedDuration(const AVFormatContext* ctx);
