#pragma once
// The progress record a running job hands out between packets and once at the end.
#include <cstdint>

struct TProgressInfo {
  int TaskIndex = 0;       // filled by the conversion component
  int FileIndex = 0;       // input of the last packet; -1 in the final report
  int FrameNumber = -1;    // frames written on the first active video output; -1 without video
  int FPS = -1;            // 0 during the first second; -1 without video
  float Quality = -1.0f;   // quantizer of the last coded frame; -1 for a copy or without video
  float BitRate = 0;       // kbit/s
  int64_t TotalSize = 0;   // bytes of the first output file
  int64_t CurrentTime = 0; // µs, at least 10000
  int64_t TotalDuration = -1;  // µs, -1 unknown
};
using PProgressInfo = TProgressInfo*;
