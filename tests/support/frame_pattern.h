#pragma once
// Reading back the frame number tools/mkfixture draws into every video clip.
//
// The pattern (drawn by tools/mkfixture/clip_writer.cpp; keep both in step): luma only, chroma
// neutral. The upper quarter of the picture holds 2 rows x 8 columns of blocks; block row r spans
// y in [r*H/8, (r+1)*H/8), column c spans x in [c*W/8, (c+1)*W/8). Bit i of the frame number
// (0 = least significant, frames counted from 0) is the block at row i/8, column i%8: white
// (luma 235) for 1, black (16) for 0. Below the band a white bar moves across a gray background.
// The layout is relative to the picture size, so a scaled copy still reads back.
#include <cstdint>
#include <string>
#include <vector>

// The frame number in a luma plane, or -1 when a block is neither clearly black nor white.
// pixelStep > 1 reads one component of packed pixels (e.g. 3 for the G of RGB24 at data + 1).
int ReadFrameNumber(const uint8_t* luma, int linesize, int width, int height, int pixelStep = 1);

// Decodes the best video stream of a file (libraries loaded) and returns the frame numbers of its
// first maxFrames frames in presentation order. Throws std::runtime_error when the file cannot be
// opened or decoded.
std::vector<int> ReadFrameNumbers(const std::string& file, int maxFrames);
