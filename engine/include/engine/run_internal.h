#pragma once
// Small helpers shared by the engine's run-time units.
#include <cstdarg>
#include <string>

#include "platform/text.h"

struct AVStream;
struct TOutputStream;

// Seconds written so far on an output stream: the end of its last packet for copies, the next
// frame time for encoded streams.
double OutputTime(const TOutputStream& ost);

// "Video", "Audio", "Data", "Subtitle", "Attachment" or "Unknown".
const char* MediaTypeName(int type);
// A still picture attached to the file (a song's cover art), not a video.
bool IsAttachedPicture(const AVStream* st);
// printf-style formatting into a string (at most 2047 characters).
using platform::Format;
