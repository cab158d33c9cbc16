#pragma once
// What each fuzz target does with one input, shared by the fuzz programs and by the regression
// test that replays the inputs kept under tests/fuzz_findings. The bytes are handed to the
// libraries as a file that lives in memory (a memfd opened through /proc/self/fd), so the real
// opening paths of the probe, the engine and the player run on them.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Loads the libraries and quiets their log; call once before the routines.
bool Prepare(bool withPlayer);

// Opens the bytes with the media probe and reads every record and the report.
void ProbeBytes(const uint8_t* data, size_t size);
// Converts at most half a second of the bytes into a small AVI (MPEG-4 + MP2) held in memory.
void ConvertBytes(const uint8_t* data, size_t size);
// Opens the bytes in the player, paused, into a memory surface; waits for the first picture or
// the end (at most two seconds), then stops.
void PlayBytes(const uint8_t* data, size_t size);

// Runs the routine named "probe", "job" or "player" on a file's contents.
bool RunOnFile(const std::string& routine, const std::string& file);

}  // namespace fuzz
