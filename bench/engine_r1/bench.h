#pragma once
// engine_r1: one 720p transcode (H.264 + AAC → MPEG-4 Part 2 1000 kbit/s 25 fps + MP3 128 kbit/s
// 44.1 kHz stereo in MP4), through the engine and through a bare loop on the libraries.
#include <string>

struct TBenchSettings {
  std::string Clip;
  std::string OutDir;
  double Seconds = 0;    // recording limit, 0 = the whole clip
  // thread_count of both encoders (the engine's ThreadCount); 0: the engine's default, where
  // the sliced MPEG-4 encoder takes one thread per core (up to 8) and the others one.
  int EncoderThreads = 0;
};

// Output file of a mode ("engine" or "bare") in the output folder.
std::string OutputFileFor(const TBenchSettings& settings, const std::string& mode);

// Both throw std::runtime_error on failure. The libraries must be loaded.
void RunEngine(const TBenchSettings& settings);
void RunBare(const TBenchSettings& settings);
